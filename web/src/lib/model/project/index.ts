// The project as the pages hold it: its records, the folders of the project and its runs, the
// project file's text, and the runs the results page lists.
export * from './records';
export { PROJECT_EXTENSION, projectFileText } from './projectFile';
export {
  isRemovableDir,
  isSimulationPath,
  nameListed,
  projectFolder,
  runDir,
  runFolder,
  runGroups,
  sameEntry,
  simulationFolder,
  simulationsFolder
} from './runs';
