import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, settle, type FakeSpawn } from '$tests/support/fakeHost';
import { setHost } from '$lib/host';
import { ProjectStore } from '$lib/stores/project/projectStore.svelte';
import type { Project } from '$lib/model/project/records';
import { NumberParameter } from '$lib/model/tree';
import {
  boundedProcessCount,
  ParametricRunner,
  processCountNote,
  processLimit,
  TOO_MANY_PERMUTATIONS
} from './parametricRunner.svelte';

let fake: FakeHost;
let store: ProjectStore;
let batch: ParametricRunner;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'setTimeout', 'clearTimeout'] });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  fake = new FakeHost(['C:\\work']);
  setHost(fake);
  store = new ProjectStore();
  await store.saveAs('C:\\work\\P.kvproj');
  batch = new ParametricRunner(store);
});
afterEach(async () => {
  batch.stop();
  await settle();
  vi.useRealTimers();
  vi.restoreAllMocks();
  setHost(null);
});

/** Sweeps Defect:Position:X over `count` values 1, 2, ... */
function sweep(count: number, project: Project = store.active): void {
  Object.assign(project.data.tree!.findChildByPattern('Defect:Position:X') as NumberParameter, {
    value: 1,
    end: count,
    increment: 1
  });
}

/** Advances by whole queue ticks and lets every start and end settle. */
async function ticks(count = 1): Promise<void> {
  for (let i = 0; i < count; i++) {
    vi.advanceTimersByTime(1000);
    await settle();
  }
}

/** Confirms every engine start asked for so far. */
async function confirmAll(): Promise<void> {
  for (const spawn of fake.spawns) spawn.confirm();
  await settle();
}

const cwds = (spawns: FakeSpawn[]) => spawns.map((s) => s.cwd.slice('C:\\work\\simulations\\P\\'.length));

describe('a batch', () => {
  it('of 50 combinations is queued; of 51 it is refused and nothing changes', async () => {
    sweep(51);
    await expect(batch.run('s')).rejects.toThrow(TOO_MANY_PERMUTATIONS);
    expect(vi.getTimerCount()).toBe(0);
    expect([batch._totalIterations, batch._combinations.length, batch._runners.length]).toEqual([0, 0, 0]);
    await ticks(2);
    expect(fake.spawns).toEqual([]);

    sweep(50);
    await batch.run('s');
    expect(batch._totalIterations).toBe(50);
    expect(batch._combinations.map((c) => c.identifier).slice(0, 3)).toEqual(['X1', 'X2', 'X3']);
    expect(vi.getTimerCount()).toBe(1);
  });

  it('starts one run per second until the limit runs, then one at the first tick after a slot frees', async () => {
    sweep(10);
    store.active.data.preprocessor.parametric.processes = 4;
    await batch.run('s');
    await settle();
    expect(fake.spawns).toHaveLength(0);
    for (let second = 1; second <= 4; second++) {
      await ticks();
      expect(fake.spawns).toHaveLength(second);
      await confirmAll();
    }
    expect(batch.status).toBe('Running');
    await ticks(3);
    expect(fake.spawns).toHaveLength(4);
    fake.spawns[1].exit(0);
    await settle();
    expect(fake.spawns).toHaveLength(4);
    await ticks();
    expect(fake.spawns).toHaveLength(5);
    expect(cwds(fake.spawns)).toEqual(['s\\X1', 's\\X2', 's\\X3', 's\\X4', 's\\X5']);
    expect(store.active.data.postprocessor).toEqual([
      { group: 's', name: 'X2', dir: 'simulations\\P\\s\\X2' }
    ]);
  });

  it('never has more engines going, nor runs "Running", than its processes, whatever a start or an end takes', async () => {
    sweep(4);
    store.active.data.preprocessor.parametric.processes = 2;
    // Each start is held at its input file, each end at its set-up copy, for as many ticks
    // as the test likes: a busy machine.
    const held: (() => void)[] = [];
    const hold = (path: string) => /quordat$|\.kvcache$/.test(path);
    fake.beforeWrite = (path) => (hold(path) ? new Promise((go) => held.push(go)) : Promise.resolve());
    // Lets every held write land, also those asked for on the way.
    const release = async () => {
      await settle();
      while (held.length > 0) {
        for (const go of held.splice(0)) go();
        await settle();
      }
    };
    const exited = new Set<number>();
    const engines = () => fake.spawns.filter((_, i) => !exited.has(i)).length;
    const running = () => batch._runners.filter((runner) => runner.status === 'Running').length;
    const most = { engines: 0, running: 0 };
    const step = async (what: () => unknown) => {
      await what();
      most.engines = Math.max(most.engines, engines());
      most.running = Math.max(most.running, running());
    };

    await batch.run('s');
    // Two starts held before their engines: the next ticks start no third.
    await step(() => ticks(4));
    expect([held.length, fake.spawns.length, running()]).toEqual([2, 0, 0]);
    await step(release);
    await step(() => ticks(2));
    expect(fake.spawns).toHaveLength(2);
    await step(confirmAll);
    expect([running(), batch.status]).toEqual([2, 'Running']);

    // An engine ended: no longer "Running" at once, though its end is still being handled,
    // and its slot goes to the next run.
    fake.spawns[0].exit(0);
    exited.add(0);
    expect(running()).toBe(1);
    await step(() => ticks());
    expect([batch._runners.length, store.active.data.postprocessor.length]).toEqual([3, 0]);
    await step(() => ticks(2));
    expect([batch._runners.length, fake.spawns.length]).toEqual([3, 2]);
    await step(release);
    expect([fake.spawns.length, store.active.data.postprocessor.length]).toEqual([3, 1]);
    await step(confirmAll);
    expect(running()).toBe(2);

    for (const i of [1, 2]) {
      fake.spawns[i].exit(0);
      exited.add(i);
    }
    await step(release);
    await step(() => ticks());
    await step(release);
    await step(confirmAll);
    expect([fake.spawns.length, running()]).toEqual([4, 1]);
    fake.spawns[3].exit(0);
    exited.add(3);
    await step(release);
    expect(store.active.data.postprocessor.map((entry) => entry.name).sort()).toEqual([
      'X1',
      'X2',
      'X3',
      'X4'
    ]);
    expect(most).toEqual({ engines: 2, running: 2 });
  });

  it.each([
    [1, 1],
    [16, 16],
    ['4', 4],
    [' 2 ', 2],
    [0, 0],
    [17, 0],
    [2.5, 0],
    ['2.5', 0],
    ['', 0],
    ['four', 0],
    [Number.NaN, 0],
    [true, 0],
    [null, 0]
  ])('reads the process setting %j as a limit of %i', (setting, limit) => {
    store.active.data.preprocessor.parametric.processes = setting as number;
    expect(processLimit(store.active)).toBe(limit);
  });

  it('with a process setting that is no whole number from 1 to 16 starts nothing and keeps ticking', async () => {
    sweep(2);
    store.active.data.preprocessor.parametric.processes = 0;
    await batch.run('s');
    await ticks(3);
    expect(fake.spawns).toEqual([]);
    expect(vi.getTimerCount()).toBe(1);
    store.active.data.preprocessor.parametric.processes = '2';
    await ticks();
    expect(fake.spawns).toHaveLength(1);
  });

  it('sums progress over every combination: ended 1, running its fraction, queued 0', async () => {
    sweep(4);
    store.active.data.preprocessor.parametric.processes = 4;
    await batch.run('s');
    await ticks(2);
    await confirmAll();
    expect(batch.progress).toBe(0);
    fake.spawns[0].exit(0);
    fake.writeFile('C:\\work\\simulations\\P\\s\\X2\\quorcontrol', 'x 1 2\r\n');
    vi.advanceTimersByTime(100);
    await settle();
    expect(batch.progress).toBe(0.375);
    expect(batch.status).toBe('Running');
  });

  it('reads "Stopped" once a run failed and none runs, and ends at progress 1 when all failed', async () => {
    sweep(2);
    await batch.run('s');
    await ticks();
    await confirmAll();
    fake.spawns[0].exit(3);
    await settle();
    expect(batch.status).toBe('Stopped');
    await ticks();
    await confirmAll();
    expect(batch.status).toBe('Running');
    fake.spawns[1].exit(3);
    await settle();
    expect([batch.status, batch.progress]).toEqual(['Stopped', 1]);
    expect(fake.logs.map((l) => l.message)).toEqual([
      'Simulation s\\X1 ended unsuccessfully.',
      'Simulation s\\X2 ended unsuccessfully.'
    ]);
  });

  it('with nothing swept runs once in the simulation name folder, recorded with an empty name', async () => {
    await batch.run('s');
    await ticks();
    await confirmAll();
    fake.spawns[0].exit(0);
    await settle();
    expect(fake.spawns[0].cwd).toBe('C:\\work\\simulations\\P\\s');
    expect(store.active.data.postprocessor).toEqual([{ group: 's', name: '', dir: 'simulations\\P\\s\\' }]);
    expect(fake.logs).toEqual([{ message: 'Simulation s\\ ended successfully', level: 'info' }]);
    expect(batch.progress).toBe(1);
  });
});

describe('stop', () => {
  it('kills the running engines, drops the queue, reads "Idle" at 0, and the kills are logged', async () => {
    sweep(5);
    store.active.data.preprocessor.parametric.processes = 2;
    await batch.run('s');
    await ticks(2);
    await confirmAll();
    batch.stop();
    await settle();
    expect(fake.spawns.map((s) => s.killed)).toEqual([true, true]);
    expect([batch.status, batch.progress, batch._combinations.length, batch._runners.length]).toEqual([
      'Idle',
      0,
      0,
      0
    ]);
    expect(vi.getTimerCount()).toBe(0);
    expect(fake.logs.map((l) => [l.message, l.level])).toEqual([
      ['Simulation s\\X1 ended unsuccessfully.', 'error'],
      ['Simulation s\\X2 ended unsuccessfully.', 'error']
    ]);
    expect(fake.list('C:\\work\\simulations\\P\\s')).toEqual([]);
    await ticks(2);
    expect(fake.spawns).toHaveLength(2);
  });
});

describe('a second batch', () => {
  it("after a finished one starts from 0 and ignores the first one's runners", async () => {
    sweep(1);
    await batch.run('s');
    await ticks();
    await confirmAll();
    fake.spawns[0].exit(3);
    await settle();
    expect([batch.status, batch.progress]).toEqual(['Stopped', 1]);
    await batch.run('t');
    expect([batch.status, batch.progress]).toEqual(['Idle', 0]);
  });

  it('while the first is still queuing takes over its one timer', async () => {
    sweep(3);
    store.active.data.preprocessor.parametric.processes = 3;
    await batch.run('s');
    await ticks();
    await batch.run('t');
    expect(vi.getTimerCount()).toBe(1);
    await ticks(3);
    expect(cwds(fake.spawns)).toEqual(['s\\X1', 't\\X1', 't\\X2', 't\\X3']);
  });
});

describe('a batch whose project is closed while it runs', () => {
  it('goes on into its own project: its folders, settings, entries and file', async () => {
    sweep(2);
    await batch.run('s');
    const own = store.active;
    await ticks();
    await confirmAll();
    store.new();
    await store.saveAs('C:\\work\\Other.kvproj');
    store.active.data.preprocessor.parametric.processes = 0;
    for (const spawn of fake.spawns) spawn.exit(0);
    await ticks();
    await confirmAll();
    fake.spawns[1].exit(0);
    await settle();
    expect(cwds(fake.spawns)).toEqual(['s\\X1', 's\\X2']);
    expect(own.data.postprocessor.map((e) => e.name)).toEqual(['X1', 'X2']);
    expect(store.active.data.postprocessor).toEqual([]);
    expect(JSON.parse(fake.file('C:\\work\\P.kvproj')!).data.postprocessor).toHaveLength(2);
    expect(JSON.parse(fake.file('C:\\work\\Other.kvproj')!).data.postprocessor).toEqual([]);
  });
});

describe('a batch of a project never saved', () => {
  it('starts no run, even when the project is saved while the batch is queued', async () => {
    store.new();
    sweep(2);
    await batch.run('s');
    await store.saveAs('C:\\work\\Later.kvproj');
    await ticks(3);
    expect(fake.spawns).toEqual([]);
    expect(fake.list('C:\\work')).toEqual(['Later.kvproj', 'P.kvproj']);
  });
});

describe("a batch's end", () => {
  let told: string[];
  beforeEach(() => {
    told = [];
    batch = new ParametricRunner(store, undefined, (notice) => told.push(notice));
    store.active.data.preprocessor.parametric.processes = 3;
  });

  /** Runs a sweep of three to its end, the engines ending with `codes` in start order. */
  async function runToEnd(codes: number[], lines: (string | null)[] = []): Promise<void> {
    sweep(3);
    await batch.run('s');
    await ticks(3);
    await confirmAll();
    fake.spawns.forEach((spawn, i) => {
      if (lines[i]) spawn.stderr(lines[i]!);
      spawn.exit(codes[i]);
    });
    await settle();
  }

  it.each([
    { codes: [0, 0, 0], lines: [], notice: [] },
    {
      codes: [0, 1, 2],
      lines: [null, 'Quorsix: no probe', 'Quorsix: the x scan increment must be at least 1 mm'],
      notice: [
        "2 of 3 runs of simulation s ended unsuccessfully. The engine's last error: Quorsix: the x scan increment must be at least 1 mm"
      ]
    },
    {
      codes: [0, 0, 4],
      lines: [],
      notice: ['1 of 3 runs of simulation s ended unsuccessfully. The engine gave no reason.']
    }
  ])('with exit codes $codes is told once, after its last run', async ({ codes, lines, notice }) => {
    await runToEnd(codes, lines);
    expect(told).toEqual(notice);
  });

  it('is not told while runs are queued or going, nor for a batch the user stopped', async () => {
    sweep(3);
    store.active.data.preprocessor.parametric.processes = 1;
    await batch.run('s');
    await ticks();
    await confirmAll();
    expect([batch.going, batch.queued]).toEqual([1, 2]);
    fake.spawns[0].exit(1);
    await settle();
    expect(told).toEqual([]);
    await ticks();
    await confirmAll();
    expect([batch.going, batch.queued]).toEqual([1, 1]);
    await batch.stopAndSettle();
    expect(fake.spawns[1].killed).toBe(true);
    expect([batch.going, batch.queued]).toEqual([0, 0]);
    expect(told).toEqual([]);
    // Each stopped run was handled whole before stopAndSettle resolved.
    expect(fake.list('C:\\work\\simulations\\P\\s')).toEqual([]);
    expect(fake.logs.filter((l) => l.level === 'error').map((l) => l.message)).toEqual([
      'Simulation s\\X1 ended unsuccessfully.',
      'Simulation s\\X2 ended unsuccessfully.'
    ]);
  });
});

describe("a batch's folder", () => {
  const SWEEP = 'C:\\work\\simulations\\P\\s';
  const held = () => fake.list('C:\\work\\simulations\\P');

  /** Runs a sweep of two with both engines going, then ends it as `end` says. */
  async function runTwo(end: (spawns: FakeSpawn[]) => Promise<void>): Promise<void> {
    sweep(2);
    store.active.data.preprocessor.parametric.processes = 2;
    await batch.run('s');
    await ticks(2);
    await confirmAll();
    await end(fake.spawns);
    await settle();
  }

  it.each([
    {
      how: 'stopped by the user',
      end: async () => batch.stopAndSettle(),
      retain: false,
      left: []
    },
    {
      how: 'whose runs all failed',
      end: async (spawns: FakeSpawn[]) => spawns.forEach((spawn) => spawn.exit(1)),
      retain: false,
      left: []
    },
    {
      how: 'stopped, its engine output retained',
      end: async () => batch.stopAndSettle(),
      retain: true,
      left: ['s']
    },
    {
      how: 'with one run kept',
      end: async (spawns: FakeSpawn[]) => {
        spawns[0].exit(0);
        spawns[1].exit(1);
      },
      retain: false,
      left: ['s']
    }
  ])('$how: the folder goes only when it holds no run', async ({ end, retain, left }) => {
    store.active.data.preprocessor.retainKernelOutput = retain;
    await runTwo(end);
    expect(held()).toEqual(left);
    if (left.length > 0) expect(fake.list(SWEEP).length).toBeGreaterThan(0);
  });

  it('stopped while one run is starting and one runs: no engine is left and the folder goes', async () => {
    sweep(3);
    store.active.data.preprocessor.parametric.processes = 2;
    await batch.run('s');
    await ticks();
    await confirmAll();
    // The second start is held at its input file when the user stops.
    let go = () => undefined as void;
    fake.beforeWrite = (path) =>
      path.endsWith('quordat') ? new Promise<void>((resolve) => (go = resolve)) : Promise.resolve();
    await ticks();
    expect(fake.spawns).toHaveLength(1);
    batch.stop();
    await settle();
    expect(held()).toEqual(['s']);
    go();
    await settle();
    expect([fake.spawns.length, fake.spawns[0].killed, held()]).toEqual([1, true, []]);
  });

  it('is not removed while a stopped run is still being handled, and then the name runs again', async () => {
    fake.killEndsWithOne = false;
    await runTwo(async (spawns) => {
      batch.stop();
      await settle();
      // The engines have not exited yet: their runs are not handled.
      expect(held()).toEqual(['s']);
      for (const spawn of spawns) spawn.exit(1);
    });
    expect(held()).toEqual([]);
    await batch.run('s');
    await ticks(2);
    expect(cwds(fake.spawns.slice(2))).toEqual(['s\\X1', 's\\X2']);
  });

  it('swapped for a link to a user folder mid-run: no later run is made or run there, and link and folder stay', async () => {
    const told: string[] = [];
    batch = new ParametricRunner(store, undefined, (notice) => told.push(notice));
    const USER = 'C:\\home\\ana\\data';
    fake.writeFile(`${USER}\\plates.csv`, 'mine');
    sweep(3);
    store.active.data.preprocessor.parametric.processes = 1;
    await batch.run('s');
    await ticks();
    await confirmAll();
    fake.remove(SWEEP);
    fake.link(SWEEP, USER);
    fake.spawns[0].exit(1);
    await ticks(3);
    await settle();
    expect(fake.spawns).toHaveLength(1);
    expect(fake.list(USER)).toEqual(['plates.csv']);
    expect(fake.file(`${USER}\\plates.csv`)).toBe('mine');
    expect(fake.links.get(SWEEP.replace(/\\/g, '/'))).toBe(USER.replace(/\\/g, '/'));
    expect(told).toHaveLength(1);
    expect(told[0]).toMatch(
      /^3 of 3 runs of simulation s ended unsuccessfully\. .* is a symbolic link, not a folder$/
    );
  });

  it('holding a file of its own stays with it', async () => {
    await runTwo(async (spawns) => {
      fake.writeFile(`${SWEEP}\\notes.txt`, 'mine');
      spawns.forEach((spawn) => spawn.exit(1));
    });
    expect(fake.list(SWEEP)).toEqual(['notes.txt']);
  });
});

describe("a batch's queue", () => {
  it('is kept as each run leaves it, and is empty once the batch stops or its last run starts', async () => {
    const kept: string[][] = [];
    batch = new ParametricRunner(store, undefined, undefined, (paths) => kept.push(paths));
    sweep(3);
    store.active.data.preprocessor.parametric.processes = 1;
    await batch.run('s');
    await ticks();
    await confirmAll();
    fake.spawns[0].exit(0);
    await ticks();
    await confirmAll();
    expect(kept).toEqual([['s\\X1', 's\\X2', 's\\X3'], ['s\\X2', 's\\X3'], ['s\\X3']]);
    batch.stop();
    expect(kept.at(-1)).toEqual([]);

    kept.length = 0;
    sweep(2);
    store.active.data.preprocessor.parametric.processes = 2;
    await batch.run('t');
    await ticks(2);
    expect(kept).toEqual([['t\\X1', 't\\X2'], ['t\\X2'], []]);
  });
});

describe('a process count read from a project', () => {
  it.each([
    [0, 1],
    [-2, 1],
    [17, 16],
    [1e9, 16],
    [2.4, 2],
    ['0', 1],
    ['x', 1],
    [null, 1],
    [1, null],
    [16, null],
    ['8', null]
  ])('%j is taken as %j', (setting, count) => {
    expect(boundedProcessCount(setting)).toBe(count);
    if (count !== null) expect(processCountNote(setting, count)).toContain(`${count} is used instead`);
  });
});
