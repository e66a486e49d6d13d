// Runs of the engine: one run with its progress, and the batch of a parametric sweep.
import { dialogs, processes } from '$lib/host/commands';
import { reportFailure } from '$lib/stores/frame/failures';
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

/**
 * Finishes the runs this window's page started before its web process ended: called once the
 * reloaded page has reopened its project, so that their entries go to it.
 */
export function adoptRuns(): Promise<void> {
  return processes
    .adopt()
    .then((children) => simulationRunner.adopt(children))
    .catch((error: unknown) =>
      reportFailure('Finish the runs started before the page was loaded again', error)
    );
}
