// The open project's store: the project that is open, its path, and its file's reading and writing.
import { ProjectStore } from './projectStore.svelte';
import { ProjectRecovery } from './recovery';

export {
  INVALID_PATH,
  NO_FILE,
  NO_PATH,
  NO_TREE,
  NOT_A_PROJECT_FILE,
  ProjectStore
} from './projectStore.svelte';

/** The main window's one project store, with a new "Untitled Project" to start with. */
export const projectStore = new ProjectStore();

/** The open project's unsaved changes, kept while they last and offered back at start. */
export const projectRecovery = new ProjectRecovery(projectStore);
