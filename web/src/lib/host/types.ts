// The bridge to the native side: the program's commands, the shell's plugins (files, dialogs,
// child processes, opener, paths, windows) and events. Pages and state modules call it through
// the typed functions of `commands.ts`; the web view installs its bridge, tests a fake, with
// `setHost()`.

import type { CommandArgs, CommandName, CommandReply } from './contract';

export type Unlisten = () => void;

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  filters?: FileFilter[];
  defaultPath?: string;
  directory?: boolean;
  multiple?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  filters?: FileFilter[];
  defaultPath?: string;
}

/** How a child process ended: its exit code (1 when it was killed). */
export interface ChildExit {
  code: number | null;
  signal: number | null;
}

export interface ChildHandlers {
  onClose: (exit: ChildExit) => void;
  onError: (message: string) => void;
  /**
   * One line the child wrote on its error stream, without the line break; `skipped` lines
   * before it were left out on the way (a child that floods its error stream).
   */
  onStderr?: (line: string, skipped: number) => void;
}

export interface Child {
  readonly pid: number;
  kill(): Promise<void>;
}

/** A child started by a page of this window that is gone, as the shell kept it. */
export interface AdoptedChild {
  pid: number;
  cwd: string;
  /** The note its page gave at the start, as given. */
  note: string;
  /** Its exit code: 1 when the shell stopped it. */
  code: number;
}

export interface FileSystem {
  /** Creates a folder; with `recursive` its missing parents too. */
  mkdir(path: string, options?: { recursive?: boolean }): Promise<void>;
  /**
   * Reads a text file. With `tail`, only its last whole lines within that many bytes (at most
   * 1 MiB): a reader of a file that keeps growing needs no more than its end.
   */
  readTextFile(path: string, options?: { tail?: number }): Promise<string>;
  writeTextFile(path: string, contents: string): Promise<void>;
  /** Removes a file, or a folder (with `recursive` everything in it). */
  remove(path: string, options?: { recursive?: boolean }): Promise<void>;
  exists(path: string): Promise<boolean>;
}

export interface SpawnOptions {
  cwd: string;
  /** Kept by the shell with the child, for a page loaded again in this window to take it over. */
  note?: string;
}

export interface Processes {
  /**
   * Starts one of the shipped engine executables ("binaries/Quorsix" or "binaries/Quorwick")
   * with `cwd` as its working directory and no arguments. Resolves once it has started;
   * rejects with the start error.
   */
  spawn(program: string, options: SpawnOptions, handlers: ChildHandlers): Promise<Child>;
  /**
   * The children started by the pages this window had before this one (a page whose web
   * process ended): those still running are stopped first. Each is handed out once.
   */
  adopt(): Promise<AdoptedChild[]>;
  /** Opens a web address in the system browser. */
  openUrl(url: string): Promise<void>;
}

export interface QuestionOptions {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
  /** The labels of the box's buttons, in the order shown; the first is the default. */
  buttons: string[];
  /** Names the question for `withdraw`. */
  tag?: string;
}

export interface Dialogs {
  open(options: OpenDialogOptions): Promise<string | null>;
  save(options: SaveDialogOptions): Promise<string | null>;
  /** The native message dialog that stands in for a page's alert; does not wait. */
  message(text: string, options?: { title?: string; kind?: 'info' | 'warning' | 'error' }): Promise<void>;
  /** A modal question: the label of the chosen button, or null when the box was closed (Escape). */
  ask(text: string, options: QuestionOptions): Promise<string | null>;
  /** Closes the open questions of that tag, each answering as a box closed without a choice. */
  withdraw(tag: string): Promise<void>;
}

/** The colour scheme of a page, which the shell's dialogs and message boxes follow. */
export type ColorScheme = 'dark' | 'light';

export interface Paths {
  documentDir(): Promise<string>;
  resourceDir(): Promise<string>;
  /** The program's own data folder (beside the web view's local storage); it may not exist yet. */
  appDataDir(): Promise<string>;
  basename(path: string, ext?: string): Promise<string>;
  /** The extension without its dot; rejects for a path without one. */
  extname(path: string): Promise<string>;
}

export interface WindowOptions {
  url: string;
  title?: string;
  width?: number;
  height?: number;
  /** The smallest size the user can resize the window to. */
  minWidth?: number;
  minHeight?: number;
  decorations?: boolean;
  transparent?: boolean;
  /** The label of a window to open centred over. */
  centerOver?: string;
}

export interface Opener {
  /** Opens a path with the system's default application: a folder in the file manager. */
  openPath(path: string): Promise<void>;
}

export interface Windows {
  label(): string;
  title(): Promise<string>;
  minimize(): Promise<void>;
  maximize(): Promise<void>;
  unmaximize(): Promise<void>;
  isMaximized(): Promise<boolean>;
  close(): Promise<void>;
  startDragging(): Promise<void>;
  /** The task-bar progress indicator; succeeds and does nothing where there is none. */
  setProgress(fraction: number | null): Promise<void>;
  /** Called with the new state each time the window is maximised or restored. */
  onMaximizedChanged(handler: (maximized: boolean) => void): Promise<Unlisten>;
  /** Tells the shell the page's colour scheme, for its dialogs and message boxes. */
  setTheme(scheme: ColorScheme): Promise<void>;
  /**
   * While a handler listens, closing the window from the window manager (Alt+F4, its close
   * button) only calls the handler, which closes the window itself when it wants.
   */
  onCloseRequested(handler: () => void): Promise<Unlisten>;
  /** Opens (or focuses) the window with this label. */
  open(label: string, options: WindowOptions): Promise<void>;
}

export interface Events {
  listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten>;
}

export interface HostBridge {
  /** Sends one of the program's commands; resolves with its JSON reply, rejects with its error text. */
  invoke<C extends CommandName>(command: C, args: CommandArgs<C>): Promise<CommandReply<C>>;
  fs: FileSystem;
  process: Processes;
  dialog: Dialogs;
  opener: Opener;
  path: Paths;
  window: Windows;
  events: Events;
  app: {
    getVersion(): Promise<string>;
    /** This copy of the program's mark, by which another copy tells whether it still runs. */
    instance(): Promise<InstanceMark>;
    instanceRunning(mark: InstanceMark): Promise<boolean>;
  };
}

/** A running copy of the program: its process identifier and the time that process started. */
export interface InstanceMark {
  pid: number;
  started: string;
}
