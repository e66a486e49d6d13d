import { dialogs, files, paths } from '$lib/host/commands';
import { boundedProcessCount, processCountNote } from '$lib/stores/runner/parametricRunner.svelte';
import { TreeCodec, type ParameterTree } from '$lib/model/tree';
import { parentFolder } from '$lib/model/paths';
import { PROJECT_EXTENSION, projectFileText } from '$lib/model/project/projectFile';
import {
  CANCEL_SAVE,
  changedQuestion,
  fileStanding,
  goneQuestion,
  OVERWRITE,
  RELOAD,
  runsMissing,
  SAVE_AS,
  SAVE_CANCELLED
} from '$lib/model/project/fileMark';
import { chooseSaveFile, PROJECT_FILTER } from '$lib/stores/frame/dialogs';
import {
  newPreprocessorSettings,
  settingsFromFile,
  UNTITLED_PROJECT,
  type PostprocessorEntry,
  type PreprocessorSettings,
  type Project
} from '$lib/model/project/records';

const NO_ACTIVE_PROJECT = 'No active project';
export const NO_TREE = 'No tree data is loaded';
export const NO_PATH = 'Project has no path set';
export const INVALID_PATH = 'Invalid path';
export const NOT_A_PROJECT_FILE = 'File does not exist or is not a valid project file';
export const NO_FILE = 'File does not exist';
/** Why a file that parses is still no project: the start of every such refusal. */
export const NOT_A_PROJECT = 'Not a project file';

function newProject(): Project {
  return {
    name: UNTITLED_PROJECT,
    data: { tree: TreeCodec.new(), preprocessor: newPreprocessorSettings(), postprocessor: [] }
  };
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The open project with its path; opens, saves and replaces it. */
export class ProjectStore {
  #active = $state<Project>(newProject());
  #activePath = $state<string | null>(null);
  // Project files are written one at a time, in the order the writes were asked for.
  #writes: Promise<unknown> = Promise.resolve();
  // The open project's content, read through the state again only after something in it
  // changed: the unsaved-changes keeper asks every second, and reading a long run list each
  // time kept an idle program busy.
  #content = $derived.by(() => {
    const project = this.#active;
    const snapshot = takeSnapshot(project);
    return { name: project.name, snapshot, text: JSON.stringify(project.name) + snapshot.data };
  });
  #fileText = $derived(this.#content.snapshot.text(this.#content.name));
  // What the open project held when it was last opened, saved or created: it has unsaved
  // changes while its content differs, so an edit that was undone again is no change.
  #unchanged: string = this.#content.text;
  // The text of the project's file as this store last read or wrote it; undefined when not known
  // (changes restored from a session that ended without saving them).
  #mark: string | undefined = undefined;

  /** The live open project: changes made to it are changes of the open project. */
  get active(): Project {
    return this.#active;
  }

  /** The project file's path; null for a project that was never saved or loaded. */
  get activePath(): string | null {
    return this.#activePath;
  }

  /** Opens a fresh "Untitled Project" without a path. */
  new(): void {
    this.#active = newProject();
    this.#activePath = null;
    this.#unchanged = this.#content.text;
    this.#mark = undefined;
  }

  /** Whether the open project differs from what was last opened, saved or created. */
  isModified(): boolean {
    return this.#content.text !== this.#unchanged;
  }

  /** Writes the open project to its file. */
  async save(): Promise<void> {
    const project = this.#active;
    checkSavable(project);
    if (this.#activePath === null) {
      throw new Error(NO_PATH);
    }
    await this.saveProject(project, this.#activePath);
  }

  /**
   * Writes a project to a project file, queued behind every write asked for before. The
   * record is taken now, so later changes do not reach this write. Used by `save`, and by a
   * run whose project has been closed since the run started: the run still belongs to it.
   */
  saveProject(project: Project, path: string): Promise<void> {
    try {
      checkSavable(project);
      const snapshot = takeSnapshot(project);
      const text = snapshot.text(project.name);
      const content = JSON.stringify(project.name) + snapshot.data;
      return this.#queue(async () => {
        const own = this.#active === project && this.#activePath === path;
        if (own && (await this.#settleFile(project, path)) === 'settled') return;
        await files.writeTextFile(path, text);
        // The open project's own file now holds what it held when the write was asked for.
        if (this.#active === project && this.#activePath === path) {
          this.#unchanged = content;
          this.#mark = text;
        }
      });
    } catch (error) {
      return Promise.reject(error);
    }
  }

  /** Writes the open project to a new file and makes that its path and base name its name. */
  saveAs(path: string): Promise<void> {
    const project = this.#active;
    let snapshot: FileSnapshot;
    let data: string;
    try {
      checkSavable(project);
      snapshot = takeSnapshot(project);
      data = snapshot.data;
    } catch (error) {
      return Promise.reject(error);
    }
    return this.#queue(() => this.#writeAs(project, snapshot, data, path));
  }

  async #writeAs(project: Project, snapshot: FileSnapshot, data: string, path: string): Promise<void> {
    if (!(await files.exists(parentFolder(path)))) {
      throw new Error(INVALID_PATH);
    }
    const base = await paths.basename(path);
    const suffix = `.${PROJECT_EXTENSION}`;
    const name = base.endsWith(suffix) ? base.slice(0, -suffix.length) : base;
    const text = snapshot.text(name);
    await files.writeTextFile(path, text);
    // A project opened meanwhile is not renamed after this one.
    if (this.#active === project) {
      project.name = name;
      this.#activePath = path;
      this.#unchanged = JSON.stringify(name) + data;
      this.#mark = text;
    }
  }

  /**
   * Before a save over the open project's own file: compares the file with what was last read
   * or written here. A file changed meanwhile is overwritten, reloaded (with the runs recorded
   * here that it lacks) or left as the user chooses; for a file that has gone, the user chooses
   * where to save. Resolves 'write' when the save may go on as asked, 'settled' when it was done
   * otherwise; rejects when the user cancelled.
   */
  async #settleFile(project: Project, path: string): Promise<'write' | 'settled'> {
    const found = (await files.exists(path)) ? await files.readTextFile(path) : null;
    const standing = fileStanding(this.#mark, found);
    if (standing === 'same') return 'write';
    const ask = (text: string, buttons: string[]) =>
      dialogs.ask(text, { title: 'Kelvara', kind: 'warning', buttons });
    if (standing === 'gone' || found === null) {
      const answer = await ask(goneQuestion(project.name, path), [SAVE_AS, CANCEL_SAVE]);
      const chosen = answer === SAVE_AS ? await chooseSaveFile(PROJECT_FILTER) : null;
      if (chosen === null) throw new Error(`${SAVE_CANCELLED}: its file ${path} is gone`);
      const snapshot = takeSnapshot(project);
      await this.#writeAs(project, snapshot, snapshot.data, chosen);
      return 'settled';
    }
    const answer = await ask(changedQuestion(project.name, path), [OVERWRITE, RELOAD, CANCEL_SAVE]);
    if (answer === OVERWRITE) return 'write';
    if (answer !== RELOAD) {
      throw new Error(`${SAVE_CANCELLED}: its file ${path} was changed by another program`);
    }
    const here = $state.snapshot(project.data.postprocessor) as PostprocessorEntry[];
    this.#open(projectFromFile(JSON.parse(found)), path, found);
    const reloaded = this.#active;
    const kept = runsMissing(here, reloaded.data.postprocessor);
    if (kept.length > 0) {
      reloaded.data.postprocessor.push(...kept);
      const snapshot = takeSnapshot(reloaded);
      const text = snapshot.text(reloaded.name);
      await files.writeTextFile(path, text);
      if (this.#active === reloaded) {
        this.#unchanged = JSON.stringify(reloaded.name) + snapshot.data;
        this.#mark = text;
      }
    }
    return 'settled';
  }

  /** Opens a project file. The open project stays when anything fails. */
  async load(path: string): Promise<void> {
    const [exists, extension] = await Promise.allSettled([files.exists(path), paths.extname(path)]);
    if (extension.status === 'rejected') throw extension.reason;
    if (exists.status === 'rejected') throw exists.reason;
    if (!exists.value || extension.value !== PROJECT_EXTENSION) {
      throw new Error(NOT_A_PROJECT_FILE);
    }
    const text = await files.readTextFile(path);
    let project: Project;
    try {
      project = projectFromFile(JSON.parse(text));
    } catch (error) {
      // The file and the place in it: the user has to find what to mend.
      throw new Error(`${path}: ${error instanceof Error ? error.message : String(error)}`);
    }
    this.#open(project, path, text);
  }

  /** Makes a project read from the file at `path`, whose text was `text`, the open project. */
  #open(project: Project, path: string, text: string): void {
    // Taken from the plain records, before they become the open project's state: reading a long
    // run list back through the state costs far more than the file took to read.
    const unchanged =
      JSON.stringify(project.name) +
      contentData(
        project.data.tree ? TreeCodec.serialize(project.data.tree) : null,
        project.data.preprocessor,
        project.data.postprocessor
      );
    this.#active = project;
    this.#activePath = path;
    this.#unchanged = unchanged;
    this.#mark = text;
    // A count a batch cannot run with is replaced now, as a change the user may save.
    const parametric = this.#active.data.preprocessor.parametric;
    const count = parametric ? boundedProcessCount(parametric.processes) : null;
    if (parametric && count !== null) {
      const note = processCountNote(parametric.processes, count);
      parametric.processes = count;
      dialogs
        .message(note, { title: 'Kelvara', kind: 'warning' })
        .catch((error: unknown) => console.error(note, error));
    }
  }

  /** Reads a project file without opening it: a run of a project that is not open is recorded in it. */
  async read(path: string): Promise<Project> {
    return projectFromFile(JSON.parse(await files.readTextFile(path)));
  }

  /** The open project's file text as `save` would write it now. */
  fileText(): string {
    checkSavable(this.#active);
    return this.#fileText;
  }

  /**
   * Opens a project that a session ended with unsaved, as its file would hold it, with the path
   * of its file: it counts as changed until it is saved. The open project stays when it fails.
   */
  restore(stored: unknown, path: string | null): void {
    this.#active = projectFromFile(stored);
    this.#activePath = path;
    // What its file holds is not known: no content is this.
    this.#unchanged = '';
    this.#mark = undefined;
  }

  /** Replaces the open project's set-up by the one cached beside a finished run. */
  async loadCache(path: string): Promise<void> {
    if (!(await files.exists(path))) {
      throw new Error(NO_FILE);
    }
    const tree = TreeCodec.deserialize(JSON.parse(await files.readTextFile(path)));
    this.#active.data.tree = tree;
  }

  #queue(write: () => Promise<void>): Promise<void> {
    const done = this.#writes.then(write);
    this.#writes = done.catch(() => undefined);
    return done;
  }
}

/**
 * The parsed file as a project, or a refusal saying what is wrong with it: a file that opened
 * as something else would replace the open project with one that cannot be saved or run.
 */
function projectShape(stored: unknown): { name: string; data: Record<string, unknown> & { tree: object } } {
  const refuse = (why: string) => new Error(`${NOT_A_PROJECT}: ${why}`);
  if (!isObject(stored)) throw refuse('it holds no JSON object');
  if (typeof stored.name !== 'string') throw refuse('its "name" is not a text');
  if (!isObject(stored.data)) throw refuse('its "data" is not an object');
  if (!isObject(stored.data.tree)) throw refuse('its "data" holds no "tree" object');
  return stored as { name: string; data: Record<string, unknown> & { tree: object } };
}

/** The project a parsed project file holds; throws when it holds none. */
function projectFromFile(stored: unknown): Project {
  const file = projectShape(stored);
  const data = file.data;
  let tree: ParameterTree;
  try {
    tree = TreeCodec.deserialize(data.tree);
  } catch (error) {
    throw new Error(`in "data" / "tree": ${error instanceof Error ? error.message : String(error)}`);
  }
  return {
    name: file.name,
    data: {
      tree,
      preprocessor: settingsFromFile(data.preprocessor),
      // The runners append to this list; a file without one starts with none recorded.
      postprocessor: Array.isArray(data.postprocessor) ? (data.postprocessor as PostprocessorEntry[]) : []
    }
  };
}

function checkSavable(project: Project | null | undefined): void {
  if (!project) {
    throw new Error(NO_ACTIVE_PROJECT);
  }
  if (!project.data.tree) {
    throw new Error(NO_TREE);
  }
}

/** The content's text from plain records, as a snapshot gives it. */
function contentData(
  tree: Record<string, string> | null,
  preprocessor: unknown,
  postprocessor: unknown
): string {
  return JSON.stringify({ tree, preprocessor, postprocessor });
}

interface FileSnapshot {
  text(name: string): string;
  /** The content as one text to compare, from the same reading. */
  data: string;
}

/**
 * The project's content as it is now, to be written under a name given later. The state is read
 * once: each reading of a long run list through it costs more than the rest of a save.
 */
function takeSnapshot(project: Project): FileSnapshot {
  const tree = project.data.tree ? TreeCodec.serialize(project.data.tree) : null;
  const settings = $state.snapshot(project.data.preprocessor) as PreprocessorSettings;
  const postprocessor = $state.snapshot(project.data.postprocessor) as PostprocessorEntry[];
  return {
    text: (name) => {
      if (tree === null) throw new Error(NO_TREE);
      return projectFileText(name, tree, settings, postprocessor);
    },
    data: contentData(tree, settings, postprocessor)
  };
}
