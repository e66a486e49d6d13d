import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, settle } from '../../../../tests/support/fakeHost';
import { setHost } from '../../host';
import { NameCheck, followsNameRule, processCount, runFolder } from './simulate.svelte';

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
