// Runs of the engine: one run with its progress, and the batch of a parametric sweep.
import { dialogs, log, processes } from '$lib/host/commands';
import { reportFailure } from '$lib/stores/frame/failures';
import { projectStore } from '$lib/stores/project';
import { ParametricRunner } from './parametricRunner.svelte';
import { keepQueuedRuns, takeQueuedRuns, unstartedRunText } from './queuedRuns';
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
export const parametricRunner = new ParametricRunner(projectStore, undefined, tell, (paths) =>
  keepQueuedRuns(globalThis.sessionStorage, paths)
);

// The runs the page before this one had queued, taken as the page loads, before its own batch
// can queue any.
const unstarted = takeQueuedRuns(globalThis.sessionStorage);

/**
 * Finishes the runs this window's page started before its web process ended: called once the
 * reloaded page has reopened its project, so that their entries go to it. The runs its batch
 * still had queued are told in the log: nothing started them.
 */
export function adoptRuns(): Promise<void> {
  return processes
    .adopt()
    .then((children) => simulationRunner.adopt(children))
    .catch((error: unknown) =>
      reportFailure('Finish the runs started before the page was loaded again', error)
    )
    .then(() => tellUnstarted(unstarted.splice(0)));
}

/** The runs a batch had queued when its page ended are told in the log, after the adopted ones. */
async function tellUnstarted(paths: string[]): Promise<void> {
  for (const path of paths) {
    const text = unstartedRunText(path);
    await log(text, 'error').catch((error: unknown) => console.error(text, error));
  }
}
