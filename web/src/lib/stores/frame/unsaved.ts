// Unsaved changes of the open project before it is replaced or closed: New, Open, Import and
// Close ask whether to save them first. Nothing is asked for a project that is as it was last
// opened or saved.
import { dialogs } from '$lib/host/commands';
import type { ProjectStore } from '$lib/stores/project';
import { chooseSaveFile, PROJECT_FILTER } from './dialogs';
import { reportFailure } from './failures';
import { isSaveCancelled } from '$lib/model/project/fileMark';

export type ReplacingAction = 'new' | 'open' | 'import' | 'close';

export const SAVE = 'Save';
export const DONT_SAVE = "Don't save";
export const CANCEL = 'Cancel';

const ENDINGS: Record<ReplacingAction, string> = {
  new: 'before creating a new project?',
  open: 'before opening another project?',
  import: 'before importing a project?',
  close: 'before closing?'
};

/** The question asked before `action` replaces or closes the project `name`. */
export function unsavedQuestion(name: string, action: ReplacingAction): string {
  return `Save changes to "${name}" ${ENDINGS[action]}`;
}

type Store = Pick<ProjectStore, 'active' | 'activePath' | 'isModified' | 'save' | 'saveAs'>;

// One question at a time: a second close of the window while the box is up is not a second
// question.
let asking = false;

/**
 * Settles the open project's unsaved changes before `action`: resolves true when the action
 * may go on (nothing to save, the changes were saved, or the user chose not to save them),
 * false when it must not (Cancel, the box closed, Save as cancelled, or a save that failed).
 */
export async function settleUnsaved(store: Store, action: ReplacingAction): Promise<boolean> {
  if (!store.isModified()) return true;
  if (asking) return false;
  asking = true;
  try {
    let answer: string | null;
    try {
      answer = await dialogs.ask(unsavedQuestion(store.active.name, action), {
        title: 'Kelvara',
        kind: 'warning',
        buttons: [SAVE, DONT_SAVE, CANCEL]
      });
    } catch (error) {
      // Without an answer the changes are kept: the project stays open.
      reportFailure('Asking to save the changes', error);
      return false;
    }
    if (answer === DONT_SAVE) return true;
    if (answer !== SAVE) return false;
    if (store.activePath !== null) {
      await store.save();
      return true;
    }
    const path = await chooseSaveFile(PROJECT_FILTER);
    if (path === null) return false;
    await store.saveAs(path);
    return true;
  } catch (error) {
    // Unsure whether the changes are safe: the project stays open.
    if (!isSaveCancelled(error)) reportFailure('Save project', error);
    return false;
  } finally {
    asking = false;
  }
}
