// The typed client of the native side: one function per command of the program's own, with its
// argument keys and its reply as the dispatcher writes them, and typed wrappers of the shell's
// services that the pages use. Pages and state modules import from here; nothing outside
// `lib/host` names a command or a plugin operation as a bare text.

import { trackBusy } from './busy';
import { host } from './index';
import type {
  AdoptedChild,
  Child,
  ChildHandlers,
  ColorScheme,
  OpenDialogOptions,
  QuestionOptions,
  SaveDialogOptions,
  SpawnOptions,
  Unlisten,
  WindowOptions
} from './types';

/**
 * A 32-bit float as the native side writes it: null when it is not finite (a NaN sample, a
 * maximum output whose power of ten overflows), so that a reader cannot take it for a number.
 */
export type Float = number | null;

/** One point of the C-scan: the scan position (whole numbers) and its value. */
export type TopPoint = [x: number, y: number, value: Float];

/**
 * One point of a side view ([x, sample index, value]) or of a front view
 * ([y, sample index, value]); positions and sample indices are whole numbers.
 */
export type ViewPoint = [position: number, sample: number, value: Float];

export interface Vector2 {
  x: Float;
  y: Float;
}

export interface Vector3 {
  x: Float;
  y: Float;
  z: Float;
}

/** A range of the scan along one axis, or the time gate of the samples. */
export interface AxisRange {
  start: Float;
  end: Float;
  increment: Float;
}

export interface WaveProperties {
  /** 1 SV, 2 SH, 3 L; 0 until the report names the type. */
  typeOfProbe: number;
  angle: Float;
  elements: Vector2;
  size: Vector2;
  rotation: Float;
  nearfield: { length: Float; wavelength: Float };
}

export interface ImmersionProperties {
  fluidWavespeed: Float;
  densityRatio: Float;
  distance: Float;
  eulers: Vector3;
}

export interface ProbeInfo {
  frequency: Float;
  bandwidth: Float;
  /** 0 fluid, 1 glued. */
  couplant: Float;
  trueAngle: Float;
  waveProperties: WaveProperties | null;
  immersionProperties: ImmersionProperties | null;
  /** Never set: always null. */
  focalDistance: null;
}

interface DefectPlace {
  position: Vector2;
  /** Depth to the defect's centre; to the back surface for a surface-breaking crack. */
  depth: Float;
}

export interface DefectInfo {
  spherical_cavity: (DefectPlace & { diameter: Float }) | null;
  spherical_inclusion:
    | (DefectPlace & {
        diameter: Float;
        density: Float;
        wavespeedCompressional: Float;
        wavespeedShear: Float;
      })
    | null;
  circular_crack: (DefectPlace & { diameter: Float; eulers: Vector2 }) | null;
  spheroidal_cavity: (DefectPlace & { axes: Vector2; eulers: Vector2 }) | null;
  rectangular_crack: (DefectPlace & { sides: Vector2; tilt: Float }) | null;
  strip_like_crack: (DefectPlace & { width: Float; tilt: Float }) | null;
  side_drilled_hole: (DefectPlace & { diameter: Float }) | null;
  surface_breaking_strip_like_crack:
    (DefectPlace & { width: Float; verticalTilt: Float; horizontalTilt: Float }) | null;
}

/** The loaded result's record, as "loaded_results_metadata" answers it: every key, nulls where absent. */
export interface ResultsMetadata {
  wavespeeds: { compressional: Float; shear: Float };
  coordinates: { x: AxisRange; y: AxisRange };
  probe: ProbeInfo;
  defect: DefectInfo;
  calibration: { diameter: Float; depth: Float };
  /** The engine's number of frequencies, a whole number. */
  frequencies: Float;
  timegate: AxisRange;
  /** The engine's accuracy index, a whole number. */
  accuracy: Float;
  maxOutput: Float;
  amplitude: Float;
  /** Samples per A-scan. */
  samples: number;
}

/** How the dispatcher takes one argument (named as its argument reader names them). */
export type ArgumentKind = 'text' | 'text_list' | 'usize' | 'i32' | 'optional_flag';

interface ArgumentTypes {
  text: string;
  text_list: string[];
  /** A JSON integer from 0 up. */
  usize: number;
  /** A JSON integer in the 32-bit signed range. */
  i32: number;
  /** true or false; a caller may leave it out. */
  optional_flag: boolean;
}

/**
 * The program's commands: every argument key with the kind the dispatcher takes it as, in the
 * order in which it takes them. The first argument that cannot be taken rejects the call.
 */
export const COMMANDS = {
  log: { message: 'text', level: 'text' },
  refresh: {},
  results_load: { path: 'text', downsample: 'usize' },
  loaded_results_metadata: {},
  loaded_results_top: {},
  loaded_results_signal: { x: 'i32', y: 'i32' },
  loaded_results_side: { y: 'i32' },
  loaded_results_front: { x: 'i32' },
  export_bzip2: { roots: 'text_list', destinationFile: 'text' },
  import_bzip2: { archiveFile: 'text', destinationFolder: 'text', replaceExisting: 'optional_flag' }
} as const satisfies Record<string, Record<string, ArgumentKind>>;

export type CommandName = keyof typeof COMMANDS;

type Kinds<C extends CommandName> = (typeof COMMANDS)[C];
type Optional<C extends CommandName, K extends keyof Kinds<C>> = Kinds<C>[K] extends `optional_${string}`
  ? true
  : false;

export type CommandArgs<C extends CommandName> = {
  -readonly [K in keyof Kinds<C> as Optional<C, K> extends true ? never : K]: ArgumentTypes[Kinds<C>[K] &
    ArgumentKind];
} & {
  -readonly [K in keyof Kinds<C> as Optional<C, K> extends true ? K : never]?: ArgumentTypes[Kinds<C>[K] &
    ArgumentKind];
};

/**
 * The answer of an import told not to replace anything, when the destination already holds
 * files that it would write: how many, and the project file's name when it is one of them.
 * Nothing was written.
 */
export interface ImportReplaces {
  replaces: number;
  projectFile: string | null;
}

/** What each command resolves with; a failure rejects with the native error text. */
export interface CommandReplies {
  log: null;
  refresh: null;
  results_load: null;
  loaded_results_metadata: ResultsMetadata;
  loaded_results_top: TopPoint[];
  /** Empty when nothing is stored for the position. */
  loaded_results_signal: Float[];
  loaded_results_side: ViewPoint[];
  loaded_results_front: ViewPoint[];
  export_bzip2: null;
  /** The path of the extracted project file; with "replaceExisting" false, maybe what it would replace. */
  import_bzip2: string | ImportReplaces;
}

export type CommandReply<C extends CommandName> = CommandReplies[C];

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
  /** Creates a folder; with `recursive` its missing parents too. */
  mkdir: (path: string, options?: { recursive?: boolean }): Promise<void> => host().fs.mkdir(path, options),
  /** The file's text; with `tail`, only its last whole lines within that many bytes. */
  readTextFile: (path: string, options?: { tail?: number }): Promise<string> =>
    host().fs.readTextFile(path, options),
  writeTextFile: (path: string, contents: string): Promise<void> => host().fs.writeTextFile(path, contents),
  /** Removes a file, or a folder (with `recursive` everything in it). */
  remove: (path: string, options?: { recursive?: boolean }): Promise<void> => host().fs.remove(path, options),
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
  ask: (text: string, options: QuestionOptions): Promise<string | null> => host().dialog.ask(text, options)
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
  /** The children of this window's earlier pages, handed out once; those running are stopped. */
  adopt: (): Promise<AdoptedChild[]> => host().process.adopt(),
  openUrl: (url: string): Promise<void> => host().process.openUrl(url)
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
