import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, settle } from '$tests/support/fakeHost';
import { setHost } from '$lib/host';
import { PROGRESS_TAIL_BYTES, ProgressWatcher } from './progressWatcher.svelte';

describe('the progress watcher', () => {
  let fake: FakeHost;
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'setTimeout', 'clearTimeout'] });
    fake = new FakeHost(['C:\\run']);
    setHost(fake);
  });
  afterEach(() => {
    vi.useRealTimers();
    setHost(null);
  });

  async function tick(): Promise<void> {
    vi.advanceTimersByTime(100);
    await settle();
  }

  it('polls every 100 ms, keeps the last usable value, stays within 0 and 1', async () => {
    const watcher = new ProgressWatcher();
    watcher.watch('C:\\run');
    expect(watcher.progress).toBe(0);
    await tick();
    expect(watcher.progress).toBe(0);
    const steps: [string, number][] = [
      ['x 25 100\r\n', 0.25],
      ['x 25 100\r\nx 50 1', 0.25],
      ['x 25 100\r\na b c\r\n', 0.25],
      ['x 1 0\r\n', 0.25],
      ['x 60 100\r\n', 0.6],
      ['x -1 100\r\n', 0],
      ['x 150 100\r\n', 1]
    ];
    for (const [text, progress] of steps) {
      fake.writeFile('C:\\run\\quorcontrol', text);
      await tick();
      expect(watcher.progress, text).toBe(progress);
    }
    expect(fake.calls.filter(([op]) => op === 'readTextFile')).toHaveLength(steps.length + 1);
    expect(fake.calls[0]).toEqual(['readTextFile', 'C:\\run\\quorcontrol']);
  });

  it('after stop is exactly 1, even when a read was pending, and polls no more', async () => {
    const watcher = new ProgressWatcher();
    let answer!: (text: string) => void;
    fake.fs.readTextFile = () => new Promise<string>((resolve) => (answer = resolve));
    watcher.watch('C:\\run');
    vi.advanceTimersByTime(100);
    watcher.stop();
    expect(watcher.progress).toBe(1);
    answer('x 25 100\r\n');
    await settle();
    expect(watcher.progress).toBe(1);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('a new watch starts again from 0 and drops reads of the earlier one', async () => {
    const watcher = new ProgressWatcher();
    fake.writeFile('C:\\run\\quorcontrol', 'x 1 2\r\n');
    watcher.watch('C:\\run');
    await tick();
    expect(watcher.progress).toBe(0.5);
    watcher.watch('C:\\other');
    expect(watcher.progress).toBe(0);
    await tick();
    expect(watcher.progress).toBe(0);
    expect(vi.getTimerCount()).toBe(1);
    watcher.stop();
  });

  it('starts no read while one is on its way, and reads on once it is back', async () => {
    const watcher = new ProgressWatcher();
    const answers: ((text: string) => void)[] = [];
    fake.fs.readTextFile = () => new Promise<string>((resolve) => answers.push(resolve));
    watcher.watch('C:\\run');
    for (let i = 0; i < 20; i++) await tick();
    expect(answers).toHaveLength(1);
    answers[0]('x 30 60\r\n');
    await settle();
    expect(watcher.progress).toBe(0.5);
    await tick();
    expect(answers).toHaveLength(2);
    // A failed read frees the way as well.
    fake.fs.readTextFile = () => Promise.reject(new Error('gone'));
    answers[1]('x 1 4\r\n');
    await tick();
    await tick();
    expect(watcher.progress).toBe(0.25);
    fake.fs.readTextFile = () => Promise.resolve('x 3 4\r\n');
    await tick();
    expect(watcher.progress).toBe(0.75);
    watcher.stop();
  });

  it('asks only for the end of the file, which is enough for a file of any length', async () => {
    const watcher = new ProgressWatcher();
    const lines = Array.from({ length: 20000 }, (_, i) => `step ${i} 40000\r\n`).join('');
    const cases: [string, number][] = [
      [lines, 19999 / 40000],
      [lines + 'step 39999 40', 19999 / 40000],
      [lines + 'x 40000 40000\r\n', 1]
    ];
    const asked: (number | undefined)[] = [];
    const read = fake.fs.readTextFile;
    fake.fs.readTextFile = (path: string, options?: { tail?: number }) => {
      asked.push(options?.tail);
      return read(path, options);
    };
    watcher.watch('C:\\run');
    for (const [text, progress] of cases) {
      fake.writeFile('C:\\run\\quorcontrol', text);
      await tick();
      expect(watcher.progress).toBe(progress);
    }
    expect(asked).toEqual(cases.map(() => PROGRESS_TAIL_BYTES));
    expect(PROGRESS_TAIL_BYTES).toBeLessThan(lines.length / 10);
    watcher.stop();
  });
});
