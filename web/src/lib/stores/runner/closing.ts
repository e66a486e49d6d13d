// The runs in hand when the main window is to close: what the user is asked, and stopping them
// so that each ends as a stopped run (its log line, its folder handled) before the window goes.

export interface SingleRuns {
  readonly busy: boolean;
  stop(): void;
  settled(): Promise<void>;
}

export interface BatchRuns {
  readonly going: number;
  readonly queued: number;
  stopAndSettle(): Promise<void>;
}

export interface RunsInHand {
  /** Set for a batch, with its runs going and queued. */
  batch: { going: number; queued: number } | null;
}

export const STOP_AND_CLOSE = 'Stop and close';

/** What is running now; null when nothing is. */
export function runsInHand(single: SingleRuns, batch: BatchRuns): RunsInHand | null {
  if (batch.going > 0 || batch.queued > 0) return { batch: { going: batch.going, queued: batch.queued } };
  return single.busy ? { batch: null } : null;
}

function count(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}

/** The question asked before closing the window on runs in hand. */
export function closingQuestion(inHand: RunsInHand): string {
  if (inHand.batch === null) return 'A simulation is running. Stop it and close?';
  const { going, queued } = inHand.batch;
  return (
    `A batch of simulations is running (${count(going, 'run', 'runs')} going, ` +
    `${count(queued, 'run', 'runs')} queued). Stop it and close?`
  );
}

/** Stops every run in hand; resolves once each one's end is handled. */
export async function stopRuns(single: SingleRuns, batch: BatchRuns): Promise<void> {
  single.stop();
  await Promise.all([single.settled(), batch.stopAndSettle()]);
}
