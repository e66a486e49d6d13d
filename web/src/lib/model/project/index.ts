// The project as the pages hold it: its records, the path texts of the project and its runs,
// the project file's text, and the runs the results page lists.
export * from './records';
export { PROJECT_EXTENSION, projectFileText } from './projectFile';
export {
  isFolderName,
  isSimulationPath,
  parentFolder,
  projectFolder,
  runDir,
  shownPath,
  simulationFolder
} from './paths';
export { isRemovableDir, runFolder, runGroups, sameEntry } from './runs';
