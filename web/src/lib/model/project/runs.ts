// Runs of the open project as the results page lists, loads and removes them: the entries of
// the project file's post-processor list.
import { projectFolder } from './paths';
import type { PostprocessorEntry } from './records';

/** Distinct non-empty groups in order of first appearance. */
export function runGroups(entries: readonly PostprocessorEntry[]): string[] {
  const groups: string[] = [];
  for (const e of entries) if (e.group !== '' && !groups.includes(e.group)) groups.push(e.group);
  return groups;
}

export function runFolder(activePath: string, dir: string): string {
  return `${projectFolder(activePath)}\\${dir}`;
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

export function sameEntry(a: PostprocessorEntry, b: PostprocessorEntry): boolean {
  return a.dir === b.dir && a.group === b.group && a.name === b.name;
}
