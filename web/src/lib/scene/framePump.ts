// When the 3D view asks the web view for a frame: only once something asked to be drawn (an edit,
// a camera move, a resize), one frame for any number of asks in between, and none at all while
// the view is hidden. A frame that is always asked for keeps the web process busy for nothing.

/** The web view's frame clock; the page's own by default. */
export interface FrameSource {
  request(work: (time: number) => void): number;
  cancel(id: number): void;
}

const pageFrames: FrameSource = {
  request: (work) => requestAnimationFrame(work),
  cancel: (id) => cancelAnimationFrame(id)
};

export class FramePump {
  #draw: (time: number) => void;
  #more: () => boolean;
  #source: FrameSource;
  #pending: number | null = null;
  #paused = false;
  #stopped = false;

  /**
   * `draw` runs one frame; `more` says after it whether something in the scene wants the next
   * frame too (a running animation).
   */
  constructor(
    draw: (time: number) => void,
    more: () => boolean = () => false,
    source: FrameSource = pageFrames
  ) {
    this.#draw = draw;
    this.#more = more;
    this.#source = source;
  }

  /** Asks for one frame; asks made before it comes are drawn by it. */
  request(): void {
    if (this.#paused || this.#stopped || this.#pending !== null) return;
    this.#pending = this.#source.request(this.#frame);
  }

  /** No frame until `resume`: what changes meanwhile is drawn by the frame that `resume` asks. */
  pause(): void {
    if (this.#paused) return;
    this.#paused = true;
    this.#cancel();
  }

  /** Frames again; one is drawn at once, with everything that changed while paused. */
  resume(): void {
    if (!this.#paused) return;
    this.#paused = false;
    this.request();
  }

  /** No frame ever again. */
  stop(): void {
    this.#stopped = true;
    this.#cancel();
  }

  get paused(): boolean {
    return this.#paused;
  }

  #cancel(): void {
    if (this.#pending === null) return;
    this.#source.cancel(this.#pending);
    this.#pending = null;
  }

  #frame = (time: number): void => {
    this.#pending = null;
    if (this.#paused || this.#stopped) return;
    this.#draw(time);
    if (this.#more()) this.request();
  };
}
