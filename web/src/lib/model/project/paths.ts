// Path texts of projects and runs. The pages build their paths with "\" (the stored form that
// moves between machines); a path text that comes from a dialog or a file is taken apart at
// "/" and "\" alike, and the host turns the text into a native path.

/** The text of a path up to (not including) its last separator; empty when it has none. */
export function parentFolder(path: string): string {
  const cut = Math.max(path.lastIndexOf('\\'), path.lastIndexOf('/'));
  return cut < 0 ? '' : path.slice(0, cut);
}

/**
 * A path as messages show it: a path of this machine (from "/") with every "\" shown as "/",
 * as the user typed or picked it; any other text as it is. A name holding "\" is refused
 * where a path comes in, so only separators are turned.
 */
export function shownPath(path: string): string {
  return path.startsWith('/') ? path.replaceAll('\\', '/') : path;
}

/** The project folder: the project file's path up to its last separator. */
export function projectFolder(activePath: string): string {
  return parentFolder(activePath);
}

/** A run's folder relative to the project folder, as a post-processor entry's "dir" holds it. */
export function runDir(projectName: string, simulationPath: string): string {
  return `simulations\\${projectName}\\${simulationPath}`;
}

/** A run's folder: <project folder>\simulations\<project name>\<simulation path>. */
export function simulationFolder(activePath: string, projectName: string, simulationPath: string): string {
  return `${projectFolder(activePath)}\\${runDir(projectName, simulationPath)}`;
}

/**
 * Whether a text can be one folder name inside the project folder: not empty, not "." or "..",
 * and without a separator, a drive colon or a control character, so that it can never lead
 * out of the folder it is joined to.
 */
export function isFolderName(text: string): boolean {
  if (text === '' || text === '.' || text === '..') {
    return false;
  }
  // eslint-disable-next-line no-control-regex
  return !/[\\/:\u0000-\u001f\u007f-\u009f]/.test(text);
}

/**
 * Whether a simulation path names a folder inside the project's simulations folder: its
 * "\"-separated components are folder names, except that a batch run whose combination has
 * an empty identifier runs in the simulation name's folder itself ("name\").
 */
export function isSimulationPath(path: string): boolean {
  const parts = path.split('\\');
  return parts.every(
    (part, index) => isFolderName(part) || (part === '' && index > 0 && index === parts.length - 1)
  );
}

/**
 * Why a path that the shell gave (a dialog's answer) cannot be used, or null when it can. On
 * this machine a path starts with "/" and only "/" separates its names; a name that holds a
 * "\" would be taken apart wherever the path is read, naming other folders, so such a path
 * is refused, never split. A path with a drive letter (made on Windows) has "\" separators.
 */
export function backslashNameRefusal(path: string): string | null {
  if (!path.startsWith('/')) return null;
  const name = path.split('/').find((part) => part.includes('\\'));
  if (name === undefined) return null;
  return (
    `The path ${path} cannot be used: the name ${name} holds a "\\", which this program reads as a ` +
    'folder separator. Rename it, or choose another place.'
  );
}
