// The start dialog's name rule and name check, and the configure dialog's process count.
import { files } from '../../host/commands';
import { reportFailure } from '../../state/frame/failures';
import { MAX_PROCESSES, type ParametricRunner } from '../../state/runner';
import { simulationFolder } from '../../state/project';

export const NAME_TAKEN_MESSAGE = 'A simulation with identical name already exists';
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
 * Starts a batch under the name. A batch refused whole (too many combinations) is shown in the
 * message box as well as the console: the start dialog has closed, and nothing else would tell
 * the user that no run was started.
 */
export function startBatch(runner: Pick<ParametricRunner, 'run'>, name: string): Promise<void> {
  return runner.run(name).catch((error: unknown) => reportFailure(`Simulation ${name}`, error));
}

/** The folder of a run of this name in the open project. */
export function runFolder(activePath: string, projectName: string, name: string): string {
  return simulationFolder(activePath, projectName, name);
}

/**
 * Whether the folder of the name in the field exists. Answers may overtake each other: only
 * the answer for the text that stands in the field now counts, and a failed query leaves the
 * flag as it was.
 */
export class NameCheck {
  taken = $state(false);
  #asked = 0;
  #folder: (name: string) => string | null;

  /** `folder` gives the run folder of a name, or null when the project has no path. */
  constructor(folder: (name: string) => string | null) {
    this.#folder = folder;
  }

  /** Asks again for the current text; an empty name asks nothing. */
  async check(name: string): Promise<void> {
    const asked = ++this.#asked;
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
