// The shell's open and save dialogs as the File menu and the Import dialog use them: each starts
// in the user's Documents folder, asked of the shell every time a dialog opens.
import type { FileFilter } from '$lib/host';
import { dialogs, paths } from '$lib/host/commands';
import { backslashNameRefusal } from '$lib/model/paths';

export const PROJECT_FILTER: FileFilter = { name: 'Project', extensions: ['kvproj'] };
export const ARCHIVE_FILTER: FileFilter = { name: 'BZip2 Compressed Archive', extensions: ['bzip2'] };

/**
 * A dialog's answer when it names one path; null for a cancel, an empty text or a list. A path
 * whose name holds a "\\" is refused: read as a path text, it would name other folders.
 */
function chosenPath(answer: unknown): string | null {
  if (typeof answer !== 'string' || answer === '') return null;
  const refusal = backslashNameRefusal(answer);
  if (refusal !== null) throw new Error(refusal);
  return answer;
}

export async function chooseFile(filter: FileFilter): Promise<string | null> {
  const documents = await paths.documentDir();
  return chosenPath(await dialogs.open({ filters: [filter], defaultPath: documents, multiple: false }));
}

export async function chooseFolder(): Promise<string | null> {
  const documents = await paths.documentDir();
  return chosenPath(await dialogs.open({ directory: true, defaultPath: documents, multiple: false }));
}

export async function chooseSaveFile(filter: FileFilter): Promise<string | null> {
  const documents = await paths.documentDir();
  return chosenPath(await dialogs.save({ filters: [filter], defaultPath: documents }));
}
