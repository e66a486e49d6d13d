import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { settle } from '$tests/support/fakeHost';
import { FrameHost } from '$tests/support/frameHost';
import { setHost } from '$lib/host';
import { followProjectTree } from '$lib/stores/frame/rules.svelte';
import { ProjectStore } from '$lib/stores/project';
import { NumberParameter } from '$lib/model/tree';
import { ValidationList } from './validationList.svelte';

let fake: FrameHost;
beforeEach(() => {
  fake = new FrameHost(['/documents', '/work']);
  setHost(fake);
});
afterEach(() => setHost(null));

function writeProject(path: string, tree: Record<string, string>): void {
  fake.writeFile(path, JSON.stringify({ name: 'Nozzle', data: { tree, postprocessor: [] } }));
}

/** The list as the badge reads it, followed through every change, and what it showed each time. */
function watch(store: ProjectStore) {
  const shown: string[][] = [];
  let list!: ValidationList;
  const stopRules = followProjectTree(store);
  const stop = $effect.root(() => {
    list = new ValidationList(() => store.active.data.tree);
    $effect(() => {
      shown.push(list.invalid.map((e) => `${e.node.name}: ${e.start.message}`));
    });
  });
  return {
    shown,
    list: () => list,
    stop: () => {
      stop();
      stopRules();
    }
  };
}

describe('the validation list of the open project', () => {
  it('judges an opened tree by the rules installed on it, without any action', async () => {
    const store = new ProjectStore();
    const view = watch(store);
    try {
      flushSync();
      expect(view.shown.at(-1)).toEqual([]);
      // The scan starts beyond its end with a positive increment, and the mesh it gives (100
      // down to 60) leaves the defect at X 0 outside: two values of the file are invalid.
      writeProject('/work/Two.kvproj', { Method_Mesh_Size_XStart: '[100,100,1]' });
      await store.load('/work/Two.kvproj');
      await settle();
      flushSync();
      expect(view.shown.at(-1)).toEqual([
        'X - Increment: Increment is positive, XStart must be less than XEnd',
        'X: Position is restricted to the model size 100 to 60 mm'
      ]);
      // Both leaves are named "X..." in the editor: the list names the way to each.
      expect(view.list().invalid.map((e) => view.list().label(e))).toEqual([
        'Method › Mesh › Size › X - Increment',
        'Defect › Position › X'
      ]);
      writeProject('/work/One.kvproj', {
        Method_Mesh_Size_XStart: '[100,100,1]',
        Defect_Position_X: '[80,80,1]'
      });
      await store.load('/work/One.kvproj');
      await settle();
      flushSync();
      expect(view.shown.at(-1)).toEqual([
        'X - Increment: Increment is positive, XStart must be less than XEnd'
      ]);
      // The list reads the opened tree, not the one it replaced.
      const increment = store.active.data.tree!.findChildByPattern(
        'Method:Mesh:Size:XIncrement'
      ) as NumberParameter;
      increment.value = -2;
      flushSync();
      expect(view.shown.at(-1)).toEqual([]);
      expect(view.list().entries.map((e) => e.node)).toContain(increment);
    } finally {
      view.stop();
    }
  });

  it('drops a leaf that becomes disabled and takes it back when it is enabled again', () => {
    const store = new ProjectStore();
    const view = watch(store);
    try {
      flushSync();
      const tree = store.active.data.tree!;
      const frequency = tree.findChildByPattern('Transmitter:Spectrum:Frequency') as NumberParameter;
      const type = tree.findChildByPattern('Transmitter:Spectrum:Type') as NumberParameter;
      frequency.value = 15;
      flushSync();
      expect(view.shown.at(-1)).toEqual(['Frequency: Frequency is restricted from 1 to 12 MHz']);
      const previous = type.value;
      // "Input Spectrum" disables the frequency (and enables the input frequencies instead).
      type.value = 0;
      flushSync();
      expect(view.shown.at(-1)!.filter((text) => text.startsWith('Frequency:'))).toEqual([]);
      expect(view.list().entries.map((e) => e.node)).not.toContain(frequency);
      type.value = previous;
      flushSync();
      expect(view.shown.at(-1)).toEqual(['Frequency: Frequency is restricted from 1 to 12 MHz']);
    } finally {
      view.stop();
    }
  });
});
