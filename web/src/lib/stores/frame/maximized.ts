// Whether a window is maximised, for its frame's maximise button: asked once, then told by the
// shell at each change, so that moving or resizing the window costs the page nothing.
import type { Unlisten } from '$lib/host';

export interface MaximizedSource {
  isMaximized(): Promise<boolean>;
  onMaximizedChanged(handler: (maximized: boolean) => void): Promise<Unlisten>;
}

/**
 * Calls `show` with the window's state as it is now and at every change, until the returned
 * function is called. A window that cannot answer is left shown as it is.
 */
export function followMaximized(source: MaximizedSource, show: (maximized: boolean) => void): () => void {
  let ended = false;
  let told = false;
  let stop: Unlisten | null = null;
  const ignore = () => undefined;
  source
    .onMaximizedChanged((maximized) => {
      told = true;
      if (!ended) show(maximized);
    })
    .then((unlisten) => {
      if (ended) return unlisten();
      stop = unlisten;
      // Asked once listening, so that no change falls between the answer and the first event; a
      // change told before the answer came is newer than it.
      source.isMaximized().then((maximized) => {
        if (!ended && !told) show(maximized);
      }, ignore);
    }, ignore);
  return () => {
    ended = true;
    stop?.();
  };
}
