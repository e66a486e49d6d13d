import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, settle, type FakeSpawn } from '$tests/support/fakeHost';
import { setHost } from '$lib/host';
import { processes } from '$lib/host/commands';
import { ProjectStore } from '$lib/stores/project/projectStore.svelte';
import { TreeCodec, type SerializedTree } from '$lib/model/tree';
import { leftRunsText, runEndNotice, SimulationRunner, type RunEnd } from './simulationRunner.svelte';

const FOLDER = 'C:\\work\\simulations\\P\\a';
const ENGINE_OUTPUT = ['utPelmin-A.dat', 'utPelmin-C.dat', 'utPelmin.txt'];

let fake: FakeHost;
let store: ProjectStore;
let runner: SimulationRunner;
let tree: SerializedTree;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'setTimeout', 'clearTimeout'] });
  // The runner tells the web view's console why a run failed; the log lines are what count here.
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  fake = new FakeHost(['C:\\work']);
  setHost(fake);
  store = new ProjectStore();
  await store.saveAs('C:\\work\\P.kvproj');
  fake.calls.length = 0;
  fake.landed.length = 0;
  runner = new SimulationRunner(store);
  tree = TreeCodec.serialize(store.active.data.tree!);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  setHost(null);
});

/** Starts a run and lets it reach the engine's start request. */
async function start(path = 'a'): Promise<FakeSpawn> {
  await runner.run(path, tree);
  await settle();
  const spawn = fake.spawns.at(-1)!;
  expect(spawn).toBeDefined();
  return spawn;
}

/** What the engine leaves while it runs. */
function engineWrites(folder = FOLDER): void {
  fake.writeFile(`${folder}\\quorcontrol`, 'x 1 2\r\n');
  for (const name of ENGINE_OUTPUT) fake.writeFile(`${folder}\\${name}`, name);
}

const savedRuns = () => JSON.parse(fake.file('C:\\work\\P.kvproj')!).data.postprocessor;

describe('a successful run', () => {
  it('writes quordat with the accuracy of the project the run belongs to', async () => {
    store.active.data.preprocessor.accuracy = '4';
    await start();
    expect(fake.file(`${FOLDER}\\quordat`)).toContain('\n 4   Accuracy Index (IACC)\n');
  });

  it('writes quordat, starts the engine in its folder, records, logs, saves and tidies up', async () => {
    const spawn = await start();
    expect(spawn.program).toBe('binaries/Quorsix');
    expect(spawn.cwd).toBe(FOLDER);
    expect(fake.file(`${FOLDER}\\quordat`)).toMatch(/^Pelmin\n 1 {3}Mode\n/);
    expect(runner.status).toBe('Idle');

    spawn.confirm();
    await settle();
    expect(runner.status).toBe('Running');
    expect(runner.progress).toBe(0);
    engineWrites();
    vi.advanceTimersByTime(100);
    await settle();
    expect(runner.progress).toBe(0.5);

    spawn.exit(0);
    await settle();
    expect(runner.status).toBe('Idle');
    expect(runner.progress).toBe(1);
    const entry = { group: '', name: 'a', dir: 'simulations\\P\\a' };
    expect(store.active.data.postprocessor).toEqual([entry]);
    expect(fake.logs).toEqual([{ message: 'Simulation a ended successfully', level: 'info' }]);
    expect(savedRuns()).toEqual([entry]);
    expect(fake.list(FOLDER)).toEqual(['.kvcache', ...ENGINE_OUTPUT]);
    expect(fake.file(`${FOLDER}\\.kvcache`)).toBe(JSON.stringify(tree));
    expect(fake.file(`${FOLDER}\\.kvcache`)).not.toMatch(/\s/);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('of a batch combination records the simulation name as group and the identifier as name', async () => {
    const spawn = await start('b\\X10');
    spawn.confirm();
    await settle();
    spawn.exit(0);
    await settle();
    expect(spawn.cwd).toBe('C:\\work\\simulations\\P\\b\\X10');
    expect(store.active.data.postprocessor).toEqual([
      { group: 'b', name: 'X10', dir: 'simulations\\P\\b\\X10' }
    ]);
    expect(fake.logs[0].message).toBe('Simulation b\\X10 ended successfully');
  });

  it('of a project that has no path does nothing at all', async () => {
    store.new();
    await runner.run('a', tree);
    await settle();
    expect(fake.calls).toEqual([]);
    expect(fake.spawns).toEqual([]);
    expect(fake.logs).toEqual([]);
    expect(runner.status).toBe('Idle');
  });
});

describe('a run that ends unsuccessfully', () => {
  const FAILED = { message: 'Simulation a ended unsuccessfully.', level: 'error' };
  it.each([
    { how: 'exit code 3', end: (s: FakeSpawn) => s.exit(3), retain: false, left: [] as string[] },
    { how: 'no exit code', end: (s: FakeSpawn) => s.exit(null), retain: false, left: [] },
    { how: 'a kill', end: () => runner.stop(), retain: false, left: [] },
    {
      how: 'exit code 3, output retained',
      end: (s: FakeSpawn) => s.exit(3),
      retain: true,
      left: ['.kvcache', 'quorcontrol', 'quordat', ...ENGINE_OUTPUT].sort()
    },
    {
      how: 'a process error, output retained',
      end: (s: FakeSpawn) => s.error('pipe broke'),
      retain: true,
      left: ['quorcontrol', 'quordat', ...ENGINE_OUTPUT].sort()
    },
    { how: 'a process error', end: (s: FakeSpawn) => s.error('pipe broke'), retain: false, left: [] }
  ])('by $how is logged, "Stopped" at progress 1, without entry', async ({ end, retain, left }) => {
    store.active.data.preprocessor.retainKernelOutput = retain;
    const spawn = await start();
    spawn.confirm();
    await settle();
    engineWrites();
    end(spawn);
    await settle();
    expect(fake.logs).toEqual([FAILED]);
    expect(runner.status).toBe('Stopped');
    expect(runner.progress).toBe(1);
    expect(store.active.data.postprocessor).toEqual([]);
    expect(fake.landed.some(([path]) => path.endsWith('.kvproj'))).toBe(false);
    if (left.length === 0) {
      expect(fake.list('C:\\work\\simulations\\P')).toEqual([]);
    } else {
      expect(fake.list(FOLDER)).toEqual(left);
    }
  });

  it('keeps quordat and quorcontrol of a successful run when output is retained', async () => {
    store.active.data.preprocessor.retainKernelOutput = true;
    const spawn = await start();
    spawn.confirm();
    await settle();
    engineWrites();
    spawn.exit(0);
    await settle();
    expect(fake.list(FOLDER)).toEqual(['.kvcache', 'quorcontrol', 'quordat', ...ENGINE_OUTPUT].sort());
    expect(store.active.data.postprocessor).toHaveLength(1);
  });

  it('counts only its first end: no second message, entry or removal', async () => {
    const spawn = await start();
    spawn.confirm();
    await settle();
    spawn.error('pipe broke');
    spawn.exit(0);
    await settle();
    expect(fake.logs).toEqual([FAILED]);
    expect(store.active.data.postprocessor).toEqual([]);
    expect(fake.calls.filter(([op, path]) => op === 'writeTextFile' && path.endsWith('.kvcache'))).toEqual(
      []
    );
    expect(runner.status).toBe('Stopped');
  });
});

describe("the engine's error stream", () => {
  const REASON = 'Quorsix: the x scan increment must be at least 1 mm';
  const FAILED = { message: 'Simulation a ended unsuccessfully.', level: 'error' };

  it.each([
    { how: 'exit code 1', end: (s: FakeSpawn) => s.exit(1) },
    { how: 'no exit code', end: (s: FakeSpawn) => s.exit(null) },
    { how: 'a process error', end: (s: FakeSpawn) => s.error('pipe broke') }
  ])('is told in the log with the run name before an end by $how', async ({ end }) => {
    const spawn = await start();
    spawn.confirm();
    await settle();
    spawn.stderr(REASON);
    spawn.stderr('   ');
    spawn.stderr('second line\r');
    end(spawn);
    spawn.stderr('after the end');
    await settle();
    expect(fake.logs).toEqual([
      { message: `Simulation a: ${REASON}`, level: 'error' },
      { message: 'Simulation a: second line', level: 'error' },
      FAILED
    ]);
  });

  it('keeps the last lines of a long output and says how many went before', async () => {
    const spawn = await start();
    spawn.confirm();
    await settle();
    for (let i = 1; i <= 60; i++) spawn.stderr(`line ${i}`);
    spawn.stderr('x'.repeat(5000));
    spawn.exit(2);
    await settle();
    const messages = fake.logs.map((l) => l.message);
    expect(messages).toHaveLength(52);
    expect(messages[0]).toBe("Simulation a: 11 earlier lines of the engine's error output left out");
    expect(messages[1]).toBe('Simulation a: line 12');
    expect(messages[49]).toBe('Simulation a: line 60');
    expect(messages[50]).toBe(`Simulation a: ${'x'.repeat(2000)}…`);
    expect(messages[51]).toBe(FAILED.message);
  });

  it('counts the lines the shell left out on the way among those that went before', async () => {
    const spawn = await start();
    spawn.confirm();
    await settle();
    spawn.stderr('line 1');
    // The shell kept only the last lines of a flood: 1000 before "line 1002" never came.
    spawn.stderr('line 1002', 1000);
    spawn.exit(1);
    await settle();
    expect(fake.logs.map((l) => l.message)).toEqual([
      "Simulation a: 1000 earlier lines of the engine's error output left out",
      'Simulation a: line 1',
      'Simulation a: line 1002',
      FAILED.message
    ]);
  });

  it('of a run that succeeds is not logged', async () => {
    const spawn = await start();
    spawn.confirm();
    await settle();
    spawn.stderr('a note');
    spawn.exit(0);
    await settle();
    expect(fake.logs).toEqual([{ message: 'Simulation a ended successfully', level: 'info' }]);
  });
});

describe('a second run while one is in hand', () => {
  it.each([
    { when: 'while the first is starting', confirm: false },
    { when: 'while the first engine runs', confirm: true }
  ])('is refused $when, and the first stays stoppable', async ({ confirm }) => {
    const first = await start();
    if (confirm) {
      first.confirm();
      await settle();
    }
    await runner.run('b', tree);
    await settle();
    expect(fake.spawns).toEqual([first]);
    expect(fake.logs).toEqual([
      { message: 'Simulation b was not started: simulation a has not ended yet.', level: 'error' }
    ]);
    expect(fake.list('C:\\work\\simulations\\P')).toEqual(['a']);
    if (!confirm) {
      first.confirm();
      await settle();
    }
    expect(runner.status).toBe('Running');
    runner.stop();
    await settle();
    expect(first.killed).toBe(true);
    expect(runner.status).toBe('Stopped');
  });

  it('is taken once the first has ended', async () => {
    const first = await start();
    first.confirm();
    await settle();
    first.exit(3);
    await settle();
    const second = await start('b');
    expect(second.cwd).toBe('C:\\work\\simulations\\P\\b');
  });
});

describe('a run that fails before its engine runs', () => {
  const START_FAILED = {
    message: 'Simulation a failed to start, please re-evaluate your input parameters.',
    level: 'error'
  };

  it.each([
    { how: 'the engine cannot be started', fail: () => false, refuse: true },
    {
      how: 'its folder cannot be made',
      fail: (op: string, path: string) => op === 'mkdir' && path === FOLDER,
      refuse: false
    },
    {
      how: 'quordat cannot be written',
      fail: (op: string, path: string) => op === 'writeTextFile' && path.endsWith('quordat'),
      refuse: false
    }
  ])('because $how is logged, "Stopped" at progress 1, its folder removed', async ({ fail, refuse }) => {
    fake.failWhen = fail;
    await runner.run('a', tree);
    await settle();
    if (refuse) {
      fake.spawns[0].refuse();
      await settle();
    } else {
      expect(fake.spawns).toEqual([]);
    }
    expect(fake.logs).toEqual([START_FAILED]);
    expect(runner.status).toBe('Stopped');
    expect(runner.progress).toBe(1);
    expect(fake.list('C:\\work\\simulations\\P')).toEqual([]);
    expect(fake.calls.some(([, path]) => path.endsWith('.kvcache'))).toBe(false);
  });

  it('because its set-up does not convert keeps the folder when output is retained', async () => {
    store.active.data.preprocessor.retainKernelOutput = true;
    await runner.run('a', { ...tree, Transmitter_Spectrum_Type: '"one"' });
    await settle();
    expect(fake.spawns).toEqual([]);
    expect(fake.logs).toEqual([START_FAILED]);
    expect(runner.status).toBe('Stopped');
    expect(fake.list('C:\\work\\simulations\\P')).toEqual(['a']);
  });

  it.each([
    ['the project name is ..', '..', 'a'],
    ['the project name holds a separator', 'x\\..\\..', 'a'],
    ['the project name holds a colon', 'C:', 'a'],
    ['the project name is empty after a load', '', 'a'],
    ['the simulation path leads up', 'P', '..\\..'],
    ['the simulation path holds a slash', 'P', 'a/../../b'],
    ['the simulation path holds a control character', 'P', 'a\u0007']
  ])('is refused before any folder is made when %s', async (_how, name, path) => {
    store.active.name = name;
    await runner.run(path, tree);
    await settle();
    expect(fake.calls.filter(([op]) => op !== 'exists')).toEqual([]);
    expect(fake.spawns).toEqual([]);
    if (name === '') {
      // A project without a name is not run at all.
      expect(fake.logs).toEqual([]);
      return;
    }
    expect(fake.logs).toHaveLength(1);
    expect(fake.logs[0].level).toBe('error');
    expect(fake.logs[0].message).toMatch(/^Simulation .* was not started: .* cannot name a folder\.$/);
    expect(runner.status).toBe('Stopped');
    expect(runner.progress).toBe(1);
  });

  it('is refused when its folder exists already, and that folder is left alone', async () => {
    fake.writeFile(`${FOLDER}\\utPelmin.txt`, 'an earlier run');
    await runner.run('a', tree);
    await settle();
    expect(fake.logs).toEqual([
      { message: 'Simulation a was not started: its folder already exists.', level: 'error' }
    ]);
    expect(fake.spawns).toEqual([]);
    expect(fake.file(`${FOLDER}\\utPelmin.txt`)).toBe('an earlier run');
    expect(fake.calls.filter(([op]) => op === 'mkdir' || op === 'remove' || op === 'writeTextFile')).toEqual(
      []
    );
  });
});

describe('a run whose folder is not a real folder of the project', () => {
  const USER = 'C:\\home\\ana\\data';
  let ends: RunEnd[];
  beforeEach(() => {
    ends = [];
    runner = new SimulationRunner(store, (end) => ends.push(end));
    fake.writeFile(`${USER}\\plates.csv`, "the user's own");
  });

  it.each([
    { how: 'the batch folder is a link', link: 'C:\\work\\simulations\\P\\b', path: 'b\\X1' },
    { how: "the project's folder is a link", link: 'C:\\work\\simulations\\P', path: 'a' }
  ])(
    'is refused before the engine runs when $how, and nothing of the link or behind it is touched',
    async ({ link, path }) => {
      fake.link(link, USER);
      await runner.run(path, tree);
      await runner.settled();
      expect(fake.spawns).toEqual([]);
      expect(fake.list(USER)).toEqual(['plates.csv']);
      expect(fake.file(`${USER}\\plates.csv`)).toBe("the user's own");
      expect(fake.links.get(link.replace(/\\/g, '/'))).toBe(USER.replace(/\\/g, '/'));
      expect(fake.logs).toHaveLength(1);
      expect(fake.logs[0].level).toBe('error');
      expect(fake.logs[0].message).toMatch(
        new RegExp(
          `^Simulation ${path.replace(/\\/g, '\\\\')} was not started: its folder must be a real folder inside the project's simulations folder, and .* is a symbolic link, not a folder\\.$`
        )
      );
      expect(ends).toHaveLength(1);
      expect(ends[0].outcome).toBe('unstarted');
      expect(runEndNotice(ends[0])).toMatch(
        /could not be started: creating the folder .* is a symbolic link, not a folder$/
      );
    }
  );

  it('swapped for a link while its engine runs keeps the link and what it leads to when the run fails', async () => {
    const spawn = await start();
    spawn.confirm();
    await settle();
    fake.remove(FOLDER);
    fake.link(FOLDER, USER);
    spawn.exit(3);
    await runner.settled();
    expect(fake.list(USER)).toEqual(['plates.csv']);
    expect(fake.links.has(FOLDER.replace(/\\/g, '/'))).toBe(true);
    expect(ends.map((end) => end.outcome)).toEqual(['failed']);
  });

  it('removed while its engine runs is a failed run when the engine ends well: not listed, not saved', async () => {
    const spawn = await start();
    spawn.confirm();
    await settle();
    engineWrites();
    fake.remove(FOLDER);
    spawn.exit(0);
    await runner.settled();
    expect(store.active.data.postprocessor).toEqual([]);
    expect(savedRuns()).toEqual([]);
    expect(fake.logs).toEqual([
      {
        message: `Simulation a ended unsuccessfully: its folder ${FOLDER} was removed while the engine ran.`,
        level: 'error'
      }
    ]);
    expect(ends).toEqual([
      {
        simulationPath: 'a',
        outcome: 'failed',
        reason: `its folder ${FOLDER} was removed while the engine ran`,
        found: true
      }
    ]);
    expect(runEndNotice(ends[0])).toBe(
      `Simulation a ended unsuccessfully: its folder ${FOLDER} was removed while the engine ran`
    );
    expect(runner.status).toBe('Stopped');
  });
});

describe('stop', () => {
  it('while the engine is still starting kills it as soon as it has started', async () => {
    const spawn = await start();
    runner.stop();
    expect(spawn.killed).toBe(false);
    spawn.confirm();
    await settle();
    expect(spawn.killed).toBe(true);
    expect(fake.logs).toEqual([{ message: 'Simulation a ended unsuccessfully.', level: 'error' }]);
    expect(runner.status).toBe('Stopped');
    expect(fake.list('C:\\work\\simulations\\P')).toEqual([]);
  });

  it('while the input file is being written ends the run as a kill, without starting the engine', async () => {
    let release!: () => void;
    fake.beforeWrite = (path) =>
      path.endsWith('quordat') ? new Promise<void>((resolve) => (release = resolve)) : Promise.resolve();
    const running = runner.run('a', tree);
    await settle();
    runner.stop();
    release();
    await running;
    await settle();
    expect(fake.spawns).toEqual([]);
    expect(fake.logs).toEqual([{ message: 'Simulation a ended unsuccessfully.', level: 'error' }]);
    expect([runner.status, runner.progress]).toEqual(['Stopped', 1]);
    expect(fake.list('C:\\work\\simulations\\P')).toEqual([]);
  });

  it('after the engine has ended changes nothing', async () => {
    const spawn = await start();
    spawn.confirm();
    await settle();
    spawn.exit(0);
    await settle();
    runner.stop();
    await settle();
    expect(spawn.killed).toBe(false);
    expect(runner.status).toBe('Idle');
    expect(fake.logs).toHaveLength(1);
  });

  it('does not bring back "Running" when the start is confirmed after the end', async () => {
    const spawn = await start();
    spawn.exit(3);
    spawn.confirm();
    await settle();
    expect(runner.status).toBe('Stopped');
    expect(runner.progress).toBe(1);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('a finished run whose files cannot be saved', () => {
  it('tells the user that neither the project nor the set-up was saved, and keeps the entry', async () => {
    const spawn = await start();
    spawn.confirm();
    await settle();
    engineWrites();
    const before = fake.file('C:\\work\\P.kvproj');
    fake.failWhen = (op, path) => op === 'writeTextFile' && /\.kv(proj|cache)$/.test(path);
    spawn.exit(0);
    await settle();
    expect(fake.messages).toEqual([
      `Save the set-up of simulation a failed: writeTextFile failed: ${FOLDER}\\.kvcache`,
      'Save project failed: writeTextFile failed: C:\\work\\P.kvproj'
    ]);
    expect(store.active.data.postprocessor).toEqual([{ group: '', name: 'a', dir: 'simulations\\P\\a' }]);
    expect(fake.file('C:\\work\\P.kvproj')).toBe(before);
  });
});

describe('a run whose project is closed while it runs', () => {
  it('records and saves its entry in its own project, never in the one open now', async () => {
    const spawn = await start();
    spawn.confirm();
    await settle();
    const own = store.active;
    store.new();
    await store.saveAs('C:\\work\\Other.kvproj');
    spawn.exit(0);
    await settle();
    expect(own.data.postprocessor).toEqual([{ group: '', name: 'a', dir: 'simulations\\P\\a' }]);
    expect(store.active.data.postprocessor).toEqual([]);
    expect(savedRuns()).toHaveLength(1);
    expect(JSON.parse(fake.file('C:\\work\\Other.kvproj')!).data.postprocessor).toEqual([]);
  });
});

describe("how a run's end is told", () => {
  let ends: RunEnd[];
  beforeEach(() => {
    ends = [];
    runner = new SimulationRunner(store, (end) => ends.push(end));
  });

  const ENGINE_LINE = 'Quorsix: the x scan increment must be at least 1 mm';
  it.each([
    { how: 'exit 0', end: (s: FakeSpawn) => s.exit(0), outcome: 'succeeded', reason: null, notice: null },
    {
      how: 'exit 1 after an error line',
      end: (s: FakeSpawn) => (s.stderr('reading quordat'), s.stderr(ENGINE_LINE), s.exit(1)),
      outcome: 'failed',
      reason: ENGINE_LINE,
      notice: `Simulation a ended unsuccessfully. The engine's last error: ${ENGINE_LINE}`
    },
    {
      how: 'exit 3 without a word',
      end: (s: FakeSpawn) => s.exit(3),
      outcome: 'failed',
      reason: null,
      notice: 'Simulation a ended unsuccessfully. The engine gave no reason.'
    },
    {
      how: 'an error of the running process',
      end: (s: FakeSpawn) => s.error('pipe broken'),
      outcome: 'failed',
      reason: 'pipe broken',
      notice: "Simulation a ended unsuccessfully. The engine's last error: pipe broken"
    },
    { how: 'stop', end: () => runner.stop(), outcome: 'stopped', reason: null, notice: null }
  ])('after $how, once the end is handled', async ({ end, outcome, reason, notice }) => {
    const spawn = await start();
    spawn.confirm();
    await settle();
    end(spawn);
    await runner.settled();
    expect(ends).toEqual([{ simulationPath: 'a', outcome, reason }]);
    expect(runEndNotice(ends[0])).toBe(notice);
    expect(runner.busy).toBe(false);
    // The end was told only once its leftovers were handled: the log line is in, the folder dealt with.
    expect(fake.logs.at(-1)!.message).toMatch(/^Simulation a ended (successfully|unsuccessfully\.)$/);
    expect(fake.list('C:\\work\\simulations\\P')).toEqual(outcome === 'succeeded' ? ['a'] : []);
  });

  it.each([
    {
      how: 'quordat cannot be written',
      fail: (op: string, path: string) => op === 'writeTextFile' && path.endsWith('quordat'),
      refuse: false,
      reason: `writing ${FOLDER}\\quordat failed: writeTextFile failed: ${FOLDER}\\quordat`
    },
    {
      how: 'its folder cannot be made',
      fail: (op: string, path: string) => op === 'mkdir' && path === FOLDER,
      refuse: false,
      reason: `creating the folder ${FOLDER} failed: mkdir failed: ${FOLDER}`
    },
    {
      how: 'the engine cannot be started',
      fail: () => false,
      refuse: true,
      reason: 'the engine binaries/Quorsix did not start: program not found'
    }
  ])('says which file and why when $how, and keeps the log line', async ({ fail, refuse, reason }) => {
    fake.failWhen = fail;
    await runner.run('a', tree);
    await settle();
    if (refuse) fake.spawns[0].refuse();
    await runner.settled();
    expect(ends).toEqual([{ simulationPath: 'a', outcome: 'unstarted', reason }]);
    expect(runEndNotice(ends[0])).toBe(`Simulation a could not be started: ${reason}`);
    expect(fake.logs).toEqual([
      { message: 'Simulation a failed to start, please re-evaluate your input parameters.', level: 'error' }
    ]);
  });

  it('of a success comes after the project holding its entry was saved', async () => {
    const spawn = await start();
    spawn.confirm();
    await settle();
    spawn.exit(0);
    await runner.settled();
    expect(savedRuns()).toEqual([{ group: '', name: 'a', dir: 'simulations\\P\\a' }]);
  });

  it('settles at once with no run in hand, and a stop before the start ends as stopped', async () => {
    await runner.settled();
    void runner.run('a', tree);
    runner.stop();
    await runner.settled();
    expect(ends.map((e) => e.outcome)).toEqual(['stopped']);
    expect(fake.spawns).toEqual([]);
    expect(fake.list('C:\\work\\simulations\\P')).toEqual([]);
  });
});

describe('a run whose page was loaded again while it ran', () => {
  /** The run's page goes with its web process: a new store opens the file, a new runner adopts. */
  async function reloadWith(
    code: number,
    spawn: FakeSpawn
  ): Promise<{ ends: RunEnd[]; reloaded: ProjectStore }> {
    const reloaded = new ProjectStore();
    await reloaded.load('C:\\work\\P.kvproj');
    const ends: RunEnd[] = [];
    const adopting = new SimulationRunner(reloaded, (end) => ends.push(end));
    fake.adoptable = [{ pid: 4242, cwd: spawn.cwd, note: spawn.note!, code }];
    await adopting.adopt(await processes.adopt());
    await settle();
    return { ends, reloaded };
  }

  it.each([
    {
      code: 0,
      retain: false,
      outcome: 'succeeded',
      log: { message: 'Simulation a ended successfully', level: 'info' },
      entries: 1,
      left: ['.kvcache', ...ENGINE_OUTPUT].sort()
    },
    {
      code: 1,
      retain: false,
      outcome: 'stopped',
      log: { message: 'Simulation a ended unsuccessfully.', level: 'error' },
      entries: 0,
      left: null
    },
    {
      code: 1,
      retain: true,
      outcome: 'stopped',
      log: { message: 'Simulation a ended unsuccessfully.', level: 'error' },
      entries: 0,
      left: ['.kvcache', 'quorcontrol', 'quordat', ...ENGINE_OUTPUT].sort()
    }
  ])(
    'exit code $code (output retained: $retain) is handled as its own page would have',
    async ({ code, retain, outcome, log, entries, left }) => {
      store.active.data.preprocessor.retainKernelOutput = retain;
      await store.save();
      const spawn = await start();
      spawn.confirm();
      await settle();
      engineWrites();
      // The old page never hears the end: its runner is gone with it.
      const { ends, reloaded } = await reloadWith(code, spawn);
      expect(fake.logs).toEqual([log]);
      expect(ends).toEqual([{ simulationPath: 'a', outcome, reason: null }]);
      expect(reloaded.active.data.postprocessor).toHaveLength(entries);
      expect(savedRuns()).toHaveLength(entries);
      if (entries > 0) {
        expect(savedRuns()[0]).toEqual({ group: '', name: 'a', dir: 'simulations\\P\\a' });
        expect(JSON.parse(fake.file(`${FOLDER}\\.kvcache`)!)).toEqual(tree);
      }
      if (left === null) expect(fake.list('C:\\work\\simulations\\P')).toEqual([]);
      else expect(fake.list(FOLDER)).toEqual(left);
      // The name runs again once its folder has gone.
      if (left === null) {
        const again = new SimulationRunner(reloaded);
        await again.run('a', tree);
        await settle();
        expect(fake.spawns).toHaveLength(2);
      }
    }
  );

  it.each([
    { codes: [1, 1], left: [] },
    { codes: [0, 1], left: ['s'] }
  ])(
    'of a batch, exit codes $codes: its folder goes only when no run is kept in it',
    async ({ codes, left }) => {
      const spawns: FakeSpawn[] = [];
      for (const path of ['s\\X1', 's\\X2']) {
        runner = new SimulationRunner(store);
        spawns.push(await start(path));
        spawns.at(-1)!.confirm();
      }
      await settle();
      for (const spawn of spawns) engineWrites(spawn.cwd);
      const reloaded = new ProjectStore();
      await reloaded.load('C:\\work\\P.kvproj');
      fake.adoptable = spawns.map((spawn, i) => ({
        pid: 4242 + i,
        cwd: spawn.cwd,
        note: spawn.note!,
        code: codes[i]
      }));
      await new SimulationRunner(reloaded).adopt(await processes.adopt());
      await settle();
      expect(fake.list('C:\\work\\simulations\\P')).toEqual(left);
      if (left.length > 0) expect(fake.list('C:\\work\\simulations\\P\\s')).toEqual(['X1']);
    }
  );

  it('follows a run still going on to its end: progress, stop button, record and save', async () => {
    const spawn = await start();
    spawn.confirm();
    await settle();
    const reloaded = new ProjectStore();
    await reloaded.load('C:\\work\\P.kvproj');
    const ends: RunEnd[] = [];
    const adopting = new SimulationRunner(reloaded, (end) => ends.push(end));
    await adopting.adopt([{ pid: 4242, cwd: spawn.cwd, note: spawn.note!, code: null }]);
    await settle();
    expect(fake.followed).toEqual([4242]);
    expect(spawn.killed).toBe(false);
    expect(adopting.status).toBe('Running');
    expect(adopting.cwd).toBe(FOLDER);
    expect(ends).toEqual([]);
    engineWrites();
    fake.spawns.at(-1)!.exit(0);
    await adopting.settled();
    expect(ends).toEqual([{ simulationPath: 'a', outcome: 'succeeded', reason: null }]);
    expect(adopting.status).toBe('Idle');
    expect(savedRuns()).toEqual([{ group: '', name: 'a', dir: 'simulations\\P\\a' }]);
    expect(fake.logs).toEqual([{ message: 'Simulation a ended successfully', level: 'info' }]);
  });

  it('stops every run it follows when the user stops', async () => {
    const spawns: FakeSpawn[] = [];
    for (const path of ['s\\X1', 's\\X2']) {
      runner = new SimulationRunner(store);
      spawns.push(await start(path));
      spawns.at(-1)!.confirm();
    }
    await settle();
    const reloaded = new ProjectStore();
    await reloaded.load('C:\\work\\P.kvproj');
    const adopting = new SimulationRunner(reloaded);
    await adopting.adopt(
      spawns.map((spawn, i) => ({ pid: 4242 + i, cwd: spawn.cwd, note: spawn.note!, code: null }))
    );
    const followed = fake.spawns.slice(spawns.length);
    expect(followed).toHaveLength(2);
    adopting.stop();
    await settle();
    expect(followed.map((spawn) => spawn.killed)).toEqual([true, true]);
    expect(savedRuns()).toEqual([]);
    expect(fake.list('C:\\work\\simulations\\P')).toEqual([]);
  });

  it('records a run once, and lets the shell go of it only once its end is handled', async () => {
    const spawn = await start();
    spawn.confirm();
    await settle();
    engineWrites();
    const adopted = [{ pid: 4242, cwd: spawn.cwd, note: spawn.note!, code: 0 }];
    // A page that recorded the run and saved, then died before it let go of the child.
    for (let page = 0; page < 2; page++) {
      const reloaded = new ProjectStore();
      await reloaded.load('C:\\work\\P.kvproj');
      let savedBeforeRelease = false;
      fake.released = [];
      const releasing = fake.process.release;
      fake.process.release = async (pid: number) => {
        savedBeforeRelease = savedRuns().length === 1;
        await releasing(pid);
      };
      await new SimulationRunner(reloaded).adopt(adopted);
      fake.process.release = releasing;
      await settle();
      expect(fake.released).toEqual([4242]);
      expect(savedBeforeRelease).toBe(true);
      expect(savedRuns()).toEqual([{ group: '', name: 'a', dir: 'simulations\\P\\a' }]);
    }
    expect(fake.logs).toEqual([{ message: 'Simulation a ended successfully', level: 'info' }]);
  });

  it('leaves the run of a project that is not open on disk, and says so', async () => {
    const spawn = await start();
    spawn.confirm();
    await settle();
    engineWrites();
    const other = new ProjectStore();
    const adopting = new SimulationRunner(other);
    await adopting.adopt([
      { pid: 4242, cwd: spawn.cwd, note: spawn.note!, code: 0 },
      { pid: 4243, cwd: spawn.cwd, note: 'not a note of a run', code: 0 }
    ]);
    await settle();
    expect(fake.logs).toHaveLength(1);
    expect(fake.logs[0]!.message).toContain(`its folder ${FOLDER} was left as it is`);
    expect(fake.list(FOLDER)).toEqual(['quorcontrol', 'quordat', ...ENGINE_OUTPUT].sort());
    expect(savedRuns()).toEqual([]);
  });
});

describe('the runs a start of the program left when it died', () => {
  /** Two runs going on when the program was killed: one had written all its results. */
  async function leftRuns(): Promise<{ notes: string[]; ends: RunEnd[]; adopting: SimulationRunner }> {
    const notes: string[] = [];
    for (const path of ['a', 'b']) {
      runner = new SimulationRunner(store);
      const spawn = await start(path);
      spawn.confirm();
      notes.push(spawn.note!);
    }
    await settle();
    engineWrites();
    fake.writeFile('C:\\work\\simulations\\P\\b\\utPelmin.txt', 'half');
    // The next start opens no project.
    const ends: RunEnd[] = [];
    const adopting = new SimulationRunner(new ProjectStore(), (end) => ends.push(end));
    return { notes, ends, adopting };
  }

  it('records the complete one in its project, handles the other as stopped, and says so once', async () => {
    const { notes, ends, adopting } = await leftRuns();
    await adopting.adopt([
      { pid: 300, cwd: FOLDER, note: notes[0]!, code: null, left: true },
      { pid: 301, cwd: 'C:\\work\\simulations\\P\\b', note: notes[1]!, code: null, left: true },
      { pid: 302, cwd: 'C:\\work\\elsewhere', note: 'no note of a run', code: null, left: true }
    ]);
    await settle();
    expect(fake.followed).toEqual([]);
    expect(fake.released).toEqual([300, 301, 302]);
    expect(savedRuns()).toEqual([{ group: '', name: 'a', dir: 'simulations\\P\\a' }]);
    expect(ends.map((end) => [end.simulationPath, end.outcome])).toEqual([
      ['a', 'succeeded'],
      ['b', 'stopped']
    ]);
    expect(fake.list('C:\\work\\simulations\\P')).toEqual(['a']);
    expect(fake.messages).toEqual([
      'Kelvara closed while 3 simulations were running.\n' +
        'Recorded in its project, as its results are complete: a.\n' +
        'Handled as stopped, as its results are incomplete: b.\n' +
        'Left as it is, as its project cannot be read: C:\\work\\elsewhere.'
    ]);
    // The name of the one handled as stopped runs again.
    runner = new SimulationRunner(store);
    await store.load('C:\\work\\P.kvproj');
    const again = await start('b');
    expect(again.cwd).toBe('C:\\work\\simulations\\P\\b');
  });

  it.each([
    { found: { recorded: [], removed: [], kept: [] }, text: null },
    {
      found: { recorded: ['a', 's\\X1'], removed: ['b', 'c'], kept: [] },
      text:
        'Kelvara closed while 4 simulations were running.\n' +
        'Recorded in their project, as their results are complete: a, s\\X1.\n' +
        'Handled as stopped, as their results are incomplete: b, c.'
    }
  ])('tells what it found in one box: $text', ({ found, text }) => {
    expect(leftRunsText(found)).toBe(text);
  });

  it('records a run once when its project is open, and tells nothing when none was left', async () => {
    const { notes } = await leftRuns();
    const reopened = new ProjectStore();
    await reopened.load('C:\\work\\P.kvproj');
    for (let start = 0; start < 2; start++)
      await new SimulationRunner(reopened).adopt([
        { pid: 300, cwd: FOLDER, note: notes[0]!, code: null, left: true }
      ]);
    await settle();
    expect(reopened.active.data.postprocessor).toHaveLength(1);
    expect(savedRuns()).toHaveLength(1);
    // The second start found it recorded already: nothing new to tell.
    expect(fake.messages).toHaveLength(1);
    fake.messages.length = 0;
    await new SimulationRunner(reopened).adopt([]);
    expect(fake.messages).toEqual([]);
  });
});

describe('the reason a run on this machine gives', () => {
  const RUN = '/home/ana/simulations/P/a';
  let ends: RunEnd[];
  beforeEach(async () => {
    fake = new FakeHost(['/home/ana']);
    setHost(fake);
    store = new ProjectStore();
    await store.saveAs('/home/ana/P.kvproj');
    ends = [];
    runner = new SimulationRunner(store, (end) => ends.push(end));
  });

  it.each([
    {
      how: 'its folder is there already',
      set: () => fake.writeFile('/home/ana/simulations/P/a/old.txt', 'x'),
      reason: `its folder ${RUN} already exists`,
      line: 'Simulation a was not started: its folder already exists.'
    },
    {
      how: 'its folder cannot be made',
      set: () => (fake.failWhen = (op: string, path: string) => op === 'mkdir' && path.endsWith('\\P')),
      reason: `creating the folder ${RUN} failed: mkdir failed: /home/ana\\simulations\\P`,
      line: 'Simulation a failed to start, please re-evaluate your input parameters.'
    },
    {
      how: 'quordat cannot be written',
      set: () =>
        (fake.failWhen = (op: string, path: string) => op === 'writeTextFile' && path.endsWith('quordat')),
      reason: `writing ${RUN}/quordat failed: writeTextFile failed: /home/ana\\simulations\\P\\a\\quordat`,
      line: 'Simulation a failed to start, please re-evaluate your input parameters.'
    }
  ])('names its folder with "/" when $how, and logs as before', async ({ set, reason, line }) => {
    set();
    await runner.run('a', tree);
    await runner.settled();
    expect(ends).toEqual([{ simulationPath: 'a', outcome: 'unstarted', reason }]);
    expect(fake.logs).toEqual([{ message: line, level: 'error' }]);
  });
});
