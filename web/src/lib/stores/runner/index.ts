// Runs of the engine: one run with its progress, and the batch of a parametric sweep.
import { projectStore } from '$lib/stores/project';
import { ParametricRunner } from './parametricRunner.svelte';
import { SimulationRunner } from './simulationRunner.svelte';

export { ProgressWatcher } from './progressWatcher.svelte';
export { SimulationRunner, type RunOwner, type RunStatus } from './simulationRunner.svelte';
export {
  MAX_PROCESSES,
  ParametricRunner,
  processLimit,
  TOO_MANY_PERMUTATIONS
} from './parametricRunner.svelte';

/** The main window's runner of single runs. */
export const simulationRunner = new SimulationRunner(projectStore);

/** The main window's batch runner. */
export const parametricRunner = new ParametricRunner(projectStore);
