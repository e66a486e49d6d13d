// A chart's drawing waits for the web view's next frame, and only the latest of the contents
// handed over until then is drawn: a view that a later reply replaces before it could have been
// seen (the emptied views of a load, the metadata's redraw, a view at a position the cursor has
// left) costs no drawing of its own.
import type { FrameSource } from '$lib/scene/framePump';

const pageFrames: FrameSource = {
  request: (work) => requestAnimationFrame(work),
  cancel: (id) => cancelAnimationFrame(id)
};

export class LatestInFrame<T> {
  #apply: (value: T) => void;
  #frames: FrameSource;
  #latest: { value: T } | null = null;
  #frame: number | null = null;

  constructor(apply: (value: T) => void, frames: FrameSource = pageFrames) {
    this.#apply = apply;
    this.#frames = frames;
  }

  /** Draws `value` in the next frame, in place of anything handed over before it. */
  put(value: T): void {
    this.#latest = { value };
    this.#frame ??= this.#frames.request(() => {
      this.#frame = null;
      this.flush();
    });
  }

  /** Whether something waits to be drawn. */
  get waiting(): boolean {
    return this.#latest !== null;
  }

  /** Draws what waits now, if anything. */
  flush(): void {
    const latest = this.#latest;
    this.#latest = null;
    if (latest) this.#apply(latest.value);
  }

  /** Drops what waits. */
  cancel(): void {
    this.#latest = null;
    if (this.#frame !== null) this.#frames.cancel(this.#frame);
    this.#frame = null;
  }
}
