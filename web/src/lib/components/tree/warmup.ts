// Makes the rows of closed groups ahead of time, one group per idle moment of the page, so
// that the first opening of a group only shows rows that already exist. Groups queue
// themselves as their parent's rows are made, so a tree warms from the top down.

type Idle = (work: () => void) => void;

export interface WarmupQueue {
  /** Queues a group's warm-up; the returned function takes it off the queue again. */
  add(warm: () => void): () => void;
  /** How many groups wait. */
  readonly waiting: number;
}

const onIdle: Idle = (work) => {
  const idle = (
    globalThis as { requestIdleCallback?: (cb: () => void, options?: { timeout: number }) => number }
  ).requestIdleCallback;
  if (idle) idle(work, { timeout: 200 });
  else setTimeout(work, 0);
};

export function warmupQueue(idle: Idle = onIdle): WarmupQueue {
  const queue: (() => void)[] = [];
  let scheduled = false;
  const step = () => {
    scheduled = false;
    const warm = queue.shift();
    warm?.();
    schedule();
  };
  const schedule = () => {
    if (scheduled || queue.length === 0) return;
    scheduled = true;
    idle(step);
  };
  return {
    add(warm) {
      queue.push(warm);
      schedule();
      return () => {
        const at = queue.indexOf(warm);
        if (at >= 0) queue.splice(at, 1);
      };
    },
    get waiting() {
      return queue.length;
    }
  };
}

export const treeWarmup = warmupQueue();
