// The runs of a batch still waiting for their turn, kept for this window's session in session
// storage: the queue lives only in the page, so when the web process under the page ends the
// runs in it are not started, and the page loaded again tells the user which ones they were.
// A program started afresh has an empty session.

export const QUEUED_RUNS_KEY = 'queuedRuns';
// Marks the value as ours, so that anything else under the key is left alone.
const FORMAT = 'kelvara queued runs 1';

type Session = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

/** Keeps the simulation paths of the runs queued now; none removes the record. */
export function keepQueuedRuns(session: Session | undefined, paths: readonly string[]): void {
  if (!session) return;
  try {
    if (paths.length === 0) session.removeItem(QUEUED_RUNS_KEY);
    else session.setItem(QUEUED_RUNS_KEY, JSON.stringify({ format: FORMAT, paths }));
  } catch (error) {
    // Only what is told after a crash depends on it: the batch runs on.
    console.error('Keeping the queued runs for the session:', error);
  }
}

/**
 * The runs that were queued when the page before this one ended, removed from the session so
 * that they are told once; none when the record is missing or is not one the page wrote.
 */
export function takeQueuedRuns(session: Session | undefined): string[] {
  if (!session) return [];
  let text: string | null;
  try {
    text = session.getItem(QUEUED_RUNS_KEY);
  } catch (error) {
    console.error('Reading the queued runs of the session:', error);
    return [];
  }
  if (text === null) return [];
  let stored: unknown;
  try {
    stored = JSON.parse(text);
  } catch {
    return [];
  }
  if (typeof stored !== 'object' || stored === null) return [];
  const { format, paths } = stored as Record<string, unknown>;
  if (format !== FORMAT || !Array.isArray(paths) || !paths.every((p) => typeof p === 'string')) return [];
  keepQueuedRuns(session, []);
  return paths as string[];
}

/** The log line of a run that was queued when its page ended. */
export function unstartedRunText(path: string): string {
  return `Simulation ${path} was not started: the page was loaded again while the run waited for its turn.`;
}
