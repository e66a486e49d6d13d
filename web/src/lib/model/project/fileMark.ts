// What the open project's file held when this program last read or wrote it: a save compares the
// file with it first, so that a file another copy of the program (or anything else) changed, moved
// or deleted meanwhile is not silently overwritten or recreated.
import type { PostprocessorEntry } from './records';
import { sameEntry } from './runs';

export const OVERWRITE = 'Overwrite';
export const RELOAD = 'Reload';
export const SAVE_AS = 'Save as';
export const CANCEL_SAVE = 'Cancel';

/** Why a save that the user cancelled wrote nothing. */
export const SAVE_CANCELLED = 'the project was not saved';

/** Whether a save failed only because the user cancelled it: nothing to tell them. */
export function isSaveCancelled(error: unknown): boolean {
  return error instanceof Error && error.message.startsWith(`${SAVE_CANCELLED}:`);
}

/** How the file stands against its mark: as left, changed by someone else, or gone. */
export type FileStanding = 'same' | 'changed' | 'gone';

/**
 * `mark` is the text last read or written here (undefined when it is not known, as for changes
 * restored from a crashed session), `found` the file's text now (null when there is no file).
 */
export function fileStanding(mark: string | undefined, found: string | null): FileStanding {
  if (found === null) return 'gone';
  return mark === undefined || mark === found ? 'same' : 'changed';
}

/** The question before a save over a file changed since it was opened or saved here. */
export function changedQuestion(name: string, path: string): string {
  return (
    `The project file ${path} was changed by another program (another copy of Kelvara?) since "${name}" ` +
    'was opened or last saved here. Overwrite it with this project, reload it from the file ' +
    '(keeping the runs recorded here), or cancel the save?'
  );
}

/** The question before a save to a file that has gone since it was opened or saved here. */
export function goneQuestion(name: string, path: string): string {
  return (
    `The project file ${path} is gone: it was moved or deleted since "${name}" was opened or last saved. ` +
    'Choose where to save the project?'
  );
}

/**
 * The runs recorded here that the file's list lacks, in the order recorded: a reload keeps them,
 * since their folders hold results that no list would name otherwise.
 */
export function runsMissing(here: PostprocessorEntry[], file: PostprocessorEntry[]): PostprocessorEntry[] {
  return here.filter((entry) => !file.some((other) => sameEntry(entry, other)));
}
