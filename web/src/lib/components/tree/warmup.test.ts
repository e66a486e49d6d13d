import { describe, expect, it } from 'vitest';
import { warmupQueue } from './warmup';

/** An idle source the test runs by hand: each call of `next` is one idle moment. */
function manualIdle() {
  const pending: (() => void)[] = [];
  return {
    idle: (work: () => void) => void pending.push(work),
    next: () => pending.shift()?.(),
    get scheduled() {
      return pending.length;
    }
  };
}

describe('warmupQueue', () => {
  it('warms one group per idle moment, in the order they were queued, including groups queued on the way', () => {
    const source = manualIdle();
    const queue = warmupQueue(source.idle);
    const warmed: string[] = [];
    queue.add(() => {
      warmed.push('Probe');
      // Opening a group makes its rows, whose subgroups queue themselves.
      queue.add(() => warmed.push('Probe/Transmitter'));
    });
    queue.add(() => warmed.push('Specimen'));
    expect(source.scheduled).toBe(1);
    source.next();
    expect(warmed).toEqual(['Probe']);
    source.next();
    source.next();
    expect(warmed).toEqual(['Probe', 'Specimen', 'Probe/Transmitter']);
    expect(queue.waiting).toBe(0);
    expect(source.scheduled).toBe(0);
  });

  it('leaves out a group taken off the queue, as when its row goes before it was warmed', () => {
    const source = manualIdle();
    const queue = warmupQueue(source.idle);
    const warmed: string[] = [];
    const remove = queue.add(() => warmed.push('Defect'));
    queue.add(() => warmed.push('Scan'));
    remove();
    source.next();
    expect(warmed).toEqual(['Scan']);
    expect(queue.waiting).toBe(0);
  });
});
