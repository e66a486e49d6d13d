// The File menu's archive entries: the export action and the Import dialog's fields and buttons.
import type { ProjectStore } from '$lib/stores/project';
import { ARCHIVE_FILTER, chooseFile, chooseFolder, chooseSaveFile } from '$lib/stores/frame/dialogs';
import { reportFailure } from '$lib/stores/frame/failures';
import { settleUnsaved } from '$lib/stores/frame/unsaved';
import { dialogs } from '$lib/host/commands';
import { CANCEL_REPLACE, ProjectExporter, ProjectImporter, REPLACE, replaceQuestion } from './archive';

type Store = Pick<ProjectStore, 'active' | 'activePath' | 'load' | 'isModified' | 'save' | 'saveAs'>;

/**
 * Asks for the archive to write and exports the open project into it. Resolves once the
 * export has been handed over (the menu does not wait for the archive to be written). A
 * project that cannot be exported as it is, is refused before the user is asked where to.
 */
export async function exportProject(store: Store): Promise<void> {
  const projectPath = store.activePath;
  const exporter = projectPath === null ? null : new ProjectExporter(projectPath);
  let destination: string | null;
  try {
    if (exporter) await exporter.roots(store.active);
    destination = await chooseSaveFile(ARCHIVE_FILTER);
  } catch (error) {
    reportFailure('Export project', error);
    return;
  }
  if (destination === null || exporter === null) return;
  exporter
    .export(store.active, destination)
    .catch((error: unknown) => reportFailure('Export project', error));
}

/** The Import dialog's two path fields; they keep their texts for as long as the frame lives. */
export class ImportForm {
  archive = $state('');
  destination = $state('');

  async browseArchive(): Promise<void> {
    try {
      const path = await chooseFile(ARCHIVE_FILTER);
      if (path !== null) this.archive = path;
    } catch (error) {
      reportFailure('Import project', error);
    }
  }

  async browseDestination(): Promise<void> {
    try {
      const path = await chooseFolder();
      if (path !== null) this.destination = path;
    } catch (error) {
      reportFailure('Import project', error);
    }
  }

  /**
   * Starts the import with the fields as they stand and opens the project it wrote, once the
   * open project's unsaved changes are settled. Files that the folder already holds are
   * replaced only after the user said so. Resolves false, and does nothing, while either field
   * is empty or when the user keeps the open project; true when the dialog may close.
   */
  async submit(store: Store): Promise<boolean> {
    if (this.archive === '' || this.destination === '') return false;
    if (!(await settleUnsaved(store, 'import'))) return false;
    importAsking(this.archive, this.destination).then(
      (projectFile) => {
        if (projectFile === null) return;
        store
          .load(projectFile)
          .catch((error: unknown) => reportFailure('Opening the imported project', error));
      },
      (error: unknown) => reportFailure('Import', error)
    );
    return true;
  }
}

/** The import, asking first when it would replace files: the project file's path, or null when kept. */
async function importAsking(archive: string, destination: string): Promise<string | null> {
  const importer = new ProjectImporter();
  const first = await importer.importUnlessReplacing(archive, destination);
  if (typeof first === 'string') return first;
  const answer = await dialogs.ask(replaceQuestion(destination, first), {
    title: 'Kelvara',
    kind: 'warning',
    buttons: [CANCEL_REPLACE, REPLACE]
  });
  if (answer !== REPLACE) return null;
  return importer.import(archive, destination);
}
