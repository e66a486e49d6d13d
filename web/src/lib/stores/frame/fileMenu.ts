// The File menu's project entries. Each entry says whether the menu closes after it.
import { projectRecovery, type ProjectStore } from '$lib/stores/project';
import { chooseFile, chooseSaveFile, PROJECT_FILTER } from './dialogs';
import { reportFailure } from './failures';
import { CANCEL, settleUnsaved } from './unsaved';
import { dialogs } from '$lib/host/commands';
import { isSaveCancelled } from '$lib/model/project/fileMark';
import {
  closingQuestion,
  runsInHand,
  stopRuns,
  STOP_AND_CLOSE,
  type BatchRuns,
  type RunsInHand,
  type SingleRuns
} from '$lib/stores/runner/closing';
import { parametricRunner, simulationRunner } from '$lib/stores/runner';

type Store = Pick<ProjectStore, 'new' | 'load' | 'save' | 'saveAs' | 'activePath' | 'active' | 'isModified'>;

/** Replaces the open project by a new one, once its unsaved changes are settled. */
export async function newProject(store: Store): Promise<void> {
  if (await settleUnsaved(store, 'new')) store.new();
}

/**
 * Asks for a project file and opens it, once the open project's unsaved changes are settled;
 * the open project stays when anything fails.
 */
export async function openProject(store: Store): Promise<void> {
  if (!(await settleUnsaved(store, 'open'))) return;
  try {
    const path = await chooseFile(PROJECT_FILTER);
    if (path !== null) await store.load(path);
  } catch (error) {
    reportFailure('Open project', error);
  }
}

export function saveProject(store: Store): void {
  if (store.activePath === null) return;
  store.save().catch((error: unknown) => {
    if (!isSaveCancelled(error)) reportFailure('Save project', error);
  });
}

/**
 * Asks where to save the project and saves it there. Resolves true when a path was chosen
 * (the menu closes), false when the dialog was cancelled (the menu stays open).
 */
export async function saveProjectAs(store: Store): Promise<boolean> {
  let path: string | null;
  try {
    path = await chooseSaveFile(PROJECT_FILTER);
  } catch (error) {
    reportFailure('Save project as', error);
    return false;
  }
  if (path === null) return false;
  store.saveAs(path).catch((error: unknown) => reportFailure('Save project as', error));
  return true;
}

/** The engine runs the window's close has to stop first. */
export interface Runs {
  single: SingleRuns;
  batch: BatchRuns;
}

// One close at a time: a second close of the window while it is asking is no second question.
let closing = false;

/** The tag of the question about the runs in hand, withdrawn once they have all ended. */
export const CLOSING_ON_RUNS = 'closing-on-runs';
// How often the runs are looked at while that question is up.
const RUNS_LOOKED_AT_MS = 250;

/**
 * Asks whether to stop the runs in hand and close. The question is withdrawn when the runs end
 * while it is up: nothing is left to stop, and the close goes on as the user asked for it.
 */
async function askToStop(inHand: RunsInHand, runs: Runs): Promise<boolean> {
  let ended = false;
  const watch = setInterval(() => {
    if (runsInHand(runs.single, runs.batch) !== null) return;
    ended = true;
    clearInterval(watch);
    dialogs
      .withdraw(CLOSING_ON_RUNS)
      .catch((error: unknown) => console.error('Withdrawing the question failed:', error));
  }, RUNS_LOOKED_AT_MS);
  try {
    const answer = await dialogs.ask(closingQuestion(inHand), {
      title: 'Kelvara',
      kind: 'warning',
      buttons: [STOP_AND_CLOSE, CANCEL],
      tag: CLOSING_ON_RUNS
    });
    return answer === STOP_AND_CLOSE || (answer === null && ended);
  } finally {
    clearInterval(watch);
  }
}

/**
 * Closes the window. Runs in hand are stopped first when the user agrees, each ending as a
 * stopped run; then the open project's unsaved changes are settled. Cancel on either question
 * keeps everything as it is.
 */
export async function closeWindow(
  store: Store,
  close: () => Promise<void>,
  runs: Runs = { single: simulationRunner, batch: parametricRunner }
): Promise<void> {
  if (closing) return;
  closing = true;
  try {
    const inHand = runsInHand(runs.single, runs.batch);
    if (inHand) {
      let stop: boolean;
      try {
        stop = await askToStop(inHand, runs);
      } catch (error) {
        reportFailure('Asking to stop the simulations', error);
        return;
      }
      if (!stop) return;
    }
    if (!(await settleUnsaved(store, 'close'))) return;
    if (inHand) await stopRuns(runs.single, runs.batch);
    // What was kept of the unsaved changes against a crash goes with the window.
    await projectRecovery.forget();
    try {
      await close();
    } catch (error) {
      projectRecovery.resume();
      throw error;
    }
  } finally {
    closing = false;
  }
}
