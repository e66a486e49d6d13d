// Long commands in flight: an export or an import runs for seconds to minutes on the native
// side while the window goes on painting, and the title bar shows that it works meanwhile.

/** What the native side is busy with, newest first; empty when it is idle. */
export type BusyWork = 'export' | 'import';

type Listener = (work: readonly BusyWork[]) => void;

let current: readonly BusyWork[] = [];
const listeners = new Set<Listener>();

function publish(next: readonly BusyWork[]): void {
  current = next;
  for (const listener of listeners) listener(current);
}

/** The long commands in flight, as a store (Svelte's subscribe contract). */
export const busyWork = {
  subscribe(listener: Listener): () => void {
    listeners.add(listener);
    listener(current);
    return () => listeners.delete(listener);
  }
};

/** Counts `work` as in flight until `promise` settles, either way; returns the promise. */
export function trackBusy<T>(work: BusyWork, promise: Promise<T>): Promise<T> {
  publish([work, ...current]);
  const done = () => {
    const at = current.indexOf(work);
    if (at >= 0) publish([...current.slice(0, at), ...current.slice(at + 1)]);
  };
  promise.then(done, done);
  return promise;
}
