// The File menu's project entries. Each entry says whether the menu closes after it.
import { projectRecovery, type ProjectStore } from '$lib/stores/project';
import { chooseFile, chooseSaveFile, PROJECT_FILTER } from './dialogs';
import { reportFailure } from './failures';
import { settleUnsaved } from './unsaved';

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
  store.save().catch((error: unknown) => reportFailure('Save project', error));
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

/**
 * Closes the window, once the open project's unsaved changes are settled; what was kept of them
 * against a crash goes with it.
 */
export async function closeWindow(store: Store, close: () => Promise<void>): Promise<void> {
  if (!(await settleUnsaved(store, 'close'))) return;
  await projectRecovery.forget();
  try {
    await close();
  } catch (error) {
    projectRecovery.resume();
    throw error;
  }
}
