import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, settle } from '$tests/support/fakeHost';
import { FrameHost } from '$tests/support/frameHost';
import { setHost } from '$lib/host';
import { ProjectStore } from '$lib/stores/project';
import { ParametricRunner, SimulationRunner } from '$lib/stores/runner';
import { nameListed, simulationFolder } from '$lib/model/project';
import { NumberParameter } from '$lib/model/tree';
import {
  NameCheck,
  ProcessesEdit,
  StartSubmit,
  followsNameRule,
  processCount,
  startBatch
} from './simulate.svelte';

describe('simulation names', () => {
  it.each([
    ['run_01-a', true],
    ['A', true],
    ['', false],
    ['run 01', false],
    ['run.01', false],
    ['..', false],
    ['rün', false],
    ['a/b', false],
    ['a\\b', false],
    ['a\n', false]
  ])('%j follows the name rule: %s', (name, ok) => {
    expect(followsNameRule(name)).toBe(ok);
  });
});

describe('process count', () => {
  it.each([
    ['1', 1],
    ['16', 16],
    [' 4 ', 4],
    ['0', null],
    ['17', null],
    ['2.5', null],
    ['-3', null],
    ['', null],
    ['two', null],
    ['1e1', null]
  ])('%j hands on %j', (text, count) => {
    expect(processCount(text)).toBe(count);
  });
});

describe('typing in the processes field', () => {
  // Each step: the field's text after a keystroke, then the count stored and whether it is refused.
  it.each([
    { typed: ['1', '17'], stored: [1, 2], refused: [false, true] },
    { typed: ['2', '2.', '2.5'], stored: [2, 2, 2], refused: [false, true, true] },
    { typed: ['a', 'ab', 'abc'], stored: [2, 2, 2], refused: [true, true, true] },
    { typed: ['', '8'], stored: [2, 8], refused: [false, false] },
    { typed: ['0'], stored: [2], refused: [true] },
    { typed: ['1', '16'], stored: [1, 16], refused: [false, false] }
  ])('from 2, $typed stores $stored', ({ typed, stored, refused }) => {
    const edit = new ProcessesEdit();
    let count = 2;
    const seen = typed.map((text) => {
      count = edit.type(text, count) ?? count;
      expect(edit.text(count)).toBe(text);
      return [count, edit.refused];
    });
    expect(seen).toEqual(stored.map((c, i) => [c, refused[i]]));
    edit.leave();
    expect([edit.text(count), edit.refused]).toEqual([String(stored.at(-1)), false]);
  });

  it('stores nothing over a stored count that is no count, and starts each edit afresh', () => {
    const edit = new ProcessesEdit();
    expect(edit.type('x', null)).toBeNull();
    expect(edit.text(0)).toBe('x');
    edit.leave();
    expect(edit.text(0)).toBe('0');
    expect(edit.type('5', 3)).toBe(5);
    edit.leave();
    // The count from before this edit is 5 now.
    expect(edit.type('50', 5)).toBe(5);
  });
});

describe('name check', () => {
  let fake: FakeHost;
  const folder = (name: string) => simulationFolder('/w/P.kvproj', 'P', name);
  beforeEach(() => {
    fake = new FakeHost(['/w/simulations/P/taken']);
    setHost(fake);
  });
  afterEach(() => setHost(null));

  it('asks for the run folder in the project folder and follows each edit', async () => {
    const check = new NameCheck(folder);
    await check.check('taken');
    expect(check.taken).toBe(true);
    expect(fake.calls.at(-1)).toEqual(['exists', '/w\\simulations\\P\\taken']);
    await check.check('free');
    expect(check.taken).toBe(false);
  });

  it('drops an answer that arrives for an earlier text', async () => {
    const check = new NameCheck(folder);
    const exists = fake.fs.exists;
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    fake.fs.exists = async (path: string) => {
      if (path.endsWith('taken')) await held;
      return exists(path);
    };
    const slow = check.check('taken');
    await check.check('free');
    release();
    await slow;
    expect(check.taken).toBe(false);
  });

  it('keeps its answer for an empty name and when a query fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const check = new NameCheck(folder);
    await check.check('taken');
    await check.check('');
    expect(check.taken).toBe(true);
    fake.failWhen = (op) => op === 'exists';
    await check.check('free');
    await settle();
    expect(check.taken).toBe(true);
  });

  it('counts a name the project lists as taken, even when its folder was removed by hand', async () => {
    const entries = [
      { group: '', name: 'single', dir: 'simulations\\P\\single' },
      { group: 'batch', name: 'X5', dir: 'simulations\\P\\batch\\X5' }
    ];
    const check = new NameCheck(folder, (name) => nameListed(entries, name));
    for (const [name, taken] of [
      ['single', true],
      ['batch', true],
      ['X5', false],
      ['free', false],
      ['taken', true]
    ] as const) {
      await check.check(name);
      expect([name, check.taken]).toEqual([name, taken]);
    }
  });

  it('counts a name as taken once its folder has come into being', async () => {
    const check = new NameCheck(folder);
    await check.check('run_01');
    expect(check.taken).toBe(false);
    await fake.fs.mkdir('/w/simulations/P/run_01', { recursive: true });
    await check.check('run_01');
    expect(check.taken).toBe(true);
  });
});

describe('starting a batch', () => {
  let fake: FrameHost;
  let store: ProjectStore;
  beforeEach(async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    fake = new FrameHost(['C:\\work']);
    setHost(fake);
    store = new ProjectStore();
    await store.saveAs('C:\\work\\P.kvproj');
  });
  afterEach(() => {
    vi.restoreAllMocks();
    setHost(null);
  });

  /** Sweeps Defect:Position:X over `count` values 1, 2, ... */
  function sweep(count: number): void {
    Object.assign(store.active.data.tree!.findChildByPattern('Defect:Position:X') as NumberParameter, {
      value: 1,
      end: count,
      increment: 1
    });
  }

  it('shows a batch refused whole in the message box, and starts nothing', async () => {
    const batch = new ParametricRunner(store);
    sweep(51);
    await startBatch(batch, 'wide');
    expect(fake.messages).toEqual([
      'Simulation wide failed: Too many permutations to run: a batch runs at most 50'
    ]);
    expect(batch._totalIterations).toBe(0);
    expect(fake.spawns).toEqual([]);
  });

  it('shows nothing for a batch that is queued', async () => {
    const batch = new ParametricRunner(store);
    sweep(3);
    await startBatch(batch, 'fine');
    expect(fake.messages).toEqual([]);
    expect(batch._totalIterations).toBe(3);
    batch.stop();
  });
});

describe('submitting the start dialog', () => {
  let fake: FakeHost;
  let store: ProjectStore;
  let runner: SimulationRunner;
  let submit: StartSubmit;
  let closed: number;
  beforeEach(async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    fake = new FakeHost(['C:\\work']);
    setHost(fake);
    store = new ProjectStore();
    await store.saveAs('C:\\work\\P.kvproj');
    runner = new SimulationRunner(store);
    const check = new NameCheck((name) => simulationFolder(store.activePath!, store.active.name, name));
    submit = new StartSubmit({
      check,
      single: runner,
      batch: new ParametricRunner(store),
      project: () => store.active
    });
    closed = 0;
  });
  afterEach(() => {
    vi.restoreAllMocks();
    setHost(null);
  });

  const send = (name: string) =>
    submit.submit(
      name,
      () => name,
      () => closed++
    );

  it('twice within the name check starts one engine, which runs and can be stopped', async () => {
    const first = send('a');
    const second = send('a');
    expect(await Promise.all([first, second])).toEqual([true, false]);
    await settle();
    expect(fake.spawns).toHaveLength(1);
    expect(closed).toBe(1);
    fake.spawns[0].confirm();
    await settle();
    expect(fake.logs).toEqual([]);
    expect(runner.status).toBe('Running');
    runner.stop();
    await settle();
    expect(fake.spawns[0].killed).toBe(true);
    expect(runner.status).toBe('Stopped');
  });

  it('again once the first has started finds the name taken and starts nothing more', async () => {
    expect(await send('a')).toBe(true);
    await settle();
    expect(await send('a')).toBe(false);
    expect(fake.spawns).toHaveLength(1);
    expect(closed).toBe(1);
  });

  it('with a name that changed during the check starts nothing', async () => {
    expect(
      await submit.submit(
        'a',
        () => 'ab',
        () => closed++
      )
    ).toBe(false);
    await settle();
    expect([fake.spawns.length, closed, submit.busy]).toEqual([0, 0, false]);
  });
});
