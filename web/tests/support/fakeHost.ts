// An in-memory host for the stores' and runners' tests: a small file system keyed by path text
// (both separators read alike), engine starts that the test confirms, refuses, ends and kills
// by hand, and the "log" command's lines. Nothing here touches the real disk or processes.
import type {
  AdoptedChild,
  Child,
  ChildHandlers,
  Dialogs,
  FolderOptions,
  HostBridge,
  InstanceMark,
  SpawnOptions
} from '$lib/host';
import type { CommandArgs, CommandName, CommandReply } from '$lib/host/commands';
import { quietWindow } from './quietWindow';

export type FsOperation = 'mkdir' | 'readTextFile' | 'writeTextFile' | 'remove' | 'exists';

export interface LogLine {
  message: string;
  level: string;
}

/** One requested engine start, driven by the test. */
export class FakeSpawn {
  killed = false;
  /** The page's note given with the start. */
  note: string | undefined;
  #resolve!: (child: Child) => void;
  #reject!: (error: unknown) => void;
  readonly started: Promise<Child>;

  constructor(
    readonly program: string,
    readonly cwd: string,
    readonly handlers: ChildHandlers,
    private readonly killEndsWithOne: () => boolean
  ) {
    this.started = new Promise<Child>((resolve, reject) => {
      this.#resolve = resolve;
      this.#reject = reject;
    });
  }

  /** The shell confirms the start. */
  confirm(): void {
    this.#resolve({
      pid: 4242,
      kill: async () => {
        this.killed = true;
        // The shell reports a killed child as ended with code 1.
        if (this.killEndsWithOne()) queueMicrotask(() => this.handlers.onClose({ code: 1, signal: 9 }));
      }
    });
  }

  /** The shell reports that the program could not be started. */
  refuse(message = 'program not found'): void {
    this.#reject(new Error(message));
  }

  exit(code: number | null): void {
    this.handlers.onClose({ code, signal: null });
  }

  error(message: string): void {
    this.handlers.onError(message);
  }

  /** The engine writes one line on its error stream. */
  stderr(line: string, skipped = 0): void {
    this.handlers.onStderr?.(line, skipped);
  }
}

const key = (path: string) => path.replace(/\\/g, '/').replace(/\/+$/, '');
const parentOf = (path: string) => key(path).slice(0, Math.max(0, key(path).lastIndexOf('/')));

export class FakeHost implements HostBridge {
  readonly files = new Map<string, string>();
  readonly dirs = new Set<string>();
  readonly logs: LogLine[] = [];
  readonly spawns: FakeSpawn[] = [];
  /** Every file-system call in order, as [operation, path text as given]. */
  readonly calls: [FsOperation, string][] = [];
  /** A file-system call for which this answers true fails. */
  failWhen: (operation: FsOperation, path: string) => boolean = () => false;
  /** Whether a kill makes the child report its end with code 1 (as the shell does). */
  killEndsWithOne = true;
  /** Each write waits for this before it lands, so that tests can hold writes back. */
  beforeWrite: (path: string, contents: string) => Promise<void> = async () => undefined;
  /** Every write that landed, in landing order. */
  readonly landed: [string, string][] = [];

  /** Symbolic links, by where they are, to the folder they lead to. */
  readonly links = new Map<string, string>();

  constructor(folders: string[] = []) {
    for (const folder of folders) this.#addDir(folder);
  }

  #addDir(path: string): void {
    let folder = key(path);
    while (folder !== '' && !this.dirs.has(folder)) {
      this.dirs.add(folder);
      folder = parentOf(folder);
    }
  }

  #call(operation: FsOperation, path: string): void {
    this.calls.push([operation, path]);
    if (this.failWhen(operation, path)) throw new Error(`${operation} failed: ${path}`);
  }

  /** Takes a file or a folder with everything in it away, as a user's file manager would. */
  remove(path: string): void {
    const target = key(path);
    this.files.delete(target);
    this.dirs.delete(target);
    for (const p of [...this.files.keys()]) if (p.startsWith(target + '/')) this.files.delete(p);
    for (const p of [...this.dirs]) if (p.startsWith(target + '/')) this.dirs.delete(p);
  }

  /** Puts a link to the folder `target` at `path`, in the place of what was there. */
  link(path: string, target: string): void {
    this.dirs.delete(key(path));
    this.#addDir(parentOf(path));
    this.links.set(key(path), key(target));
  }

  /** The path the file system reaches: every link on the way followed. */
  #resolve(path: string): string {
    let resolved = key(path);
    for (let hops = 0; hops < 40; hops++) {
      const via = [...this.links.keys()].find((link) => resolved === link || resolved.startsWith(link + '/'));
      if (via === undefined) return resolved;
      resolved = this.links.get(via)! + resolved.slice(via.length);
    }
    throw new Error(`too many links: ${path}`);
  }

  /** A refusal, as the shell words it, of a link below `within` on the way to `path` or at it. */
  #linkOnTheWay(verb: string, path: string, within: string): Error | null {
    const root = key(within);
    if (!key(path).startsWith(root + '/')) return new Error(`cannot ${verb} ${path} is not inside ${within}`);
    const names = key(path)
      .slice(root.length + 1)
      .split('/');
    for (let k = 1; k <= names.length; k++) {
      const way = [root, ...names.slice(0, k)].join('/');
      if (this.links.has(way))
        return new Error(`cannot ${verb} ${path}: ${way} is a symbolic link, not a folder`);
    }
    return null;
  }

  file(path: string): string | undefined {
    return this.files.get(key(path));
  }

  /** The names directly inside a folder, sorted. */
  list(folder: string): string[] {
    const prefix = key(folder) + '/';
    const names = new Set<string>();
    for (const path of [...this.files.keys(), ...this.dirs]) {
      if (path.startsWith(prefix)) names.add(path.slice(prefix.length).split('/')[0]);
    }
    return [...names].sort();
  }

  writeFile(path: string, text: string): void {
    this.#addDir(parentOf(path));
    this.files.set(key(path), text);
  }

  fs = {
    mkdir: async (path: string, options?: FolderOptions) => {
      this.#call('mkdir', path);
      const refused = options?.within === undefined ? null : this.#linkOnTheWay('make', path, options.within);
      if (refused) throw refused;
      const folder = this.#resolve(path);
      if (this.files.has(folder)) throw new Error(`exists as a file: ${path}`);
      if (options?.recursive) {
        this.#addDir(folder);
        return;
      }
      if (this.dirs.has(folder)) throw new Error(`folder exists: ${path}`);
      if (!this.dirs.has(parentOf(folder))) throw new Error(`no parent folder: ${path}`);
      this.dirs.add(folder);
    },
    readTextFile: async (path: string, options?: { tail?: number }) => {
      this.#call('readTextFile', path);
      const text = this.files.get(this.#resolve(path));
      if (text === undefined) throw new Error(`no such file: ${path}`);
      const tail = options?.tail;
      if (tail === undefined || text.length <= tail) return text;
      // As the host gives it: the last whole lines within `tail` (characters stand for bytes here).
      const end = text.slice(text.length - tail - 1);
      const newline = end.indexOf('\n');
      return newline < 0 ? '' : end.slice(newline + 1);
    },
    writeTextFile: async (path: string, contents: string) => {
      this.#call('writeTextFile', path);
      await this.beforeWrite(path, contents);
      const target = this.#resolve(path);
      if (!this.dirs.has(parentOf(target))) throw new Error(`no parent folder: ${path}`);
      this.files.set(target, contents);
      this.landed.push([path, contents]);
    },
    remove: async (path: string, options?: FolderOptions) => {
      this.#call('remove', path);
      const refused =
        options?.within === undefined ? null : this.#linkOnTheWay('remove', path, options.within);
      if (refused) throw refused;
      // A link is removed as a link, never followed.
      if (this.links.delete(key(path))) return;
      const target = this.#resolve(path);
      if (this.files.delete(target)) return;
      if (!this.dirs.has(target)) throw new Error(`no such file or folder: ${path}`);
      const inside = [...this.files.keys(), ...this.dirs].filter((p) => p.startsWith(target + '/'));
      if (inside.length > 0 && !options?.recursive) throw new Error(`folder not empty: ${path}`);
      for (const p of inside) {
        this.files.delete(p);
        this.dirs.delete(p);
      }
      this.dirs.delete(target);
    },
    exists: async (path: string) => {
      this.#call('exists', path);
      const target = this.#resolve(path);
      return this.files.has(target) || this.dirs.has(target);
    }
  };

  process = {
    spawn: (program: string, options: SpawnOptions, handlers: ChildHandlers) => {
      const spawn = new FakeSpawn(program, options.cwd, handlers, () => this.killEndsWithOne);
      spawn.note = options.note;
      this.spawns.push(spawn);
      return spawn.started;
    },
    /** What the shell kept of the children of this window's earlier pages; handed out once. */
    adopt: async () => this.adoptable.splice(0),
    /** Follows an adopted child: the handlers go to a spawn of its own, confirmed at once. */
    follow: async (pid: number, handlers: ChildHandlers) => {
      this.followed.push(pid);
      const spawn = new FakeSpawn('', '', handlers, () => this.killEndsWithOne);
      this.spawns.push(spawn);
      spawn.confirm();
      return spawn.started;
    },
    release: async (pid: number) => {
      this.released.push(pid);
    },
    openUrl: async () => undefined
  };

  adoptable: AdoptedChild[] = [];
  /** The adopted children followed and released, by pid, in order. */
  followed: number[] = [];
  released: number[] = [];

  /** The texts shown in message boxes, in order. */
  messages: string[] = [];

  dialog: Dialogs = {
    open: async () => null,
    save: async () => null,
    message: async (text: string) => {
      this.messages.push(text);
    },
    ask: async () => null,
    withdraw: async () => undefined
  };

  opener = { openPath: async () => undefined };

  path = {
    documentDir: async () => '/documents',
    resourceDir: async () => '/resources',
    appDataDir: async () => '/data/kelvara',
    basename: async (path: string) => key(path).slice(key(path).lastIndexOf('/') + 1),
    extname: async (path: string) => {
      const base = key(path).slice(key(path).lastIndexOf('/') + 1);
      const dot = base.lastIndexOf('.');
      if (dot < 0) throw new Error(`no extension: ${path}`);
      return base.slice(dot + 1);
    }
  };

  window = quietWindow();

  events = {
    listen: async () => () => undefined
  };

  /** The copies of the program that run, by their marks; this one is the first. */
  instances: InstanceMark[] = [{ pid: 100, started: '5000' }];
  app = {
    getVersion: async () => '0.0.0',
    instance: async () => this.instances[0],
    instanceRunning: async (mark: InstanceMark) =>
      this.instances.some((i) => i.pid === mark.pid && i.started === mark.started)
  };

  async invoke<C extends CommandName>(command: C, args: CommandArgs<C>): Promise<CommandReply<C>> {
    if (command === 'log') {
      const { message, level } = args as CommandArgs<'log'>;
      this.logs.push({ message, level });
      return null as CommandReply<C>;
    }
    throw new Error(`command not handled by the fake host: ${command}`);
  }
}

/** Lets every pending promise chain run to its end. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 100; i++) await Promise.resolve();
}
