import type { ProjectStore } from '$lib/stores/project/projectStore.svelte';
import { files } from '$lib/host/commands';
import { isFolderName, joinPath, withoutTrailingSeparator } from '$lib/model/paths';
import { simulationFolder, simulationsFolder } from '$lib/model/project';
import type { Project } from '$lib/model/project/records';
import { SimulationRunner, type RunEnd, type RunOwner, type RunStatus } from './simulationRunner.svelte';
import { enumerateCombinations, MAX_COMBINATIONS, type SweepCombination } from '$lib/model/run/sweep';

const QUEUE_TICK_MS = 1000;
export const TOO_MANY_PERMUTATIONS = `Too many permutations to run: a batch runs at most ${MAX_COMBINATIONS}`;

/** The most engines one batch runs at once. */
export const MAX_PROCESSES = 16;

/**
 * How many engines of a batch may run at once: the project's `processes` setting, a number or
 * a decimal text, when it is a whole number from 1 to 16; anything else leaves no slot free.
 */
export function processLimit(project: Project): number {
  const count = settingNumber(project.data.preprocessor.parametric?.processes);
  return isProcessCount(count) ? count : 0;
}

/** A process count setting as a number: a number, or a text that reads as one; else NaN. */
function settingNumber(setting: unknown): number {
  if (typeof setting === 'number') return setting;
  return typeof setting === 'string' && setting.trim() !== '' ? Number(setting) : NaN;
}

function isProcessCount(count: number): boolean {
  return Number.isInteger(count) && count >= 1 && count <= MAX_PROCESSES;
}

/**
 * The process count a project read from a file is to use instead of its own, when its own is
 * no whole number from 1 to 16 (a batch would never start): the nearest whole number in that
 * range, or 1 for a setting that is no number. Null when the setting stands as it is.
 */
export function boundedProcessCount(setting: unknown): number | null {
  const count = settingNumber(setting);
  if (isProcessCount(count)) return null;
  if (!Number.isFinite(count)) return 1;
  return Math.min(MAX_PROCESSES, Math.max(1, Math.round(count)));
}

/** What the user is told when a project's process count was replaced on opening it. */
export function processCountNote(setting: unknown, count: number): string {
  const given = typeof setting === 'string' ? JSON.stringify(setting) : String(setting);
  return (
    `The project's number of processes, ${given}, is not a whole number from 1 to ${MAX_PROCESSES}: ` +
    `${count} is used instead. Save the project to keep it.`
  );
}

/** One batch as its end is told: how many of its runs failed, and the last reason given. */
interface Batch {
  name: string;
  total: number;
  failed: number;
  reason: string | null;
  /** Stopped by the user: its killed runs are no news. */
  stopped: boolean;
  /** Every run the batch started, to know when the last of them has been handled. */
  runners: SimulationRunner[];
  /** The folder the batch's runs are made in; null where no run may make one. */
  folder: string | null;
  /** The project's simulations folder, which the batch's folder lies in. */
  within: string;
  project: Project;
  tidied: boolean;
}

/** What the user is told of a batch whose runs have all ended; null when none failed. */
export function batchEndNotice(
  name: string,
  total: number,
  failed: number,
  reason: string | null
): string | null {
  if (failed === 0) return null;
  const runs = `${failed} of ${total} run${total === 1 ? '' : 's'} of simulation ${name}`;
  const said = reason === null ? ' The engine gave no reason.' : ` The engine's last error: ${reason}`;
  return `${runs} ended unsuccessfully.${said}`;
}

/** Runs the engine once per combination of a sweep, a few at a time, one start per tick. */
export class ParametricRunner {
  readonly #store: ProjectStore;
  readonly #makeRunner: (onEnd: (end: RunEnd) => void) => SimulationRunner;
  readonly #tell: (notice: string) => void;
  readonly #keepQueue: (paths: string[]) => void;
  #batch: Batch | null = null;
  _totalIterations = $state(0);
  _combinations = $state.raw<SweepCombination[]>([]);
  _runners = $state<SimulationRunner[]>([]);
  _queuer: ReturnType<typeof setInterval> | null = null;

  /**
   * `tell` hears of a batch whose runs have all ended when some of them failed; `keepQueue` of
   * the simulation paths of the runs queued, each time they change (none once nothing is queued).
   */
  constructor(
    store: ProjectStore,
    makeRunner: (onEnd: (end: RunEnd) => void) => SimulationRunner = (onEnd) =>
      new SimulationRunner(store, onEnd),
    tell: (notice: string) => void = () => undefined,
    keepQueue: (paths: string[]) => void = () => undefined
  ) {
    this.#store = store;
    this.#makeRunner = makeRunner;
    this.#tell = tell;
    this.#keepQueue = keepQueue;
  }

  /** The runs of the batch that have been started and have not ended yet. */
  get going(): number {
    return this._runners.filter((runner) => runner.busy).length;
  }

  /** The runs of the batch still waiting for a free slot. */
  get queued(): number {
    return this._combinations.length;
  }

  /** Stops the batch as `stop` does; resolves once every stopped run's end is handled. */
  async stopAndSettle(): Promise<void> {
    const runners = [...this._runners];
    this.stop();
    await Promise.all(runners.map((runner) => runner.settled()));
  }

  /** "Running" while any run of the batch runs; else "Stopped" once one has failed; else "Idle". */
  get status(): RunStatus {
    let running = 0;
    let stopped = 0;
    for (const runner of this._runners) {
      if (runner.status === 'Running') running++;
      else if (runner.status === 'Stopped') stopped++;
    }
    return running > 0 ? 'Running' : stopped > 0 ? 'Stopped' : 'Idle';
  }

  /** The share of the batch done: an ended run counts 1, one not started 0. */
  get progress(): number {
    if (this._totalIterations === 0) return 0;
    let sum = 0;
    for (const runner of this._runners) sum += runner.progress;
    return sum / this._totalIterations;
  }

  /**
   * Queues one run per combination of the open project's sweep under the simulation name.
   * Completes once the batch is queued; a batch of more than 50 is refused whole. The batch
   * belongs to the project open now: its runs go to that project whatever is opened later.
   */
  async run(simulationName: string): Promise<void> {
    const project = this.#store.active;
    const path = this.#store.activePath;
    if (!project?.data.tree) {
      return;
    }
    const combinations = enumerateCombinations(project.data.tree);
    if (combinations.length > MAX_COMBINATIONS) {
      throw new Error(TOO_MANY_PERMUTATIONS);
    }
    // One queue tick at a time: a new batch takes over from an earlier one still queuing.
    this.#stopTimer();
    this._combinations = combinations;
    this._totalIterations = combinations.length;
    this._runners = [];
    if (this.#batch) this.#batch.stopped = true;
    const batch: Batch = {
      name: simulationName,
      total: combinations.length,
      failed: 0,
      reason: null,
      stopped: false,
      runners: [],
      folder:
        path !== null && isFolderName(project.name) && isFolderName(simulationName)
          ? withoutTrailingSeparator(simulationFolder(path, project.name, simulationName))
          : null,
      within: path !== null ? simulationsFolder(path) : '',
      project,
      tidied: false
    };
    this.#batch = batch;
    this.#queueChanged();
    const owner: RunOwner = { project, path };
    this._queuer = setInterval(() => this.#tick(simulationName, owner, batch), QUEUE_TICK_MS);
  }

  /** Kills the batch's engines and drops what is still queued. */
  stop(): void {
    if (this.#batch) this.#batch.stopped = true;
    for (const runner of this._runners) runner.stop();
    this.#stopTimer();
    this._runners = [];
    this._combinations = [];
    this.#queueChanged();
  }

  #tick(simulationName: string, owner: RunOwner, batch: Batch): void {
    const project = owner.project;
    // Runs still starting hold their slot: counted only once "Running", a start slower than a
    // tick (a busy machine) would let the next tick start one engine more than allowed.
    const engaged = this._runners.filter((runner) => runner.engaged).length;
    if (engaged >= processLimit(project)) {
      return;
    }
    const [combination, ...rest] = this._combinations;
    if (!combination) {
      this.#stopTimer();
      return;
    }
    this._combinations = rest;
    this.#queueChanged();
    const runner = this.#makeRunner((end) => this.#runEnded(batch, end));
    this._runners.push(runner);
    batch.runners.push(runner);
    void runner.run(joinPath(simulationName, combination.identifier), combination.tree, owner);
  }

  #runEnded(batch: Batch, end: RunEnd): void {
    if (end.outcome === 'failed' || end.outcome === 'unstarted') {
      batch.failed++;
      if (end.reason !== null) batch.reason = end.reason;
    }
    const current = batch === this.#batch && !batch.stopped;
    if (batch.runners.some((runner) => runner.busy) || (current && this._combinations.length > 0)) return;
    void this.#tidy(batch);
    if (!current) return;
    this.#batch = null;
    const notice = batchEndNotice(batch.name, batch.total, batch.failed, batch.reason);
    if (notice !== null) this.#tell(notice);
  }

  /**
   * Removes the batch's folder once its last run is handled, when no run was kept in it (all
   * stopped or failed): an empty folder would hold the simulation's name with nothing to show
   * for it, and the name could not be used again. Only an empty folder is removed.
   */
  async #tidy(batch: Batch): Promise<void> {
    if (batch.tidied || batch.folder === null) return;
    batch.tidied = true;
    if (batch.project.data.preprocessor.retainKernelOutput) return;
    // Not recursive: a folder still holding a run, or anything else, stays as it is; nor
    // through a link: a folder swapped for a link to the user's files keeps the link.
    await files.remove(batch.folder, { within: batch.within }).catch(() => undefined);
  }

  #queueChanged(): void {
    const name = this.#batch?.name ?? '';
    this.#keepQueue(this._combinations.map((combination) => joinPath(name, combination.identifier)));
  }

  #stopTimer(): void {
    if (this._queuer !== null) {
      clearInterval(this._queuer);
      this._queuer = null;
    }
  }
}
