// Waiting for the page's first frame to be on the screen, for work that the first frame does
// not need (the 3D view's chunk and its WebGL set-up): started sooner, it would hold up the
// frames that bring the page itself to the window.

/** What the wait needs of the web view; the page's own by default. */
export interface FrameClock {
  /** Calls back once the document has had its first contentful paint (at once if it has). */
  onFirstPaint(done: () => void): () => void;
  requestFrame(work: () => void): number;
  cancelFrame(id: number): void;
  later(work: () => void): ReturnType<typeof setTimeout>;
  cancelLater(id: ReturnType<typeof setTimeout>): void;
}

function painted(): boolean {
  return performance.getEntriesByName('first-contentful-paint').length > 0;
}

const pageClock: FrameClock = {
  onFirstPaint(done) {
    const supported =
      typeof PerformanceObserver !== 'undefined' &&
      (PerformanceObserver.supportedEntryTypes ?? []).includes('paint');
    // Where the web view does not report paints, the next frame stands in for the first one.
    if (!supported || painted()) {
      queueMicrotask(done);
      return () => undefined;
    }
    const observer = new PerformanceObserver((list) => {
      if (list.getEntriesByName('first-contentful-paint').length === 0) return;
      observer.disconnect();
      done();
    });
    observer.observe({ type: 'paint', buffered: true });
    return () => observer.disconnect();
  },
  requestFrame: (work) => requestAnimationFrame(work),
  cancelFrame: (id) => cancelAnimationFrame(id),
  later: (work) => setTimeout(work, 0),
  cancelLater: (id) => clearTimeout(id)
};

/**
 * Runs `work` once the page's first contentful paint has been reported and two frames have
 * begun since, by which that frame has reached the window, and the tasks of that moment have
 * run. Gives a function that cancels the wait.
 */
export function afterFirstPaint(work: () => void, clock: FrameClock = pageClock): () => void {
  let cancelled = false;
  let frame: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const stopWatching = clock.onFirstPaint(() => {
    if (cancelled) return;
    frame = clock.requestFrame(() => {
      frame = clock.requestFrame(() => {
        frame = null;
        timer = clock.later(() => {
          timer = null;
          if (!cancelled) work();
        });
      });
    });
  });
  return () => {
    cancelled = true;
    stopWatching();
    if (frame !== null) clock.cancelFrame(frame);
    if (timer !== null) clock.cancelLater(timer);
  };
}
