import type { AdoptedChild, Child, ChildExit } from '$lib/host';
import { dialogs, files, log as appendToLog, processes } from '$lib/host/commands';
import { EngineInputConverter } from '$lib/model/engine';
import { reportFailure } from '$lib/stores/frame/failures';
import {
  isFolderName,
  joinPath,
  leafName,
  parentFolder,
  shownPath,
  withoutTrailingSeparator
} from '$lib/model/paths';
import { isSimulationPath, runDir, simulationFolder, simulationsFolder } from '$lib/model/project';
import type { ProjectStore } from '$lib/stores/project/projectStore.svelte';
import type { PostprocessorEntry, Project } from '$lib/model/project/records';
import type { SerializedTree } from '$lib/model/tree';
import { EngineInputWriter } from './engineInputWriter';
import { ProgressWatcher } from './progressWatcher.svelte';

/** The engine executable shipped beside the program. */
const ENGINE_PROGRAM = 'binaries/Quorsix';

export type RunStatus = 'Idle' | 'Running' | 'Stopped';

/** The project a run belongs to, fixed when the run starts. */
export interface RunOwner {
  project: Project;
  /** The project file's path; a project never saved has none and is not run. */
  path: string | null;
}

/** One run in hand: everything its end handling needs, fixed when it started. */
interface Run {
  simulationPath: string;
  tree: SerializedTree;
  owner: { project: Project; path: string };
  /** The run's folder without a trailing separator, for the file services. */
  folder: string;
  entry: PostprocessorEntry;
  /** Set once this run has made its folder: only then may a failure remove it. */
  createdFolder: boolean;
  child: Child | null;
  stopRequested: boolean;
  /** The first end of a run wins; every later report is dropped. */
  ended: boolean;
  /** What the engine wrote on its error stream, told in the log when the run ends. */
  errorLines: ErrorLines;
  /** Resolves once the run's end is handled whole: its log lines, save and leftovers. */
  settled: Promise<void>;
  settle: () => void;
  handled: boolean;
}

/**
 * What the shell keeps with a run's engine, for a page loaded again after its web process
 * ended to finish the run: all its end handling needs.
 */
interface RunNote {
  simulationPath: string;
  tree: SerializedTree;
  projectPath: string;
  folder: string;
  entry: PostprocessorEntry;
}

function runNote(run: Run): string {
  const { simulationPath, tree, folder, entry } = run;
  return JSON.stringify({
    simulationPath,
    tree,
    projectPath: run.owner.path,
    folder,
    entry
  } satisfies RunNote);
}

function readNote(text: string): RunNote | null {
  try {
    const note = JSON.parse(text) as Partial<RunNote> | null;
    if (
      !note ||
      typeof note.simulationPath !== 'string' ||
      typeof note.projectPath !== 'string' ||
      typeof note.folder !== 'string' ||
      typeof note.tree !== 'object' ||
      note.tree === null ||
      typeof note.entry !== 'object' ||
      note.entry === null
    )
      return null;
    return note as RunNote;
  } catch {
    return null;
  }
}

/** The files an engine writes once it has computed a run whole. */
const RESULT_FILES = ['utPelmin.txt', 'utPelmin-C.dat', 'utPelmin-A.dat'];

/** Whether a run's folder holds every result file. */
async function resultsComplete(folder: string): Promise<boolean> {
  try {
    const there = await Promise.all(RESULT_FILES.map((name) => files.exists(joinPath(folder, name))));
    return there.every(Boolean);
  } catch {
    // A folder that cannot be looked at holds nothing to record.
    return false;
  }
}

/** What a start found of the runs an earlier start left when it died. */
interface LeftRuns {
  recorded: string[];
  removed: string[];
  /** Folders of runs that could not be handled, left as they are. */
  kept: string[];
}

/** The one box that tells the runs an earlier start left; null when it left none. */
export function leftRunsText(found: LeftRuns): string | null {
  const { recorded, removed, kept } = found;
  const count = recorded.length + removed.length + kept.length;
  if (count === 0) return null;
  const parts = [
    `Kelvara closed while ${count === 1 ? 'a simulation was' : `${count} simulations were`} running.`
  ];
  const their = (runs: string[]) => (runs.length === 1 ? 'its' : 'their');
  if (recorded.length > 0)
    parts.push(
      `Recorded in ${their(recorded)} project, as ${their(recorded)} results are complete: ${recorded.join(', ')}.`
    );
  if (removed.length > 0)
    parts.push(`Handled as stopped, as ${their(removed)} results are incomplete: ${removed.join(', ')}.`);
  if (kept.length > 0)
    parts.push(
      `Left as ${kept.length === 1 ? 'it is' : 'they are'}, as ${their(kept)} project cannot be read: ${kept.join(', ')}.`
    );
  return parts.join('\n');
}

/** How a run ended, for whoever tells the user. */
export interface RunEnd {
  simulationPath: string;
  /** 'stopped' is a run the user (or a closing window) stopped. */
  outcome: 'succeeded' | 'failed' | 'unstarted' | 'stopped';
  /** Why: the engine's last error line, or why it could not be started; null when unknown. */
  reason: string | null;
  /** Set when the reason is the program's own finding at the run's end, not the engine's word. */
  found?: boolean;
}

/** What the main window tells of a run's end; null for an end the user needs no word of. */
export function runEndNotice(end: RunEnd): string | null {
  switch (end.outcome) {
    case 'succeeded':
    case 'stopped':
      return null;
    case 'unstarted':
      return end.reason === null
        ? `Simulation ${end.simulationPath} could not be started.`
        : `Simulation ${end.simulationPath} could not be started: ${end.reason}`;
    case 'failed':
      if (end.found && end.reason !== null)
        return `Simulation ${end.simulationPath} ended unsuccessfully: ${end.reason}`;
      return end.reason === null
        ? `Simulation ${end.simulationPath} ended unsuccessfully. The engine gave no reason.`
        : `Simulation ${end.simulationPath} ended unsuccessfully. The engine's last error: ${end.reason}`;
  }
}

const message = {
  failedToStart: (path: string) =>
    `Simulation ${path} failed to start, please re-evaluate your input parameters.`,
  succeeded: (path: string) => `Simulation ${path} ended successfully`,
  failed: (path: string) => `Simulation ${path} ended unsuccessfully.`,
  notAdopted: (path: string, folder: string) =>
    `Simulation ${path} ended while its page was loaded again; it belongs to a project that is not open, and its folder ${folder} was left as it is.`,
  badProjectName: (path: string, name: string) =>
    `Simulation ${path} was not started: the project name ${JSON.stringify(name)} cannot name a folder.`,
  badSimulationPath: (path: string) => `Simulation ${path} was not started: its path cannot name a folder.`,
  folderExists: (path: string) => `Simulation ${path} was not started: its folder already exists.`,
  notOwnFolder: (path: string, reason: string) =>
    `Simulation ${path} was not started: its folder must be a real folder inside the project's simulations folder, and ${reason}.`,
  folderGone: (path: string, folder: string) =>
    `Simulation ${path} ended unsuccessfully: its folder ${folder} was removed while the engine ran.`,
  busy: (path: string, running: string) =>
    `Simulation ${path} was not started: simulation ${running} has not ended yet.`,
  engineSaid: (path: string, line: string) => `Simulation ${path}: ${line}`,
  engineSaidMore: (path: string, count: number) =>
    `Simulation ${path}: ${count} earlier line${count === 1 ? '' : 's'} of the engine's error output left out`
};

/** The engine's error-stream lines kept for the log: the last ones, and how many went before. */
const ERROR_LINES_KEPT = 50;
/** A longer line is cut: one line of the log is for reading. */
const ERROR_LINE_LENGTH = 2000;

export class ErrorLines {
  readonly lines: string[] = [];
  dropped = 0;

  /** Takes one line; `skipped` lines before it never reached the page. */
  add(line: string, skipped = 0): void {
    this.dropped += skipped;
    const text = line.replace(/\r$/, '');
    if (text.trim() === '') return;
    this.lines.push(text.length > ERROR_LINE_LENGTH ? `${text.slice(0, ERROR_LINE_LENGTH)}…` : text);
    if (this.lines.length > ERROR_LINES_KEPT) {
      this.lines.shift();
      this.dropped++;
    }
  }

  /** The last line kept, the engine's final word; null when it wrote none. */
  get last(): string | null {
    return this.lines.at(-1) ?? null;
  }

  /** The log's texts for a run: one per kept line, after a count of those left out. */
  messages(path: string): string[] {
    const told = this.lines.map((line) => message.engineSaid(path, line));
    return this.dropped > 0 ? [message.engineSaidMore(path, this.dropped), ...told] : told;
  }
}

/** The file service's refusal of a link on the way to a folder the program makes or removes. */
const LINKED = /is a symbolic link/;

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function log(text: string, level: 'info' | 'error'): void {
  appendToLog(text, level).catch((error) => console.error('log failed:', error));
}

/** One run of the engine at a time: its folder, input file, start, progress, end and leftovers. */
export class SimulationRunner {
  readonly #store: ProjectStore;
  #status = $state<RunStatus>('Idle');
  #cwd = $state('');
  #run: Run | null = null;
  /** Runs followed after a reload that are no longer the run in hand, still going on. */
  #following: Run[] = [];
  readonly _watcher = new ProgressWatcher();
  readonly #onEnd: (end: RunEnd) => void;

  /** `onEnd` hears how each run ended, once its end is handled. */
  constructor(store: ProjectStore, onEnd: (end: RunEnd) => void = () => undefined) {
    this.#store = store;
    this.#onEnd = onEnd;
  }

  /** Whether a run is in hand whose end is not handled yet (it may still be starting). */
  get busy(): boolean {
    return this.#run !== null && !this.#run.handled;
  }

  /**
   * Whether the run in hand may have an engine: still starting (its folder, input and start
   * not confirmed yet) or running, until the engine's end is reported. A batch counts these
   * against its number of processes: a start not yet confirmed still becomes an engine.
   */
  get engaged(): boolean {
    return this.#run !== null && !this.#run.ended;
  }

  /** Resolves once the end of the run in hand is handled whole (at once when there is none). */
  settled(): Promise<void> {
    return this.#run ? this.#run.settled : Promise.resolve();
  }

  get status(): RunStatus {
    return this.#status;
  }

  get progress(): number {
    return this._watcher.progress;
  }

  /** The folder of the run in hand. */
  get cwd(): string {
    return this.#cwd;
  }

  /**
   * Starts one run of the engine on a serialised tree, in the folder
   * <project folder>\simulations\<project name>\<simulation path>. Completes once the start
   * has been asked for; the outcome is reported in the log, the status and the progress.
   * A batch passes the project it belongs to; otherwise the run belongs to the open project.
   */
  async run(simulationPath: string, tree: SerializedTree, owner?: RunOwner): Promise<void> {
    const project = owner ? owner.project : this.#store.active;
    const path = owner ? owner.path : this.#store.activePath;
    if (!project || !project.data.tree || !project.name || !path) {
      return;
    }
    // One run in hand at a time: a second one would take the status and the stop button from
    // an engine that goes on running.
    const inHand = this.#run;
    if (inHand && !inHand.ended) {
      log(message.busy(simulationPath, inHand.simulationPath), 'error');
      return;
    }
    const cwd = simulationFolder(path, project.name, simulationPath);
    let settle = () => undefined as void;
    const settled = new Promise<void>((resolve) => (settle = resolve));
    const run: Run = {
      simulationPath,
      tree,
      owner: { project, path },
      folder: withoutTrailingSeparator(cwd),
      entry: {
        group: parentFolder(simulationPath),
        name: leafName(simulationPath),
        dir: runDir(project.name, simulationPath)
      },
      createdFolder: false,
      child: null,
      stopRequested: false,
      ended: false,
      errorLines: new ErrorLines(),
      settled,
      settle,
      handled: false
    };
    this.#run = run;
    this.#cwd = cwd;

    // Names are checked before anything is made on disk, so that no name can lead the
    // folder, or its removal after a failure, outside the project's simulations folder.
    if (!isFolderName(project.name)) {
      return this.#failBeforeStart(
        run,
        message.badProjectName(simulationPath, project.name),
        `the project name ${JSON.stringify(project.name)} cannot name a folder`
      );
    }
    if (!isSimulationPath(simulationPath)) {
      return this.#failBeforeStart(
        run,
        message.badSimulationPath(simulationPath),
        'its path cannot name a folder'
      );
    }
    // What was being done, for the user when it fails.
    let step = `checking the folder ${shownPath(run.folder)}`;
    try {
      if (await files.exists(run.folder)) {
        return this.#failBeforeStart(
          run,
          message.folderExists(simulationPath),
          `its folder ${shownPath(run.folder)} already exists`
        );
      }
      step = `creating the folder ${shownPath(run.folder)}`;
      // Every folder below the simulations folder is made through real folders only: a
      // link planted on the way (a batch's folder swapped for a link to the user's files)
      // refuses the run before anything is made or run there.
      const within = simulationsFolder(path);
      await files.mkdir(within, { recursive: true });
      await files.mkdir(parentFolder(run.folder), { recursive: true, within });
      // Made without `recursive`, so that a folder that appeared meanwhile fails the run
      // instead of being taken over.
      await files.mkdir(run.folder, { within });
      run.createdFolder = true;
      step = 'converting the set-up into engine input';
      const variables = EngineInputConverter.convert(tree, project.data.preprocessor.accuracy);
      const input = joinPath(run.folder, 'quordat');
      step = `writing ${shownPath(input)}`;
      await EngineInputWriter.save(input, variables);
    } catch (error) {
      console.error(`Simulation ${simulationPath}:`, error);
      const reason = `${step} failed: ${errorText(error)}`;
      return this.#failBeforeStart(
        run,
        LINKED.test(errorText(error))
          ? message.notOwnFolder(simulationPath, errorText(error))
          : message.failedToStart(simulationPath),
        reason
      );
    }
    if (run.stopRequested) {
      // Stopped before the engine was asked to start: ends as a killed engine would.
      void this.#ended(run, { code: 1, signal: null });
      return;
    }
    processes
      .spawn(
        ENGINE_PROGRAM,
        { cwd: run.folder, note: runNote(run) },
        {
          onClose: (exit) => this.#ended(run, exit),
          onError: (text) => this.#processError(run, text),
          onStderr: (line, skipped) => {
            if (!run.ended) run.errorLines.add(line, skipped);
          }
        }
      )
      .then(
        (child) => this.#started(run, child),
        (error) => {
          console.error(`Simulation ${simulationPath}:`, error);
          this.#failBeforeStart(
            run,
            message.failedToStart(simulationPath),
            `the engine ${ENGINE_PROGRAM} did not start: ${errorText(error)}`
          );
        }
      );
  }

  /**
   * Takes over the runs the pages before this one started in this window (a page whose web
   * process ended): an ended one is handled as its own page would have, one still running is
   * followed to its end (the last of them with its progress and the stop button). Runs of a
   * project other than the open one are told in the log and left on disk as they are: their
   * project is not at hand to record them.
   */
  async adopt(children: AdoptedChild[]): Promise<void> {
    const batchFolders: string[] = [];
    const found: LeftRuns = { recorded: [], removed: [], kept: [] };
    for (const child of children) {
      const note = readNote(child.note);
      if (child.left) {
        await this.#adoptLeft(child, note, found);
        continue;
      }
      const project = this.#store.active;
      if (!note || !project || this.#store.activePath !== note.projectPath) {
        if (note) log(message.notAdopted(note.simulationPath, note.folder), 'error');
        // Followed to its end all the same, so that the shell can let go of it.
        if (child.code === null) await this.#followElsewhere(child.pid);
        else await processes.release(child.pid).catch(() => undefined);
        continue;
      }
      const run = this.#adoptedRun(note, project);
      if (child.code === null) {
        await this.#follow(child.pid, run);
        continue;
      }
      // A page that recorded the run and died before it could let go of it: not twice.
      if (project.data.postprocessor.some((entry) => entry.dir === note.entry.dir)) {
        await processes.release(child.pid).catch(() => undefined);
        continue;
      }
      // A run not ended by itself was stopped with its page.
      run.stopRequested = child.code !== 0;
      await this.#ended(run, { code: child.code, signal: null });
      await processes.release(child.pid).catch(() => undefined);
      const batchFolder = parentFolder(note.folder);
      const ofBatch = leafName(note.simulationPath) !== '' && parentFolder(note.simulationPath) !== '';
      if (child.code !== 0 && ofBatch && !batchFolders.includes(batchFolder)) batchFolders.push(batchFolder);
    }
    const told = leftRunsText(found);
    if (told !== null)
      await dialogs
        .message(told, { title: 'Kelvara', kind: 'warning' })
        .catch((error: unknown) => console.error(told, error));
    // The batches these runs belonged to ended with the page: a batch folder that no run was
    // kept in is removed as the batch runner removes it. Only an empty folder goes.
    if (this.#store.active?.data.preprocessor.retainKernelOutput) return;
    for (const folder of batchFolders) await files.remove(folder).catch(() => undefined);
  }

  /**
   * A run an earlier start of the program left when it died: recorded in its project when its
   * folder holds the complete results, handled as a stopped run otherwise (its folder removed
   * unless the project retains engine output), so that its name can run again.
   */
  async #adoptLeft(child: AdoptedChild, note: RunNote | null, found: LeftRuns): Promise<void> {
    if (!note) {
      found.kept.push(shownPath(child.cwd));
      await processes.release(child.pid).catch(() => undefined);
      return;
    }
    let project = this.#store.activePath === note.projectPath ? this.#store.active : null;
    try {
      project ??= await this.#store.read(note.projectPath);
    } catch (error) {
      // Its project cannot be read: the run is left as it is, for the user to see to.
      console.error(`Simulation ${note.simulationPath}:`, error);
      found.kept.push(shownPath(note.folder));
      await processes.release(child.pid).catch(() => undefined);
      return;
    }
    // One recorded already, or handled as failed (its folder gone), is not told again.
    const handled =
      project.data.postprocessor.some((entry) => entry.dir === note.entry.dir) ||
      !(await files.exists(note.folder).catch(() => false));
    if (!handled) {
      const complete = await resultsComplete(note.folder);
      const run = this.#adoptedRun(note, project);
      run.stopRequested = !complete;
      await this.#ended(run, { code: complete ? 0 : 1, signal: null });
      (complete ? found.recorded : found.removed).push(note.simulationPath);
    }
    await processes.release(child.pid).catch(() => undefined);
  }

  #adoptedRun(note: RunNote, project: Project): Run {
    let settle = () => undefined as void;
    const settled = new Promise<void>((resolve) => (settle = resolve));
    return {
      simulationPath: note.simulationPath,
      tree: note.tree,
      owner: { project, path: note.projectPath },
      folder: note.folder,
      entry: note.entry,
      createdFolder: true,
      child: null,
      stopRequested: false,
      ended: false,
      errorLines: new ErrorLines(),
      settled,
      settle,
      handled: false
    };
  }

  /** Follows a run still going on: it becomes the run in hand, its end handled as any run's. */
  async #follow(pid: number, run: Run): Promise<void> {
    const earlier = this.#run;
    if (earlier && !earlier.ended && earlier.child) this.#following.push(earlier);
    this.#run = run;
    this.#cwd = run.folder;
    try {
      const child = await processes.follow(pid, {
        onClose: async (exit) => {
          await this.#ended(run, exit);
          // A batch ended with its page: its folder goes once no run is kept in it.
          const ofBatch = leafName(run.simulationPath) !== '' && parentFolder(run.simulationPath) !== '';
          if (exit.code !== 0 && ofBatch && !run.owner.project.data.preprocessor.retainKernelOutput)
            await files.remove(parentFolder(run.folder)).catch(() => undefined);
        },
        onError: (text) => this.#processError(run, text),
        onStderr: (line, skipped) => {
          if (!run.ended) run.errorLines.add(line, skipped);
        }
      });
      this.#started(run, child);
    } catch (error) {
      // The shell no longer knows it: nothing is left to follow.
      console.error(`Simulation ${run.simulationPath}:`, error);
      this.#finish(run, 'Idle');
      run.handled = true;
      run.settle();
    }
  }

  /** Follows a run this page cannot record to its end, which only the log is told of. */
  async #followElsewhere(pid: number): Promise<void> {
    await processes
      .follow(pid, { onClose: () => undefined, onError: () => undefined })
      .catch((error: unknown) => console.error(error));
  }

  /** Kills the engine of the run in hand; one still starting is killed once it has started. */
  stop(): void {
    const run = this.#run;
    if (!run || run.ended) {
      return;
    }
    run.stopRequested = true;
    run.child?.kill().catch(() => undefined);
    // The other runs followed after a reload go with it: the user stops what the page shows.
    for (const other of this.#following.splice(0)) {
      if (other.ended) continue;
      other.stopRequested = true;
      other.child?.kill().catch(() => undefined);
    }
  }

  /** Removes the leftovers of the run in hand that the project does not retain. */
  cleanup(failed = false): Promise<void> {
    return this.#run ? this.#cleanup(this.#run, failed) : Promise.resolve();
  }

  #isCurrent(run: Run): boolean {
    return this.#run === run;
  }

  #started(run: Run, child: Child): void {
    if (run.ended) {
      return;
    }
    run.child = child;
    if (this.#isCurrent(run)) {
      this.#status = 'Running';
      this._watcher.watch(run.folder);
    }
    if (run.stopRequested) {
      child.kill().catch(() => undefined);
    }
  }

  #told(run: Run, outcome: RunEnd['outcome'], reason: string | null, found = false): void {
    run.handled = true;
    run.settle();
    try {
      this.#onEnd({ simulationPath: run.simulationPath, outcome, reason, ...(found ? { found } : {}) });
    } catch (error) {
      console.error(`Simulation ${run.simulationPath}:`, error);
    }
  }

  #finish(run: Run, status: RunStatus): void {
    run.ended = true;
    if (this.#isCurrent(run)) {
      this.#status = status;
      this._watcher.stop();
    }
  }

  #failBeforeStart(run: Run, text: string, reason: string): void {
    if (run.ended) return;
    this.#finish(run, 'Stopped');
    log(text, 'error');
    void this.#cleanup(run, true).then(() =>
      this.#told(run, run.stopRequested ? 'stopped' : 'unstarted', reason)
    );
  }

  #processError(run: Run, text: string): void {
    if (run.ended) return;
    console.error(`Simulation ${run.simulationPath}:`, text);
    this.#finish(run, 'Stopped');
    this.#tellEngineErrors(run);
    log(message.failed(run.simulationPath), 'error');
    void this.#cleanup(run, true).then(() =>
      this.#told(run, run.stopRequested ? 'stopped' : 'failed', run.errorLines.last ?? text)
    );
  }

  /** The engine's own words on why it failed go to the log before the run's end. */
  #tellEngineErrors(run: Run): void {
    for (const text of run.errorLines.messages(run.simulationPath)) log(text, 'error');
  }

  async #ended(run: Run, exit: ChildExit): Promise<void> {
    if (run.ended) return;
    const succeeded = exit.code === 0;
    this.#finish(run, succeeded ? 'Idle' : 'Stopped');
    // An engine that ended well in a folder removed meanwhile left nothing to list.
    if (succeeded && !(await files.exists(run.folder).catch(() => true))) {
      if (this.#isCurrent(run)) this.#status = 'Stopped';
      log(message.folderGone(run.simulationPath, shownPath(run.folder)), 'error');
      this.#told(run, 'failed', `its folder ${shownPath(run.folder)} was removed while the engine ran`, true);
      return;
    }
    // A failed run's folder is kept only when output is retained; else nothing is written
    // into it (nor through a link that took its place).
    const kept = succeeded || run.owner.project.data.preprocessor.retainKernelOutput;
    try {
      if (kept) await files.writeTextFile(joinPath(run.folder, '.kvcache'), JSON.stringify(run.tree));
    } catch (error) {
      // Without it the run's set-up cannot be taken back into the preprocessor.
      reportFailure(`Save the set-up of simulation ${run.simulationPath}`, error);
    }
    if (!succeeded) {
      this.#tellEngineErrors(run);
      log(message.failed(run.simulationPath), 'error');
      await this.#cleanup(run, true);
      this.#told(run, run.stopRequested ? 'stopped' : 'failed', run.errorLines.last);
      return;
    }
    const { project, path } = run.owner;
    project.data.postprocessor.push({ ...run.entry });
    log(message.succeeded(run.simulationPath), 'info');
    // The entry goes to the project the run belongs to, even when another one is open now.
    const saved =
      project === this.#store.active ? this.#store.save() : this.#store.saveProject(project, path);
    // The run is recorded in memory only until a save succeeds: the user must know.
    await saved.catch((error: unknown) => reportFailure('Save project', error));
    await this.#cleanup(run, false);
    this.#told(run, 'succeeded', null);
  }

  /** Removes what the project does not retain of a run: all of a failed run's folder. */
  async #cleanup(run: Run, failed: boolean): Promise<void> {
    if (run.owner.project.data.preprocessor.retainKernelOutput) {
      return;
    }
    // Through real folders only: a run folder, or a folder on its way, swapped for a link
    // while the engine ran is left as it is, and nothing behind the link is touched.
    const within = simulationsFolder(run.owner.path);
    if (failed) {
      if (run.createdFolder) {
        await files.remove(run.folder, { recursive: true, within }).catch((error) => console.error(error));
      }
      return;
    }
    await files.remove(joinPath(run.folder, 'quordat'), { within }).catch(() => undefined);
    await files.remove(joinPath(run.folder, 'quorcontrol'), { within }).catch(() => undefined);
  }
}
