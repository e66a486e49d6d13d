// Runs of the engine: one run with its progress, and the batch of a parametric sweep.
import { projectStore } from '$lib/stores/project';
import { ParametricRunner } from './parametricRunner.svelte';
import { SimulationRunner } from './simulationRunner.svelte';

export { ProgressWatcher, PROGRESS_POLL_MS } from './progressWatcher.svelte';
export { ENGINE_PROGRAM, SimulationRunner, type RunOwner, type RunStatus } from './simulationRunner.svelte';
export {
  MAX_PROCESSES,
  ParametricRunner,
  processLimit,
  QUEUE_TICK_MS,
  TOO_MANY_PERMUTATIONS
} from './parametricRunner.svelte';

/** The main window's runner of single runs. */
export const simulationRunner = new SimulationRunner(projectStore);

/** The main window's batch runner. */
export const parametricRunner = new ParametricRunner(projectStore);
