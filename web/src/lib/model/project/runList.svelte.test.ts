import { flushSync } from 'svelte';
import { describe, expect, it } from 'vitest';
import type { PostprocessorEntry } from './records';
import { followRuns, runList, runsNow, type RunList } from './runList.svelte';

const entry = (name: string, group = ''): PostprocessorEntry => ({
  group,
  name,
  dir: `simulations\\p\\${name}`
});

/** The names an effect saw each time it ran, reading the list as a view does. */
function watch(read: () => readonly PostprocessorEntry[]) {
  const seen: string[] = [];
  const stop = $effect.root(() => {
    $effect(() => {
      const list = read();
      followRuns(list);
      seen.push(list.map((e) => e.name).join(' '));
    });
  });
  flushSync();
  return { seen, stop };
}

describe('a run list', () => {
  it.each<[string, (list: RunList) => unknown, string]>([
    ['push', (l) => l.push(entry('d')), 'a b c d'],
    ['pop', (l) => l.pop(), 'a b'],
    ['shift', (l) => l.shift(), 'b c'],
    ['unshift', (l) => l.unshift(entry('z')), 'z a b c'],
    ['splice that removes', (l) => l.splice(1, 1), 'a c'],
    ['splice that inserts', (l) => l.splice(1, 0, entry('x')), 'a x b c'],
    ['splice to the end', (l) => l.splice(1), 'a'],
    ['sort', (l) => l.sort((x, y) => y.name.localeCompare(x.name)), 'c b a'],
    ['reverse', (l) => l.reverse(), 'c b a']
  ])('is followed through %s', (_, change, after) => {
    const list = runList([entry('a'), entry('b'), entry('c')]);
    const { seen, stop } = watch(() => list);
    change(list);
    flushSync();
    expect(seen).toEqual(['a b c', after]);
    stop();
  });

  it('kept inside deep page state stays the one list and is still followed', () => {
    const list = runList([entry('a')]);
    const project = $state({ data: { postprocessor: list as PostprocessorEntry[] } });
    expect(project.data.postprocessor).toBe(list);
    const { seen, stop } = watch(() => project.data.postprocessor);
    project.data.postprocessor.push(entry('b'));
    flushSync();
    project.data.postprocessor = runList([entry('c')]);
    flushSync();
    expect(seen).toEqual(['a', 'a b', 'c']);
    stop();
  });

  it('gives plain lists for its copies and its snapshots, and the JSON text of a plain list', () => {
    const entries = [entry('a', 'g'), { name: 'b', extra: 1, group: '', dir: 'd' } as PostprocessorEntry];
    const list = runList(entries);
    expect(list).toHaveLength(2);
    expect(list[1]).toBe(entries[1]);
    const copies = [
      list.filter(() => true),
      list.map((e) => e),
      list.slice(),
      $state.snapshot(list),
      runsNow(list)
    ];
    // A plain list in the page state is taken as its snapshot.
    const proxied = $state([...entries]);
    copies.push(runsNow(proxied));
    list.push(entry('c'));
    proxied.push(entry('c'));
    for (const copy of copies) {
      expect(Object.getPrototypeOf(copy)).toBe(Array.prototype);
      expect(copy).toEqual(entries);
    }
    expect(JSON.stringify(list, null, 4)).toBe(JSON.stringify([...entries, entry('c')], null, 4));
    expect(Array.isArray(list)).toBe(true);
  });
});
