import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, settle } from '$tests/support/fakeHost';
import { MemoryStorage } from '$lib/stores/fixtures/memoryStorage';

let fake: FakeHost;
let session: MemoryStorage;
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'setTimeout', 'clearTimeout'] });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  session = new MemoryStorage();
  vi.stubGlobal('sessionStorage', session);
  fake = new FakeHost(['C:\\work']);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

/** The main window's runners and stores as a freshly loaded page has them. */
async function loadPage() {
  vi.resetModules();
  // The page's own modules, the bridge among them, as a new page has them.
  (await import('$lib/host')).setHost(fake);
  const runners = await import('./index');
  const { projectStore } = await import('$lib/stores/project');
  return { ...runners, projectStore };
}

/** The page's project saved, in parametric mode one run at a time, sweeping the defect's X over 1 to `end`. */
async function sweepProject(page: Awaited<ReturnType<typeof loadPage>>, end: number) {
  await page.projectStore.saveAs('C:\\work\\P.kvproj');
  const project = page.projectStore.active;
  project.data.preprocessor.parametric = { enabled: true, processes: 1 };
  Object.assign(project.data.tree!.findChildByPattern('Defect:Position:X')!, {
    value: 1,
    end,
    increment: 1
  });
  await page.projectStore.save();
}

describe('a page loaded again while its batch had runs queued', () => {
  it('tells each queued run in the log once, after the runs it finishes', async () => {
    const before = await loadPage();
    await sweepProject(before, 3);
    await before.parametricRunner.run('s');
    vi.advanceTimersByTime(1000);
    await settle();
    fake.spawns[0].confirm();
    await settle();
    // The web process ends here: nothing of the page runs on, the shell stops its engine.
    vi.clearAllTimers();
    fake.adoptable = [{ pid: 4242, cwd: fake.spawns[0].cwd, note: fake.spawns[0].note!, code: 1 }];

    const after = await loadPage();
    await after.projectStore.load('C:\\work\\P.kvproj');
    await after.adoptRuns();
    await settle();
    expect(fake.logs.map((l) => l.message)).toEqual([
      'Simulation s\\X1 ended unsuccessfully.',
      'Simulation s\\X2 was not started: the page was loaded again while the run waited for its turn.',
      'Simulation s\\X3 was not started: the page was loaded again while the run waited for its turn.'
    ]);
    expect(fake.list('C:\\work\\simulations\\P')).toEqual([]);

    // Told once: a page loaded again after that finds nothing more to tell.
    const again = await loadPage();
    await again.adoptRuns();
    await settle();
    expect(fake.logs).toHaveLength(3);
  });

  it('tells nothing where its batch had ended or was stopped', async () => {
    const before = await loadPage();
    await sweepProject(before, 2);
    await before.parametricRunner.run('s');
    before.parametricRunner.stop();
    const after = await loadPage();
    await after.adoptRuns();
    await settle();
    expect(fake.logs).toEqual([]);
  });
});
