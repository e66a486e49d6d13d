import type { ProjectStore } from '$lib/stores/project/projectStore.svelte';
import type { Project } from '$lib/model/project/records';
import { SimulationRunner, type RunOwner, type RunStatus } from './simulationRunner.svelte';
import { enumerateCombinations, MAX_COMBINATIONS, type SweepCombination } from '$lib/model/run/sweep';

const QUEUE_TICK_MS = 1000;
export const TOO_MANY_PERMUTATIONS = 'Too many permutations to run';

/** The most engines one batch runs at once. */
export const MAX_PROCESSES = 16;

/**
 * How many engines of a batch may run at once: the project's `processes` setting, a number or
 * a decimal text, when it is a whole number from 1 to 16; anything else leaves no slot free.
 */
export function processLimit(project: Project): number {
  const setting: unknown = project.data.preprocessor.parametric?.processes;
  const count =
    typeof setting === 'number'
      ? setting
      : typeof setting === 'string' && setting.trim() !== ''
        ? Number(setting)
        : NaN;
  return Number.isInteger(count) && count >= 1 && count <= MAX_PROCESSES ? count : 0;
}

/** Runs the engine once per combination of a sweep, a few at a time, one start per tick. */
export class ParametricRunner {
  readonly #store: ProjectStore;
  readonly #makeRunner: () => SimulationRunner;
  _totalIterations = $state(0);
  _combinations = $state.raw<SweepCombination[]>([]);
  _runners = $state<SimulationRunner[]>([]);
  _queuer: ReturnType<typeof setInterval> | null = null;

  constructor(store: ProjectStore, makeRunner: () => SimulationRunner = () => new SimulationRunner(store)) {
    this.#store = store;
    this.#makeRunner = makeRunner;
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
    const owner: RunOwner = { project, path };
    this._queuer = setInterval(() => this.#tick(simulationName, owner), QUEUE_TICK_MS);
  }

  /** Kills the batch's engines and drops what is still queued. */
  stop(): void {
    for (const runner of this._runners) runner.stop();
    this.#stopTimer();
    this._runners = [];
    this._combinations = [];
  }

  #tick(simulationName: string, owner: RunOwner): void {
    const project = owner.project;
    const running = this._runners.filter((runner) => runner.status === 'Running').length;
    if (running >= processLimit(project)) {
      return;
    }
    const [combination, ...rest] = this._combinations;
    if (!combination) {
      this.#stopTimer();
      return;
    }
    this._combinations = rest;
    const runner = this.#makeRunner();
    this._runners.push(runner);
    void runner.run(`${simulationName}\\${combination.identifier}`, combination.tree, owner);
  }

  #stopTimer(): void {
    if (this._queuer !== null) {
      clearInterval(this._queuer);
      this._queuer = null;
    }
  }
}
