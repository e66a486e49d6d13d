import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeHost, settle } from '$tests/support/fakeHost';
import { setHost } from '$lib/host';
import { ProjectStore } from '$lib/stores/project';
import { HeldViews } from './heldViews.svelte';
import { LoadedResults } from './loadedResults.svelte';
import { PlotCursor, PlotSettings } from './plotState.svelte';
import { ResultsPage } from './resultsPage.svelte';

const FILE = '/p/plates/plates.kvproj';
const run = (group: string, name: string) => ({ group, name, dir: `simulations\\plates\\${group}\\${name}` });

let host: FakeHost;
beforeEach(() => {
  host = new FakeHost(['/p/plates']);
  host.dialog.ask = async () => 'Delete';
  setHost(host);
});
afterEach(() => setHost(null));

/** The Simulations list as the results page draws it, each time it changed. */
function watch(project: ProjectStore) {
  const page = new ResultsPage({
    loaded: new LoadedResults(),
    cursor: new PlotCursor(),
    settings: new PlotSettings(),
    project,
    held: new HeldViews()
  });
  const shown: string[] = [];
  const stop = $effect.root(() => {
    $effect(() => {
      shown.push(`${page.groups.join(',')} | ${page.listed.map((e) => e.name).join(',')}`);
    });
  });
  flushSync();
  return { page, shown, stop };
}

describe('the Simulations list', () => {
  it('follows runs appended to the open project, deleted, and projects opened and created', async () => {
    host.writeFile(
      FILE,
      JSON.stringify({ name: 'plates', data: { tree: {}, postprocessor: [run('', 'a')] } })
    );
    const project = new ProjectStore();
    const { page, shown, stop } = watch(project);
    await project.load(FILE);
    flushSync();
    // As a runner records a finished run.
    project.active.data.postprocessor.push(run('', 'b'), run('sweep', 'c'));
    flushSync();
    expect(await page.delete(project.active.data.postprocessor[0])).toBe(true);
    flushSync();
    await settle();
    project.new();
    flushSync();
    expect(shown).toEqual([' | ', ' | a', 'sweep | a,b', 'sweep | b', ' | ']);
    stop();
  });
});
