// What the native side answered about the loaded result, and the calls that fetch it.
import {
  loadedResultsFront,
  loadedResultsMetadata,
  loadedResultsSide,
  loadedResultsSignal,
  loadedResultsTop,
  resultsLoad,
  type ResultsMetadata,
  type TopPoint,
  type ViewPoint
} from '$lib/host/commands';

export interface SignalPoint {
  x: number;
  y: number;
}

/**
 * The record's defect before the first load: a shape of its own, not the eight kinds of a reply,
 * which replaces it. "Simulation Output" shows it as it stands.
 */
export interface StartDefect {
  position: { x: number; y: number };
  depth: number;
  diameter: number;
}

/** What the store holds: a reply, the start record, or nothing (`{}`) while a load runs. */
export type StoredMetadata = Partial<Omit<ResultsMetadata, 'defect'>> & {
  defect?: ResultsMetadata['defect'] | StartDefect;
};

/** The metadata shown before the first load: the record with every number 0 and the start defect. */
export function startMetadata(): StoredMetadata {
  return {
    wavespeeds: { compressional: 0, shear: 0 },
    coordinates: { x: { start: 0, end: 0, increment: 0 }, y: { start: 0, end: 0, increment: 0 } },
    probe: {
      frequency: 0,
      bandwidth: 0,
      couplant: 0,
      waveProperties: null,
      immersionProperties: null,
      trueAngle: null,
      focalDistance: null
    },
    defect: { position: { x: 0, y: 0 }, depth: 0, diameter: 0 },
    calibration: { diameter: 0, depth: 0 },
    frequencies: 0,
    timegate: { start: 0, end: 0, increment: 0 },
    accuracy: 0,
    maxOutput: 0,
    samples: 0,
    amplitude: 0
  };
}

type ViewKind = 'metadata' | 'top' | 'signal' | 'side' | 'front';

export class LoadedResults {
  metadata = $state.raw<StoredMetadata>(startMetadata());
  signal = $state.raw<SignalPoint[]>([]);
  top = $state.raw<TopPoint[]>([]);
  side = $state.raw<ViewPoint[]>([]);
  front = $state.raw<ViewPoint[]>([]);
  /**
   * The downsampling factor the views were loaded with: their sample indices count in it, whatever
   * the downsampling controls say since.
   */
  downsample = $state(1);
  /**
   * Whether the native side holds the run these views came from. False until a load of this
   * page's life has read one: after the page was loaded again the native side may still hold
   * an earlier page's run, which is not to be drawn against this page's empty record.
   */
  holdsRun = $state(false);

  // The latest request of each kind: a reply to an older one is dropped, so that a plot always
  // shows what the cursor points at now.
  #latest: Record<ViewKind, number> = { metadata: 0, top: 0, signal: 0, side: 0, front: 0 };

  async load(path: string, downsample: number): Promise<null> {
    this.metadata = {};
    this.signal = [];
    this.top = [];
    this.side = [];
    this.front = [];
    this.downsample = downsample;
    this.holdsRun = false;
    // Replies to requests sent before this load belong to the previous result.
    for (const kind of Object.keys(this.#latest) as ViewKind[]) this.#latest[kind]++;
    const reply = await resultsLoad(path, downsample);
    this.holdsRun = true;
    return reply;
  }

  async loadMetadata(): Promise<void> {
    const reply = await this.#fetch('metadata', loadedResultsMetadata());
    if (reply) this.metadata = reply.value;
  }

  async loadTop(): Promise<void> {
    const reply = await this.#fetch('top', loadedResultsTop());
    if (reply) this.top = reply.value;
  }

  async loadSignal(x: number, y: number): Promise<void> {
    const reply = await this.#fetch('signal', loadedResultsSignal(x, y));
    if (!reply) return;
    const points = new Array<SignalPoint>(reply.value.length);
    for (let i = 0; i < reply.value.length; i++) points[i] = { x: i, y: reply.value[i] ?? NaN };
    this.signal = points;
  }

  async loadSide(y: number): Promise<void> {
    const reply = await this.#fetch('side', loadedResultsSide(y));
    if (reply) this.side = reply.value;
  }

  async loadFront(x: number): Promise<void> {
    const reply = await this.#fetch('front', loadedResultsFront(x));
    if (reply) this.front = reply.value;
  }

  /** The reply, or null when a newer request of the same kind went out meanwhile. */
  async #fetch<T>(kind: ViewKind, request: Promise<T>): Promise<{ value: T } | null> {
    const ticket = ++this.#latest[kind];
    const value = await request;
    return ticket === this.#latest[kind] ? { value } : null;
  }
}
