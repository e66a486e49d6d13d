// The start dialog's name rule, name check and submit, and the configure dialog's process count.
import { files, log } from '$lib/host/commands';
import { reportFailure } from '$lib/stores/frame/failures';
import { MAX_PROCESSES, type ParametricRunner, type SimulationRunner } from '$lib/stores/runner';
import type { Project } from '$lib/model/project';
import { TreeCodec } from '$lib/model/tree';

export const NAME_TAKEN_MESSAGE = 'A simulation with identical name already exists';
export const PROCESSES_RANGE_MESSAGE = `The number of processes is a whole number from 1 to ${MAX_PROCESSES}`;
export const NAME_RULE_MESSAGE = 'The simulation name can only contain letters a-Z or A-Z, 0-9, _ and -';

/** One or more ASCII letters, digits, "-" and "_": a name that is one plain folder name. */
export function followsNameRule(name: string): boolean {
  return /^[a-zA-Z0-9_-]+$/.test(name);
}

/**
 * The process count that a typed text hands on: a whole number from 1 to 16; anything else
 * (empty, zero, too many, a fraction, letters) hands on nothing and the stored count stays.
 */
export function processCount(text: string): number | null {
  const trimmed = text.trim();
  if (!/^\d+$/.test(trimmed)) return null;
  const count = Number(trimmed);
  return count >= 1 && count <= MAX_PROCESSES ? count : null;
}

/**
 * The "Number of processes" text field while the user types in it. Each keystroke stores the
 * count the text names; a text that names none (letters, 0, 17, 2.5) is refused: the field is
 * marked and the count from before the edit is stored again, so that the "1" on the way to
 * "17" does not stay. Leaving the field shows the stored count again.
 */
export class ProcessesEdit {
  /** The text typed in this edit; null while the field shows the stored count. */
  typed = $state<string | null>(null);
  #before: number | null = null;

  /** Typed text that names no count; an emptied field is a text not typed yet. */
  get refused(): boolean {
    return this.typed !== null && this.typed.trim() !== '' && processCount(this.typed) === null;
  }

  /** The count to store for the text typed now; null stores nothing. */
  type(text: string, stored: number | null): number | null {
    if (this.typed === null) this.#before = stored;
    this.typed = text;
    return processCount(text) ?? this.#before;
  }

  /** What the field shows: the text being typed, else the stored count. */
  text(stored: unknown): string {
    return this.typed ?? String(stored);
  }

  /** Ends the edit (focus leaves the field, or the slider moves). */
  leave(): void {
    this.typed = null;
    this.#before = null;
  }
}

/**
 * Starts a batch under the name. A batch refused whole (too many combinations) is shown in the
 * message box as well as the console: the start dialog has closed, and nothing else would tell
 * the user that no run was started.
 */
export function startBatch(runner: Pick<ParametricRunner, 'run'>, name: string): Promise<void> {
  return runner.run(name).catch((error: unknown) => reportFailure(`Simulation ${name}`, error));
}

/**
 * Whether the name in the field is taken: the project lists a run under it, or its folder
 * exists. Answers may overtake each other: only the answer for the text that stands in the
 * field now counts, and a failed query leaves the flag as it was.
 */
export class NameCheck {
  taken = $state(false);
  #asked = 0;
  #folder: (name: string) => string | null;
  #listed: (name: string) => boolean;

  /**
   * `folder` gives the run folder of a name, or null when the project has no path; `listed`
   * whether the open project lists a run under the name.
   */
  constructor(folder: (name: string) => string | null, listed: (name: string) => boolean = () => false) {
    this.#folder = folder;
    this.#listed = listed;
  }

  /** Asks again for the current text; an empty name asks nothing. */
  async check(name: string): Promise<void> {
    const asked = ++this.#asked;
    if (name !== '' && this.#listed(name)) {
      this.taken = true;
      return;
    }
    const folder = name === '' ? null : this.#folder(name);
    if (folder === null) return;
    try {
      const exists = await files.exists(folder);
      if (asked === this.#asked) this.taken = exists;
    } catch (error) {
      console.error('Simulation name not checked:', error);
    }
  }
}

/** What a submit of the start dialog works with. */
export interface SubmitContext {
  check: NameCheck;
  single: Pick<SimulationRunner, 'run'>;
  batch: Pick<ParametricRunner, 'run'>;
  /** The open project, read when the run starts. */
  project: () => Project;
}

/**
 * "Simulate" in the start dialog: one run per confirmed submit. A submit that comes while the
 * one before is still being checked or started is dropped, so that two quick clicks within
 * the name check's round trip start one engine, not two into the same folder.
 */
export class StartSubmit {
  busy = $state(false);
  #context: SubmitContext;

  constructor(context: SubmitContext) {
    this.#context = context;
  }

  /**
   * Checks the name once more and starts the run; `current` gives the field's text now, and
   * `close` closes the dialog once the name is confirmed. True when a run was started.
   */
  async submit(name: string, current: () => string, close: () => void): Promise<boolean> {
    if (this.busy) return false;
    this.busy = true;
    try {
      return await this.#start(name, current, close);
    } finally {
      this.busy = false;
    }
  }

  async #start(name: string, current: () => string, close: () => void): Promise<boolean> {
    const { check, single, batch, project: active } = this.#context;
    await check.check(name);
    if (check.taken || !followsNameRule(name) || name !== current()) return false;
    close();
    const project = active();
    if (project.data.preprocessor.parametric.enabled === true) {
      await startBatch(batch, name);
      return true;
    }
    let tree = {};
    try {
      tree = project.data.tree ? TreeCodec.serialize(project.data.tree) : {};
    } catch (error) {
      // An emptied leaf has no value to hand on: the log says so, as for any run that fails to start.
      const text = `Simulation ${name} was not started: ${error instanceof Error ? error.message : String(error)}`;
      log(text, 'error').catch((failure) => console.error(text, failure));
      return false;
    }
    await single.run(name, tree);
    return true;
  }
}
