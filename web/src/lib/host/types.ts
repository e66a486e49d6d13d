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
  /** The child's end; the shell keeps it for a page loaded again until what this gives has settled. */
  onClose: (exit: ChildExit) => void | Promise<void>;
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
  /** Its exit code; null while it still runs (`follow` takes it over) or when it is not known. */
  code: number | null;
  /**
   * Left by an earlier start of the program that died while it ran: its end is not known, and
   * the shell has ended it if it still ran.
   */
  left?: boolean;
}

export interface FolderOptions {
  recursive?: boolean;
  within?: string;
}

export interface FileSystem {
  /**
   * Creates a folder; with `recursive` its missing parents too. With `within`, the folder lies
   * below that existing folder and every folder on the way must be a real one: a symbolic link
   * there is refused, never followed.
   */
  mkdir(path: string, options?: FolderOptions): Promise<void>;
  /**
   * Reads a text file. With `tail`, only its last whole lines within that many bytes (at most
   * 1 MiB): a reader of a file that keeps growing needs no more than its end.
   */
  readTextFile(path: string, options?: { tail?: number }): Promise<string>;
  writeTextFile(path: string, contents: string): Promise<void>;
  /**
   * Removes a file, or a folder (with `recursive` everything in it); a link is removed as a
   * link and never followed. With `within`, every folder from that one down to the path must
   * be a real one, and a link there or at the path is refused: nothing is removed.
   */
  remove(path: string, options?: FolderOptions): Promise<void>;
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
   * process ended), ended or still running. Each is kept by the shell until this page has
   * released it or followed it to its end, so that a page that dies meanwhile leaves it to
   * the next one.
   */
  adopt(): Promise<AdoptedChild[]>;
  /**
   * Takes over an adopted child: its end (at once, if it has ended already) and its error
   * lines go to `handlers`, as to the page that started it.
   */
  follow(pid: number, handlers: ChildHandlers): Promise<Child>;
  /** The end of an adopted child is handled: the shell no longer keeps it. */
  release(pid: number): Promise<void>;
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
