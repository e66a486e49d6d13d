// The typed client of the native side: one function per command of the program's own, with its
// argument keys and its reply as the dispatcher writes them, and typed wrappers of the shell's
// services that the pages use. Pages and state modules import from here; nothing outside
// `lib/host` names a command or a plugin operation as a bare text.

import { trackBusy } from './busy';
import type {
  CommandArgs,
  CommandName,
  CommandReply,
  Float,
  ImportReplaces,
  ResultsMetadata,
  TopPoint,
  ViewPoint
} from './contract';
import { host } from './index';
import type {
  AdoptedChild,
  Child,
  ChildHandlers,
  ColorScheme,
  FolderOptions,
  InstanceMark,
  OpenDialogOptions,
  QuestionOptions,
  SaveDialogOptions,
  SpawnOptions,
  Unlisten,
  WindowOptions
} from './types';

// The commands' argument and reply types come from the contract that the dispatcher's route
// table is generated from, so that a key or a reply that differs is a type error here.
export type * from './contract';

function call<C extends CommandName>(command: C, args: CommandArgs<C>): Promise<CommandReply<C>> {
  return host().invoke(command, args);
}

/** The levels the console window knows; any other shows in the error colour. */
export type LogLevel = 'info' | 'warning' | 'error';

/** Appends a line to the simulation log; every window receives the whole log as event "log". */
export function log(message: string, level: LogLevel): Promise<null> {
  return call('log', { message, level });
}

/** Sends the whole log as event "log" to every window without adding to it. */
export function refresh(): Promise<null> {
  return call('refresh', {});
}

/**
 * Loads a run folder into the results store; `downsample` 1 keeps every sample. Rejects with
 * the load error.
 */
export function resultsLoad(path: string, downsample: number): Promise<null> {
  return call('results_load', { path, downsample });
}

export function loadedResultsMetadata(): Promise<ResultsMetadata> {
  return call('loaded_results_metadata', {});
}

/** The C-scan of the loaded result, one point per scan position. */
export function loadedResultsTop(): Promise<TopPoint[]> {
  return call('loaded_results_top', {});
}

/** The A-scan at the scan position (x, y); empty when none is stored there. */
export function loadedResultsSignal(x: number, y: number): Promise<Float[]> {
  return call('loaded_results_signal', { x, y });
}

/** The B-scan along x at the scan row y: [x, sample index, value] points. */
export function loadedResultsSide(y: number): Promise<ViewPoint[]> {
  return call('loaded_results_side', { y });
}

/** The D-scan along y at the scan column x: [y, sample index, value] points. */
export function loadedResultsFront(x: number): Promise<ViewPoint[]> {
  return call('loaded_results_front', { x });
}

/** Packs the project file (first of `roots`) and the run folders after it into one archive. */
export function exportBzip2(roots: string[], destinationFile: string): Promise<null> {
  return trackBusy('export', call('export_bzip2', { roots, destinationFile }));
}

/** Unpacks a project archive into a folder; resolves with the path of its project file. */
export function importBzip2(archiveFile: string, destinationFolder: string): Promise<string> {
  // Without "replaceExisting" the answer is always the path.
  return trackBusy('import', call('import_bzip2', { archiveFile, destinationFolder }) as Promise<string>);
}

/**
 * The import, unless the folder already holds files it would write: then nothing is written
 * and the answer says what would have been replaced.
 */
export function importBzip2UnlessReplacing(
  archiveFile: string,
  destinationFolder: string
): Promise<string | ImportReplaces> {
  return trackBusy(
    'import',
    call('import_bzip2', { archiveFile, destinationFolder, replaceExisting: false })
  );
}

// The shell's services. Each wrapper looks the bridge up when it is called, so that a bridge
// installed later (a test's fake) serves callers that imported these earlier.

/** Files and folders, by path text ("\" and "/" alike). */
export const files = {
  /** Creates a folder; with `recursive` its missing parents too, with `within` through real folders only. */
  mkdir: (path: string, options?: FolderOptions): Promise<void> => host().fs.mkdir(path, options),
  /** The file's text; with `tail`, only its last whole lines within that many bytes. */
  readTextFile: (path: string, options?: { tail?: number }): Promise<string> =>
    host().fs.readTextFile(path, options),
  writeTextFile: (path: string, contents: string): Promise<void> => host().fs.writeTextFile(path, contents),
  /** Removes a file, or a folder (with `recursive` everything in it); with `within`, never through a link. */
  remove: (path: string, options?: FolderOptions): Promise<void> => host().fs.remove(path, options),
  exists: (path: string): Promise<boolean> => host().fs.exists(path)
};

/** The native file dialogs and message box. */
export const dialogs = {
  /** The chosen path, or null when the user cancels. */
  open: (options: OpenDialogOptions): Promise<string | null> => host().dialog.open(options),
  /** The chosen path, or null when the user cancels. */
  save: (options: SaveDialogOptions): Promise<string | null> => host().dialog.save(options),
  /** Shows the message box; does not wait for it to close. */
  message: (text: string, options?: { title?: string; kind?: 'info' | 'warning' | 'error' }): Promise<void> =>
    host().dialog.message(text, options),
  /**
   * A modal question over the calling window with buttons of its own: resolves with the label
   * of the chosen button, or null when the box was closed without a choice (Escape).
   */
  ask: (text: string, options: QuestionOptions): Promise<string | null> => host().dialog.ask(text, options),
  /** Closes the open questions asked with that tag: what they asked about is over. */
  withdraw: (tag: string): Promise<void> => host().dialog.withdraw(tag)
};

/** Opening a path with the system's default application (a folder in the file manager). */
export const opener = {
  openPath: (path: string): Promise<void> => host().opener.openPath(path)
};

/** The shipped engine executables and the system browser. */
export const processes = {
  /**
   * Starts "binaries/Quorsix" or "binaries/Quorwick" in `cwd` without arguments; resolves once
   * it has started, rejects with the start error.
   */
  spawn: (program: string, options: SpawnOptions, handlers: ChildHandlers): Promise<Child> =>
    host().process.spawn(program, options, handlers),
  /** The children of this window's earlier pages, ended or still running. */
  adopt: (): Promise<AdoptedChild[]> => host().process.adopt(),
  /** Takes over an adopted child still running (or ended meanwhile). */
  follow: (pid: number, handlers: ChildHandlers): Promise<Child> => host().process.follow(pid, handlers),
  /** An adopted child's end is handled. */
  release: (pid: number): Promise<void> => host().process.release(pid),
  openUrl: (url: string): Promise<void> => host().process.openUrl(url)
};

/** Copies of the program: this one's mark, and whether the copy a mark names still runs. */
export const instances = {
  own: (): Promise<InstanceMark> => host().app.instance(),
  running: (mark: InstanceMark): Promise<boolean> => host().app.instanceRunning(mark)
};

/** Well-known folders and path texts. */
export const paths = {
  documentDir: (): Promise<string> => host().path.documentDir(),
  resourceDir: (): Promise<string> => host().path.resourceDir(),
  /** The program's own data folder; it may not exist yet. */
  appDataDir: (): Promise<string> => host().path.appDataDir(),
  basename: (path: string, ext?: string): Promise<string> => host().path.basename(path, ext),
  /** The extension without its dot; rejects for a path without one. */
  extname: (path: string): Promise<string> => host().path.extname(path)
};

/** The calling window, and opening another one. */
export const windows = {
  label: (): string => host().window.label(),
  title: (): Promise<string> => host().window.title(),
  minimize: (): Promise<void> => host().window.minimize(),
  maximize: (): Promise<void> => host().window.maximize(),
  unmaximize: (): Promise<void> => host().window.unmaximize(),
  isMaximized: (): Promise<boolean> => host().window.isMaximized(),
  close: (): Promise<void> => host().window.close(),
  startDragging: (): Promise<void> => host().window.startDragging(),
  /** The task-bar progress, 0 to 1; null clears it. */
  setProgress: (fraction: number | null): Promise<void> => host().window.setProgress(fraction),
  /** Called with the new state each time the window is maximised or restored. */
  onMaximizedChanged: (handler: (maximized: boolean) => void): Promise<Unlisten> =>
    host().window.onMaximizedChanged(handler),
  /** The page's colour scheme, which the shell's dialogs and message boxes follow. */
  setTheme: (scheme: ColorScheme): Promise<void> => host().window.setTheme(scheme),
  /** Closing the window from the window manager calls `handler` instead while it listens. */
  onCloseRequested: (handler: () => void): Promise<Unlisten> => host().window.onCloseRequested(handler),
  /** Opens the window with this label, or focuses it when it is open. */
  open: (label: string, options: WindowOptions): Promise<void> => host().window.open(label, options)
};

/** The events the native side sends to the pages, with their payloads. */
export interface EventPayloads {
  /** The whole simulation log: one JSON text of {"level", "message", "timestamp"} per line. */
  log: string[];
}

export const events = {
  listen: <E extends keyof EventPayloads>(
    event: E,
    handler: (payload: EventPayloads[E]) => void
  ): Promise<Unlisten> => host().events.listen(event, handler)
};

/** The program's version text. */
export function appVersion(): Promise<string> {
  return host().app.getVersion();
}
