// Path texts on the pages, taken apart and joined in one place. A path text that comes from a
// dialog, a file or the shell is taken apart at "/" and "\" alike, as the host reads it; the
// paths the pages build for runs join with "\" (the stored form that moves between machines),
// and the host turns every text into a native path.

const SEPARATORS = /[\\/]/;

/** The separator the pages join run folders and their files with, as projects store them. */
export const STORED_SEPARATOR = '\\';

/** The names of a path, "/" and "\" both separating; empty names (doubled, leading or trailing separators) left out. */
export function pathNames(path: string): string[] {
  return path.split(SEPARATORS).filter((name) => name !== '');
}

/**
 * Whether a path text is given whole rather than relative to a folder: it starts with "/" (from
 * this machine's root) or with a drive letter, ":" and "\" (made on Windows). Anything else,
 * "D:/x" and "\\server\x" among them, is joined to the folder it is read in.
 */
export function isAbsolutePath(path: string): boolean {
  return path.startsWith('/') || /^[A-Za-z]:\\/.test(path);
}

/** The path's folder and names joined with "\", as the pages send and store them. */
export function joinPath(folder: string, ...names: string[]): string {
  return [folder, ...names].join(STORED_SEPARATOR);
}

/** A folder given by the shell and a relative path joined with "/", unless the folder ends with a separator. */
export function underFolder(folder: string, relative: string): string {
  return folder.endsWith('/') || folder.endsWith('\\') ? folder + relative : `${folder}/${relative}`;
}

/** The text of a path up to (not including) its last separator; empty when it has none. */
export function parentFolder(path: string): string {
  const cut = Math.max(path.lastIndexOf('\\'), path.lastIndexOf('/'));
  return cut < 0 ? '' : path.slice(0, cut);
}

/** The text of a path after its last separator: the whole text when it has none, empty when it ends with one. */
export function leafName(path: string): string {
  const cut = Math.max(path.lastIndexOf('\\'), path.lastIndexOf('/'));
  return path.slice(cut + 1);
}

/** The path without one separator at its end. */
export function withoutTrailingSeparator(path: string): string {
  return path.endsWith('/') || path.endsWith('\\') ? path.slice(0, -1) : path;
}

/**
 * A path as messages show it: a path of this machine (from "/") with every "\" shown as "/",
 * as the user typed or picked it; any other text as it is. A name holding "\" is refused
 * where a path comes in, so only separators are turned.
 */
export function shownPath(path: string): string {
  return path.startsWith('/') ? path.replaceAll('\\', '/') : path;
}

/**
 * Whether a text can be one folder name inside the folder it is joined to: not empty, not "."
 * or "..", and without a separator, a drive colon or a control character, so that it can never
 * lead out of that folder.
 */
export function isFolderName(text: string): boolean {
  if (text === '' || text === '.' || text === '..') {
    return false;
  }
  // eslint-disable-next-line no-control-regex
  return !/[\\/:\u0000-\u001f\u007f-\u009f]/.test(text);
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
