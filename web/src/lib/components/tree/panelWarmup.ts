// The web view sets up the layers of a large scrolled panel slowly the first time in a program
// (a third of a second and more under software GL), and without this that first time would be
// the first opening of groups that makes the properties panel scroll. Once the page is on the
// screen with the 3D view under it, a stand-in of the panel, of its size and look, with rows
// taller than it, is drawn once right behind the panel, covered by it, and taken away two
// frames later.

/** What the warm-up needs of the web view; the page's own by default. */
export interface WarmupFrames<E extends WarmupElement<E>> {
  requestFrame(work: () => void): number;
  cancelFrame(id: number): void;
  /** A fresh, detached element to draw the stand-in with. */
  create(): E;
}

/** The parts of an element that the warm-up uses. */
export interface WarmupElement<E> {
  className: string;
  readonly style: { cssText: string };
  setAttribute(name: string, value: string): void;
  append(child: E): void;
  remove(): void;
}

/** The parts of the panel that the warm-up reads. */
export interface WarmupPanel<E> {
  readonly className: string;
  getBoundingClientRect(): { left: number; top: number; width: number; height: number };
  readonly parentElement: { append(child: E): void } | null;
}

const pageFrames: WarmupFrames<HTMLDivElement> = {
  requestFrame: (work) => requestAnimationFrame(work),
  cancelFrame: (id) => cancelAnimationFrame(id),
  create: () => document.createElement('div')
};

/**
 * A warm-up that runs once: two frames after a call (past the frame that the caller waited
 * for), a panel with a size gets its stand-in for two frames; a panel that has no size then
 * (closed) gets none and leaves the warm-up for a later call. Each call gives a function that
 * ends its wait, or takes its stand-in away at once.
 */
export function panelWarmup<E extends WarmupElement<E>>(frames: WarmupFrames<E>) {
  let done = false;
  // `track` is told of each frame asked for, so that it can be cancelled, and of none once run.
  const afterTwoFrames = (work: () => void, track: (id: number | null) => void) => {
    track(
      frames.requestFrame(() => {
        track(
          frames.requestFrame(() => {
            track(null);
            work();
          })
        );
      })
    );
  };
  return (panel: WarmupPanel<E>): (() => void) => {
    let frame: number | null = null;
    let standIn: E | null = null;
    const track = (id: number | null) => (frame = id);
    if (!done) {
      afterTwoFrames(() => {
        const box = panel.getBoundingClientRect();
        const parent = panel.parentElement;
        if (done || !parent || box.width < 1 || box.height < 1) return;
        done = true;
        const shown = frames.create();
        standIn = shown;
        shown.className = panel.className;
        shown.setAttribute('aria-hidden', 'true');
        shown.setAttribute('inert', '');
        // In the panel's stacking context, under it: drawn by the web view, seen by no one.
        shown.style.cssText =
          `position: fixed; left: ${box.left}px; top: ${box.top}px; width: ${box.width}px; ` +
          `height: ${box.height}px; margin: 0; z-index: -1; pointer-events: none;`;
        const rows = frames.create();
        rows.style.cssText = `height: ${Math.ceil(box.height) * 10}px;`;
        shown.append(rows);
        parent.append(shown);
        afterTwoFrames(() => {
          shown.remove();
          standIn = null;
        }, track);
      }, track);
    }
    return () => {
      if (frame !== null) frames.cancelFrame(frame);
      frame = null;
      standIn?.remove();
      standIn = null;
    };
  };
}

/** The program's one warm-up of the properties panel. */
export const warmPanel = panelWarmup(pageFrames);
