// Project archives from the pages: the export packs the project file and its run folders into
// one archive, the import unpacks one into a folder and names the project file it wrote.
import { exportBzip2, importBzip2 } from '$lib/host/commands';
import { parentFolder, type PostprocessorEntry, type Project } from '$lib/model/project';

export const NO_RUN_LIST = 'The project holds no list of runs';

/** A run folder given whole: a drive letter, ":" and "\", or a path from this machine's root. */
function isAbsoluteDir(dir: string): boolean {
  return /^[A-Za-z]:\\/.test(dir) || dir.startsWith('/');
}

/**
 * The project file, then each listed run's folder in list order; a relative "dir" is joined to
 * the project folder with one "\". Roots are neither normalised, de-duplicated nor checked.
 */
export function exportRoots(projectPath: string, runs: readonly (PostprocessorEntry | null)[]): string[] {
  const roots = [projectPath];
  const hasFolder = projectPath.includes('/') || projectPath.includes('\\');
  const folder = hasFolder ? parentFolder(projectPath) : projectPath;
  for (const run of runs) {
    const dir = run?.dir;
    if (typeof dir !== 'string' || dir === '') continue;
    roots.push(isAbsoluteDir(dir) ? dir : `${folder}\\${dir}`);
  }
  return roots;
}

/** The last folder name of a path with "\\" or "/" between its names. */
function lastName(path: string): string {
  const names = path.split(/[\\/]/).filter((name) => name !== '');
  return names.at(-1) ?? '';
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

  /** Writes the archive; fails with the command's error text. */
  async export(project: Project, destinationFile: string): Promise<void> {
    const runs: unknown = project.data.postprocessor;
    if (!Array.isArray(runs)) throw new Error(NO_RUN_LIST);
    const roots = exportRoots(this.projectPath, runs as (PostprocessorEntry | null)[]);
    const shared = sharedRunName(roots);
    if (shared) {
      const [first, second, name] = shared;
      throw new Error(
        `The run folders "${first}" and "${second}" have the same name "${name}": ` +
          'an archive holds one run folder of each name, and its import would mix the two.'
      );
    }
    await exportBzip2(roots, destinationFile);
  }
}

export class ProjectImporter {
  /** Unpacks the archive into the folder; resolves with the extracted project file's path. */
  import(archiveFile: string, destinationFolder: string): Promise<string> {
    return importBzip2(archiveFile, destinationFolder);
  }
}
