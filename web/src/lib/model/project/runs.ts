// Runs of the open project: where their folders lie, and the entries of the project file's
// post-processor list as the results page lists, loads and removes them.
import { isAbsolutePath, isFolderName, joinPath, parentFolder, pathNames } from '$lib/model/paths';
import type { PostprocessorEntry } from './records';

/** The project folder: the project file's path up to its last separator. */
export function projectFolder(activePath: string): string {
  return parentFolder(activePath);
}

/** A run's folder relative to the project folder, as a post-processor entry's "dir" holds it. */
export function runDir(projectName: string, simulationPath: string): string {
  return joinPath('simulations', projectName, simulationPath);
}

/**
 * The project's simulations folder: every run folder lies below it, reached through real
 * folders only (the file service's `within`).
 */
export function simulationsFolder(activePath: string): string {
  return joinPath(projectFolder(activePath), 'simulations');
}

/** A run's folder: <project folder>\simulations\<project name>\<simulation path>. */
export function simulationFolder(activePath: string, projectName: string, simulationPath: string): string {
  return joinPath(projectFolder(activePath), runDir(projectName, simulationPath));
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
 * Whether the project lists a run under the simulation name: a single run of that name, or a
 * batch of that name. Such a name is taken even when its folder was removed by hand: a second
 * run would be listed twice over one folder.
 */
export function nameListed(entries: readonly PostprocessorEntry[], name: string): boolean {
  return entries.some((e) => e.group === name || (e.group === '' && e.name === name));
}

/** Distinct non-empty groups in order of first appearance. */
export function runGroups(entries: readonly PostprocessorEntry[]): string[] {
  const groups: string[] = [];
  for (const e of entries) if (e.group !== '' && !groups.includes(e.group)) groups.push(e.group);
  return groups;
}

/** A listed run's folder: the project folder, "\" and the entry's "dir", whatever the dir holds. */
export function runFolder(activePath: string, dir: string): string {
  return joinPath(projectFolder(activePath), dir);
}

/**
 * Whether a run folder may be removed: it must lie inside the project's simulations folder,
 * "simulations\<project>\<run>...". An empty or "." dir names the project folder itself, with
 * the project file in it; an absolute dir or one with ".." leads out of it.
 */
export function isRemovableDir(dir: string): boolean {
  if (isAbsolutePath(dir)) return false;
  const parts = pathNames(dir).filter((p) => p !== '.');
  if (parts.some((p) => p === '..')) return false;
  return parts.length >= 3 && parts[0] === 'simulations';
}

export function sameEntry(a: PostprocessorEntry, b: PostprocessorEntry): boolean {
  return a.dir === b.dir && a.group === b.group && a.name === b.name;
}
