// Project archives from the pages: the export packs the project file and its run folders into
// one archive, the import unpacks one into a folder and names the project file it wrote.
import {
  exportBzip2,
  files,
  importBzip2,
  importBzip2UnlessReplacing,
  type ImportReplaces
} from '$lib/host/commands';
import { isAbsolutePath, joinPath, parentFolder, pathNames, shownPath } from '$lib/model/paths';
import type { PostprocessorEntry, Project } from '$lib/model/project';

export const NO_RUN_LIST = 'The project holds no list of runs';

/**
 * The project file, then each listed run's folder in list order; a relative "dir" is joined to
 * the project folder with one "\". Roots are neither normalised, de-duplicated nor checked.
 */
export function exportRoots(projectPath: string, runs: readonly (PostprocessorEntry | null)[]): string[] {
  return [projectPath, ...runRoots(projectPath, runs).map(([root]) => root)];
}

/** Each listed run's folder (as in `exportRoots`) with its run, in list order. */
function runRoots(
  projectPath: string,
  runs: readonly (PostprocessorEntry | null)[]
): [string, PostprocessorEntry][] {
  const roots: [string, PostprocessorEntry][] = [];
  const hasFolder = projectPath.includes('/') || projectPath.includes('\\');
  const folder = hasFolder ? parentFolder(projectPath) : projectPath;
  for (const run of runs) {
    const dir = run?.dir;
    if (run === null || typeof dir !== 'string' || dir === '') continue;
    roots.push([isAbsolutePath(dir) ? dir : joinPath(folder, dir), run]);
  }
  return roots;
}

/**
 * Why an export must not start when runs of the project have lost their folders: names each
 * run and folder and says how to clear it. An archive without a listed run would import into
 * a project that lists it still.
 */
function missingRunsText(missing: readonly [string, PostprocessorEntry][]): string {
  const runs = missing.map(([, run]) => `"${run.name}"`).join(', ');
  const folders = missing.map(([root]) => `"${shownPath(root)}"`).join(', ');
  return missing.length === 1
    ? `The folder of the run ${runs} is missing: ${folders}. ` +
        'Delete the run in Simulations on the Results page, then export again.'
    : `The folders of the runs ${runs} are missing: ${folders}. ` +
        'Delete these runs in Simulations on the Results page, then export again.';
}

/** The last folder name of a path, trailing separators left out. */
function lastName(path: string): string {
  return pathNames(path).at(-1) ?? '';
}

/**
 * Two different run folders with one last name, or null. The archive holds each run folder at
 * its top under that name, and the import finds a run's folder by it: such an export would put
 * one run's files into the other's folder on import.
 */
function sharedRunName(roots: readonly string[]): [string, string, string] | null {
  const seen = new Map<string, string>();
  for (const root of roots.slice(1)) {
    const name = lastName(root);
    const earlier = seen.get(name);
    if (earlier !== undefined && earlier !== root) return [earlier, root, name];
    seen.set(name, root);
  }
  return null;
}

export class ProjectExporter {
  constructor(readonly projectPath: string) {}

  /**
   * The paths the archive is made of, the project file's first; fails with why the project
   * cannot be exported as it is (runs whose folders are gone, two run folders of one name),
   * so that the user hears it before choosing where the archive goes.
   */
  async roots(project: Project): Promise<string[]> {
    const runs: unknown = project.data.postprocessor;
    if (!Array.isArray(runs)) throw new Error(NO_RUN_LIST);
    const listed = runRoots(this.projectPath, runs as (PostprocessorEntry | null)[]);
    const roots = [this.projectPath, ...listed.map(([root]) => root)];
    const shared = sharedRunName(roots);
    if (shared) {
      const [first, second, name] = shared;
      throw new Error(
        `The run folders "${shownPath(first)}" and "${shownPath(second)}" have the same name "${name}": ` +
          'an archive holds one run folder of each name, and its import would mix the two.'
      );
    }
    const found = await Promise.all(listed.map(([root]) => files.exists(root)));
    const missing = listed.filter((_, i) => !found[i]);
    if (missing.length > 0) throw new Error(missingRunsText(missing));
    return roots;
  }

  /** Writes the archive, checked again as `roots` checks it; fails with the command's error text. */
  async export(project: Project, destinationFile: string): Promise<void> {
    await exportBzip2(await this.roots(project), destinationFile);
  }
}

export const REPLACE = 'Replace';
export const CANCEL_REPLACE = 'Cancel';

/** The question asked before an import writes over files that the destination already holds. */
export function replaceQuestion(destinationFolder: string, replaces: ImportReplaces): string {
  const files = replaces.replaces === 1 ? '1 file' : `${replaces.replaces} files`;
  const project =
    replaces.projectFile === null
      ? ''
      : replaces.replaces === 1
        ? `: the project file "${replaces.projectFile}"`
        : `, the project file "${replaces.projectFile}" among them`;
  return `The folder "${destinationFolder}" already holds ${files} that the import would replace${project}. Replace ${replaces.replaces === 1 ? 'it' : 'them'}?`;
}

export class ProjectImporter {
  /** Unpacks the archive into the folder; resolves with the extracted project file's path. */
  import(archiveFile: string, destinationFolder: string): Promise<string> {
    return importBzip2(archiveFile, destinationFolder);
  }

  /**
   * Unpacks the archive unless that would replace files in the folder; then writes nothing and
   * resolves with what it would replace.
   */
  importUnlessReplacing(archiveFile: string, destinationFolder: string): Promise<string | ImportReplaces> {
    return importBzip2UnlessReplacing(archiveFile, destinationFolder);
  }
}
