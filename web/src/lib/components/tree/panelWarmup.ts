// The web view sets up the layers of a large scrolled panel slowly the first time in a program
// (a third of a second and more under software GL), and without this that first time would be
// the first opening of groups that makes the properties panel scroll. Once the page is on the
// screen, a stand-in of the panel, of its size and look, with rows taller than it, is drawn
// once right behind the panel, covered by it, and taken away two frames later.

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
 * A warm-up that runs once: the first call for a panel with a size draws the stand-in; later
 * calls, and calls for a panel that has no size (closed), draw nothing. Each call gives a
 * function that takes a stand-in still shown away at once.
 */
export function panelWarmup<E extends WarmupElement<E>>(frames: WarmupFrames<E>) {
  let done = false;
  return (panel: WarmupPanel<E>): (() => void) => {
    const box = panel.getBoundingClientRect();
    const parent = panel.parentElement;
    if (done || !parent || box.width < 1 || box.height < 1) return () => undefined;
    done = true;
    const standIn = frames.create();
    standIn.className = panel.className;
    standIn.setAttribute('aria-hidden', 'true');
    standIn.setAttribute('inert', '');
    // In the panel's stacking context, under it: drawn by the web view, seen by no one.
    standIn.style.cssText =
      `position: fixed; left: ${box.left}px; top: ${box.top}px; width: ${box.width}px; ` +
      `height: ${box.height}px; margin: 0; z-index: -1; pointer-events: none;`;
    const rows = frames.create();
    rows.style.cssText = `height: ${Math.ceil(box.height) * 10}px;`;
    standIn.append(rows);
    parent.append(standIn);
    let frame: number | null = frames.requestFrame(() => {
      frame = frames.requestFrame(() => {
        frame = null;
        standIn.remove();
      });
    });
    return () => {
      if (frame === null) return;
      frames.cancelFrame(frame);
      frame = null;
      standIn.remove();
    };
  };
}

/** The program's one warm-up of the properties panel. */
export const warmPanel = panelWarmup(pageFrames);
