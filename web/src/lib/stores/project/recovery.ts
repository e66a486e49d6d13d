// Keeps the open project's unsaved changes in the program's data folder while they last, and
// offers them back when the page starts again: after the program died, or after the web process
// under the page ended and the page was loaded anew.
import type { InstanceMark } from '$lib/host';
import { dialogs, files, instances, paths } from '$lib/host/commands';
import {
  DISCARD,
  parseRecovery,
  RECOVERY_FILE,
  recoveryQuestion,
  recoveryStep,
  recoveryText,
  RESTORE,
  sameInstance,
  setAsideName,
  type RecoveryRecord
} from '$lib/model/project/recovery';
import { parentFolder } from '$lib/model/paths';
import type { ProjectStore } from './projectStore.svelte';

type Store = Pick<ProjectStore, 'activePath' | 'isModified' | 'fileText' | 'restore'>;

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export class ProjectRecovery {
  #store: Store;
  #folder: Promise<string> | null = null;
  // The record text on disk as this page last wrote it; null while none is kept.
  #written: string | null = null;
  // The last record made and the project text and path it was made from: the store gives the
  // same text until something changes, and a record of a long run list is not made anew
  // every second for nothing.
  #made: { path: string | null; text: string; record: string } | null = null;
  // One write or removal at a time, in order.
  #work: Promise<void> = Promise.resolve();
  #closing = false;
  #own: Promise<InstanceMark | null> | null = null;

  constructor(store: Store) {
    this.#store = store;
  }

  async #file(): Promise<string> {
    this.#folder ??= paths.appDataDir().catch((error: unknown) => {
      this.#folder = null;
      throw error;
    });
    return `${await this.#folder}/${RECOVERY_FILE}`;
  }

  /** This copy's mark; null when the shell cannot give it, and records then go without one. */
  #owner(): Promise<InstanceMark | null> {
    this.#own ??= instances.own().catch((error: unknown) => {
      console.error('This copy of the program could not be told apart from others:', error);
      return null;
    });
    return this.#own;
  }

  /** Whether the record text names another copy of the program that still runs as its keeper. */
  async #othersRecord(text: string): Promise<boolean> {
    let owner: InstanceMark | undefined;
    try {
      owner = parseRecovery(text).owner;
    } catch {
      return false;
    }
    if (owner === undefined) return false;
    const own = await this.#owner();
    if (own !== null && sameInstance(owner, own)) return false;
    return instances.running(owner).catch(() => false);
  }

  /** The same for the record file, when there is one. */
  async #othersFile(file: string): Promise<boolean> {
    try {
      return (await files.exists(file)) && (await this.#othersRecord(await files.readTextFile(file)));
    } catch {
      return false;
    }
  }

  #queue(work: () => Promise<void>): Promise<void> {
    const done = this.#work.then(work);
    this.#work = done.catch((error: unknown) => {
      // Only the keeping is lost: the next change tries again.
      console.error('The unsaved changes could not be kept:', error);
    });
    return this.#work;
  }

  /**
   * Brings the record in step with the open project: writes it when the project's unsaved
   * state changed since the last write, removes it when nothing is unsaved any more.
   */
  keep(): Promise<void> {
    return this.#queue(async () => {
      if (this.#closing) return;
      let record: string | null = null;
      if (this.#store.isModified()) {
        const owner = (await this.#owner()) ?? undefined;
        try {
          record = this.#record(this.#store.activePath, this.#store.fileText(), owner);
        } catch {
          // A project without a tree cannot be saved, nor kept.
          return;
        }
      }
      const step = recoveryStep(record, this.#written);
      if (step.kind === 'none') return;
      const file = await this.#file();
      // Another copy that still runs keeps its own changes there: they are not written over.
      if (this.#written === null && (await this.#othersFile(file))) return;
      if (step.kind === 'write') {
        await files.mkdir(parentFolder(file), { recursive: true });
        await files.writeTextFile(file, step.text);
        this.#written = step.text;
      } else {
        if (await files.exists(file)) await files.remove(file);
        this.#written = null;
      }
    });
  }

  #record(path: string | null, text: string, owner: InstanceMark | undefined): string {
    if (this.#made?.text !== text || this.#made.path !== path) {
      this.#made = { path, text, record: recoveryText(path, text, owner) };
    }
    return this.#made.record;
  }

  /** Keeps the record in step every `ms` milliseconds until the returned function is called. */
  keepEvery(ms: number): () => void {
    const timer = setInterval(() => void this.keep(), ms);
    return () => clearInterval(timer);
  }

  /**
   * Removes the record for good before the window closes with nothing left to save (the
   * changes were saved, or the user chose not to save them); nothing is written after it.
   */
  forget(): Promise<void> {
    this.#closing = true;
    return this.#queue(async () => {
      const file = await this.#file();
      if (this.#written === null && (await this.#othersFile(file))) return;
      if (await files.exists(file)) await files.remove(file);
      this.#written = null;
    });
  }

  /** Keeps the record again after a close that did not happen. */
  resume(): void {
    this.#closing = false;
  }

  /**
   * At start, with a fresh project open: when the last session left unsaved changes, asks
   * whether to restore them. Restore (or a box closed without a choice, which loses nothing)
   * opens them with their path, marked as changed; Discard removes them. A record that cannot
   * be read is set aside under another name with a message. Resolves true when restored.
   */
  async offer(): Promise<boolean> {
    let file: string;
    let text: string;
    try {
      file = await this.#file();
      if (!(await files.exists(file))) return false;
      text = await files.readTextFile(file);
    } catch (error) {
      await this.#tell(`The unsaved changes of the last session could not be read: ${errorText(error)}`);
      return false;
    }
    let record: RecoveryRecord;
    try {
      record = parseRecovery(text);
    } catch (error) {
      await this.#setAside(file, text, errorText(error));
      return false;
    }
    // Changes of a copy of the program that still runs are that copy's: two copies of one
    // project open with the same changes would overwrite each other's saves.
    if (await this.#othersRecord(text)) return false;
    let answer: string | null;
    try {
      answer = await dialogs.ask(recoveryQuestion(record.project.name), {
        title: 'Kelvara',
        kind: 'warning',
        buttons: [RESTORE, DISCARD]
      });
    } catch (error) {
      // Without an answer the record stays for the next start; the changes are kept meanwhile.
      console.error('Asking to restore the unsaved changes failed:', error);
      answer = null;
    }
    if (answer !== DISCARD) {
      try {
        this.#store.restore(record.project, record.path);
        this.#written = text;
        return true;
      } catch (error) {
        await this.#setAside(file, text, errorText(error));
        return false;
      }
    }
    try {
      await files.remove(file);
    } catch (error) {
      console.error('The discarded changes could not be removed:', error);
    }
    return false;
  }

  async #setAside(file: string, text: string, why: string): Promise<void> {
    const aside = `${parentFolder(file)}/${setAsideName(new Date())}`;
    try {
      await files.writeTextFile(aside, text);
      await files.remove(file);
      await this.#tell(
        `The unsaved changes of the last session could not be restored: ${why}. They are kept in ${aside}.`
      );
    } catch (error) {
      await this.#tell(
        `The unsaved changes of the last session could not be restored (${why}) nor set aside: ${errorText(error)}`
      );
    }
  }

  async #tell(text: string): Promise<void> {
    console.error(text);
    try {
      await dialogs.message(text, { title: 'Kelvara', kind: 'warning' });
    } catch {
      // The console has it.
    }
  }
}
