import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, settle } from '../../../../tests/support/fakeHost';
import { FrameHost } from '../../../../tests/support/frameHost';
import { setHost } from '../../host';
import { ProjectStore } from '../../state/project';
import { ParametricRunner, TOO_MANY_PERMUTATIONS } from '../../state/runner';
import { NumberParameter } from '../../state/tree';
import { NameCheck, followsNameRule, processCount, runFolder, startBatch } from './simulate.svelte';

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

describe('name check', () => {
  let fake: FakeHost;
  const folder = (name: string) => runFolder('/w/P.kvproj', 'P', name);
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
    expect(fake.messages).toEqual([`Simulation wide failed: ${TOO_MANY_PERMUTATIONS}`]);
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
