// Runs of the engine: one run with its progress, and the batch of a parametric sweep.
import { dialogs } from '$lib/host/commands';
import { projectStore } from '$lib/stores/project';
import { ParametricRunner } from './parametricRunner.svelte';
import { runEndNotice, SimulationRunner } from './simulationRunner.svelte';

export { ProgressWatcher } from './progressWatcher.svelte';
export {
  runEndNotice,
  SimulationRunner,
  type RunEnd,
  type RunOwner,
  type RunStatus
} from './simulationRunner.svelte';
export {
  batchEndNotice,
  MAX_PROCESSES,
  ParametricRunner,
  processLimit,
  TOO_MANY_PERMUTATIONS
} from './parametricRunner.svelte';

/** A run that failed is told in the main window, which started it. */
function tell(notice: string | null): void {
  if (notice === null) return;
  dialogs
    .message(notice, { title: 'Kelvara', kind: 'error' })
    .catch((error: unknown) => console.error(notice, error));
}

/** The main window's runner of single runs. */
export const simulationRunner = new SimulationRunner(projectStore, (end) => tell(runEndNotice(end)));

/** The main window's batch runner. */
export const parametricRunner = new ParametricRunner(projectStore, undefined, tell);
