// The open project: its records, its file and the store that holds it.
import { ProjectStore } from './projectStore.svelte';

export * from './records';
export { PROJECT_EXTENSION, projectFileText } from './projectFile';
export {
  isFolderName,
  isSimulationPath,
  parentFolder,
  projectFolder,
  runDir,
  simulationFolder
} from './paths';
export {
  INVALID_PATH,
  NO_ACTIVE_PROJECT,
  NO_FILE,
  NO_PATH,
  NO_TREE,
  NOT_A_PROJECT_FILE,
  ProjectStore
} from './projectStore.svelte';

/** The main window's one project store, with a new "Untitled Project" to start with. */
export const projectStore = new ProjectStore();
