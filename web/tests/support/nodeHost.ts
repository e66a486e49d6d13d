// A host over this machine's real files and processes, for the integration tests: what the
// program's shell does for the pages, in Node. Test code only. Path texts come from the pages
// with "\" as well as "/"; `nativePath` is the one place that turns them into paths here.
import { spawn as spawnProcess, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import * as fs from 'node:fs/promises';
import * as path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Child, ChildHandlers, HostBridge, InstanceMark } from '$lib/host';
import type { CommandArgs, CommandName, CommandReply } from '$lib/host/commands';
import type { LogLine } from './fakeHost';
import { quietWindow } from './quietWindow';

/** A path text of the pages as a path of this machine. */
export function nativePath(text: string): string {
  return text.replace(/\\/g, '/');
}

/** The folder of the built engine: KELVARA_ENGINE_DIR, else <repository>/build/binaries. */
export function engineDir(): string {
  const fromEnvironment = process.env.KELVARA_ENGINE_DIR;
  if (fromEnvironment) return fromEnvironment;
  return path.join(fileURLToPath(new URL('../../..', import.meta.url)), 'build', 'binaries');
}

/** Fails with a clear message when the engine has not been built. */
export function requireEngine(): string {
  const program = path.join(engineDir(), 'Quorsix');
  if (!existsSync(program)) {
    throw new Error(
      `The stand-in engine is not built: ${program} is missing. Build the native side first ` +
        `(scripts/build.sh), or point KELVARA_ENGINE_DIR at the folder holding Quorsix.`
    );
  }
  return program;
}

// The shell starts nothing but the two engine executables shipped beside the program.
const PROGRAMS: Record<string, string> = { 'binaries/Quorsix': 'Quorsix', 'binaries/Quorwick': 'Quorwick' };

export interface NodeHostOptions {
  /** Extra environment for the engines this host starts. */
  engineEnv?: Record<string, string>;
}

export class NodeHost implements HostBridge {
  readonly logs: LogLine[] = [];
  readonly #children = new Set<ChildProcess>();
  readonly #engineEnv: Record<string, string>;

  constructor(options: NodeHostOptions = {}) {
    this.#engineEnv = options.engineEnv ?? {};
  }

  /** Kills every engine still running; for the tests' clean-up. */
  killAll(): void {
    for (const child of this.#children) child.kill('SIGKILL');
  }

  fs = {
    mkdir: async (p: string, options?: { recursive?: boolean }) => {
      await fs.mkdir(nativePath(p), { recursive: options?.recursive ?? false });
    },
    readTextFile: (p: string) => fs.readFile(nativePath(p), 'utf8'),
    writeTextFile: (p: string, contents: string) => fs.writeFile(nativePath(p), contents, 'utf8'),
    remove: async (p: string, options?: { recursive?: boolean }) => {
      const target = nativePath(p);
      if ((await fs.stat(target)).isDirectory()) {
        await (options?.recursive ? fs.rm(target, { recursive: true }) : fs.rmdir(target));
      } else {
        await fs.unlink(target);
      }
    },
    exists: async (p: string) => {
      try {
        await fs.access(nativePath(p));
        return true;
      } catch {
        return false;
      }
    }
  };

  process = {
    spawn: (program: string, options: { cwd: string }, handlers: ChildHandlers): Promise<Child> => {
      const name = PROGRAMS[program];
      if (!name) return Promise.reject(new Error(`${program} is not a program this host may start`));
      const child = spawnProcess(path.join(engineDir(), name), [], {
        cwd: nativePath(options.cwd),
        env: { ...process.env, ...this.#engineEnv },
        stdio: 'ignore'
      });
      this.#children.add(child);
      let started = false;
      let killed = false;
      return new Promise<Child>((resolve, reject) => {
        child.once('spawn', () => {
          started = true;
          resolve({
            pid: child.pid ?? 0,
            kill: async () => {
              if (child.exitCode !== null || child.signalCode !== null)
                throw new Error('the process has ended');
              killed = true;
              child.kill('SIGKILL');
            }
          });
        });
        child.on('error', (error) => {
          if (started) handlers.onError(error.message);
          else {
            this.#children.delete(child);
            reject(error);
          }
        });
        child.once('close', (code) => {
          this.#children.delete(child);
          // As the shell reports it: a killed engine ends with code 1.
          if (started) handlers.onClose({ code: killed ? 1 : code, signal: null });
        });
      });
    },
    // No page before this one: nothing to adopt.
    adopt: async () => [],
    // No page here is loaded again: nothing is ever adopted to follow or release.
    follow: async (): Promise<Child> => {
      throw new Error('no such child process');
    },
    release: async () => undefined,
    openUrl: async () => undefined
  };

  dialog = {
    open: async () => null,
    save: async () => null,
    message: async () => undefined,
    ask: async () => null as string | null,
    withdraw: async () => undefined
  };

  opener = { openPath: async () => undefined };

  path = {
    documentDir: async () => process.env.HOME ?? '/',
    resourceDir: async () => engineDir(),
    appDataDir: async () =>
      path.join(
        process.env.XDG_DATA_HOME ?? path.join(process.env.HOME ?? '/', '.local', 'share'),
        'kelvara'
      ),
    basename: async (p: string) => nativePath(p).split('/').pop() ?? '',
    extname: async (p: string) => {
      const base = nativePath(p).split('/').pop() ?? '';
      const dot = base.lastIndexOf('.');
      if (dot < 0) throw new Error(`${p} has no extension`);
      return base.slice(dot + 1);
    }
  };

  window = quietWindow();

  events = { listen: async () => () => undefined };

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
    throw new Error(`command not handled by the test host: ${command}`);
  }
}
