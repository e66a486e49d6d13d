// Runs of the open project as the results page lists, loads and removes them.

export interface RunEntry {
  group: string;
  name: string;
  dir: string;
}

/** Distinct non-empty groups in order of first appearance. */
export function runGroups(entries: readonly RunEntry[]): string[] {
  const groups: string[] = [];
  for (const e of entries) if (e.group !== '' && !groups.includes(e.group)) groups.push(e.group);
  return groups;
}

/** The project folder: the project file's path without its last component. */
export function projectFolderOf(activePath: string): string {
  const cut = Math.max(activePath.lastIndexOf('\\'), activePath.lastIndexOf('/'));
  return cut < 0 ? '' : activePath.slice(0, cut);
}

export function runFolder(activePath: string, dir: string): string {
  return `${projectFolderOf(activePath)}\\${dir}`;
}

/**
 * Whether a run folder may be removed: it must lie inside the project's simulations folder,
 * "simulations\<project>\<run>...". An empty or "." dir names the project folder itself, with
 * the project file in it; an absolute dir or one with ".." leads out of it.
 */
export function isRemovableDir(dir: string): boolean {
  if (/^[\\/]/.test(dir) || /^[A-Za-z]:/.test(dir)) return false;
  const parts = dir.split(/[\\/]/).filter((p) => p !== '' && p !== '.');
  if (parts.some((p) => p === '..')) return false;
  return parts.length >= 3 && parts[0] === 'simulations';
}

export function sameEntry(a: RunEntry, b: RunEntry): boolean {
  return a.dir === b.dir && a.group === b.group && a.name === b.name;
}
