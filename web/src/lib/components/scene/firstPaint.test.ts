import { describe, expect, it } from 'vitest';
import { afterFirstPaint, type FrameClock } from './firstPaint';

// A clock that the test moves by hand: the paint, each frame and each later task.
function manualClock() {
  const paints: (() => void)[] = [];
  const frames = new Map<number, () => void>();
  const tasks = new Map<number, () => void>();
  let next = 1;
  let watching = 0;
  const clock: FrameClock = {
    onFirstPaint(done) {
      paints.push(done);
      watching++;
      return () => watching--;
    },
    requestFrame(work) {
      frames.set(next, work);
      return next++;
    },
    cancelFrame: (id) => void frames.delete(id),
    later(work) {
      tasks.set(next, work);
      return next++ as unknown as ReturnType<typeof setTimeout>;
    },
    cancelLater: (id) => void tasks.delete(id as unknown as number)
  };
  const runAll = (queue: Map<number, () => void>) => {
    const due = [...queue.values()];
    queue.clear();
    due.forEach((work) => work());
  };
  return {
    clock,
    paint: () => paints.splice(0).forEach((done) => done()),
    frame: () => runAll(frames),
    task: () => runAll(tasks),
    pending: () => frames.size + tasks.size,
    watching: () => watching
  };
}

describe('afterFirstPaint', () => {
  it('runs the work after the first paint, two frames and the tasks of that moment, once', () => {
    const c = manualClock();
    const log: string[] = [];
    afterFirstPaint(() => log.push('work'), c.clock);
    const steps: [string, () => void][] = [
      ['frame before the paint', c.frame],
      ['task before the paint', c.task],
      ['paint', c.paint],
      ['first frame', c.frame],
      ['task between the frames', c.task],
      ['second frame', c.frame]
    ];
    for (const [name, step] of steps) {
      step();
      expect(log, name).toEqual([]);
    }
    c.task();
    expect(log).toEqual(['work']);
    c.frame();
    c.task();
    expect(log).toEqual(['work']);
    expect(c.pending()).toBe(0);
  });

  it.each([
    ['before the paint', 0],
    ['after the paint', 1],
    ['after the first frame', 2],
    ['after the second frame', 3]
  ])('never runs the work when cancelled %s, and leaves nothing waiting', (_name, stepsBefore) => {
    const c = manualClock();
    let ran = false;
    const cancel = afterFirstPaint(() => (ran = true), c.clock);
    [c.paint, c.frame, c.frame].slice(0, stepsBefore).forEach((step) => step());
    cancel();
    expect(c.watching()).toBe(0);
    expect(c.pending()).toBe(0);
    c.paint();
    c.frame();
    c.frame();
    c.task();
    expect(ran).toBe(false);
  });
});
