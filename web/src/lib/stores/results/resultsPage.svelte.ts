// What the results page does with a run of the open project: load it, reload the views at the
// cursor, delete it, show its folder, and hand its set-up back to the preprocessor.
import { untrack } from 'svelte';
import { dialogs, files, opener, type AxisRange } from '$lib/host/commands';
import { joinPath, shownPath } from '$lib/model/paths';
import { factorInForce, gridCentre, shortestText } from '$lib/plot/units';
import { isRemovableDir, runFolder, runGroups, sameEntry, type PostprocessorEntry } from '$lib/model/project';
import { reportFailure } from '$lib/stores/frame/failures';
import type { ProjectStore } from '$lib/stores/project';
import { viewsMoved, type HeldView, type HeldViews } from './heldViews.svelte';
import type { LoadedResults } from './loadedResults.svelte';
import type { PlotCursor, PlotSettings } from './plotState.svelte';

export const DELETE = 'Delete';
export const REMOVE = 'Remove';
export const CANCEL_DELETE = 'Cancel';

/** The question before a run is deleted with its files. */
export function deleteQuestion(name: string): string {
  return `Delete the run "${name}" and its files?`;
}

/** The question before a run whose folder lies outside the project's runs leaves the list only. */
export function removeQuestion(name: string): string {
  return `Remove the run "${name}" from the project? Its folder lies outside the project's simulations folder and stays on disk.`;
}

/** Why a run cannot be loaded when its folder is gone (removed or moved by hand). */
export function missingFolderText(name: string, folder: string): string {
  return `The run "${name}" cannot be loaded: its folder "${shownPath(folder)}" does not exist`;
}

export interface ResultsStores {
  loaded: LoadedResults;
  cursor: PlotCursor;
  settings: PlotSettings;
  project: ProjectStore;
  held: HeldViews;
}

// A view reload that fails leaves the plot on what it showed; the next cursor move asks again.
function reloadFailed(): void {
  // nothing to undo
}

export class ResultsPage {
  /** Group of the runs listed; the empty text lists the single runs. */
  selectedGroup = $state('');
  /** `dir` of the run last loaded on this page, for the configure action. */
  loadedRunDir = $state<string | null>(null);
  /** Name of the run whose load is under way (the newest one's), shown while the user waits. */
  loading = $state<string | null>(null);
  /** Counts the loads started, so that a load can tell that a newer one overtook it. */
  #loads = 0;

  constructor(private readonly stores: ResultsStores) {}

  get entries(): PostprocessorEntry[] {
    return this.stores.project.active.data.postprocessor ?? [];
  }

  get groups(): string[] {
    return runGroups(this.entries);
  }

  get listed(): PostprocessorEntry[] {
    return this.entries.filter((e) => e.group === this.selectedGroup);
  }

  #folderOf(dir: string): string | null {
    const path = this.stores.project.activePath;
    return path === null ? null : runFolder(path, dir);
  }

  /**
   * Loads a run and puts the cursor at the centre of its grid: true once done. Throws the first
   * failure; the cursor and the loaded run then stay as they were. A load overtaken by a newer
   * one stops at its next step with false and leaves the cursor, the loaded run and the dialog
   * to the newer load: its own replies may have been dropped for the newer ones, so what it
   * would compute from the store is not its run's.
   */
  async load(entry: PostprocessorEntry): Promise<boolean> {
    const ticket = ++this.#loads;
    const overtaken = () => ticket !== this.#loads;
    this.loading = entry.name;
    let done = false;
    try {
      done = await this.#loadSteps(entry, overtaken);
      return done;
    } finally {
      if (!overtaken()) this.loading = null;
      // A load that stopped before moving the cursor leaves no reload to release what it held.
      if (!done && !overtaken()) this.stores.held.release();
    }
  }

  async #loadSteps(entry: PostprocessorEntry, overtaken: () => boolean): Promise<boolean> {
    const { loaded, cursor, settings } = this.stores;
    const path = this.#folderOf(entry.dir) ?? entry.dir;
    const factor = factorInForce(settings);
    const x = Number(cursor.x);
    const y = Number(cursor.y);
    // A folder that is gone is told before the store is emptied: the result being studied stays.
    if (!(await this.#present(path))) throw new Error(missingFolderText(entry.name, path));
    if (overtaken()) return false;
    await loaded.load(path, factor);
    if (overtaken()) return false;
    await loaded.loadMetadata();
    if (overtaken()) return false;
    const { coordinates, samples } = loaded.metadata;
    // A null number (none finite in the record) counts as 0, as it would in the arithmetic.
    const centre = (r: AxisRange) => gridCentre(Number(r.start), Number(r.end), Number(r.increment));
    const newX = coordinates ? centre(coordinates.x) : NaN;
    const newY = coordinates ? centre(coordinates.y) : NaN;
    const newZ = Math.floor(Number(samples) / factor / 2);
    const at = { x: shortestText(newX), y: shortestText(newY) };
    // The reloads at the new position release them, each once its reply is in.
    this.stores.held.hold(viewsMoved({ x: cursor.x, y: cursor.y }, at));
    // The four go out together: the native side answers them in this order and the store takes
    // each as it comes in, so that the next one's query and transfer overlap the page's work on
    // the one before. The first failure is thrown once all have ended.
    const steps = await Promise.allSettled([
      loaded.loadTop(),
      loaded.loadSignal(x, y),
      loaded.loadSide(y),
      loaded.loadFront(x)
    ]);
    if (overtaken()) return false;
    for (const step of steps) if (step.status === 'rejected') throw step.reason;
    cursor.x = at.x;
    cursor.y = at.y;
    cursor.z = shortestText(newZ);
    this.loadedRunDir = entry.dir;
    return true;
  }

  // Whether a run folder is there; when that cannot be told, the load goes ahead and says why it fails.
  async #present(folder: string): Promise<boolean> {
    try {
      return await files.exists(folder);
    } catch {
      return true;
    }
  }

  /**
   * Whether the views may be fetched: only once a load of this page's life has read a run and
   * while the store holds its metadata (not while a load runs, nor after one failed), since the
   * native side may still hold an earlier run whose views the plots would draw against no time
   * gate and no scan ranges.
   */
  #viewsFollowCursor(): boolean {
    // Read untracked: a reload follows the cursor, not the metadata.
    return untrack(() => this.stores.loaded.holdsRun && Object.keys(this.stores.loaded.metadata).length > 0);
  }

  reloadSignal(x: string, y: string): void {
    this.#reload('signal', () => this.stores.loaded.loadSignal(Number(x), Number(y)));
  }
  reloadSide(y: string): void {
    this.#reload('side', () => this.stores.loaded.loadSide(Number(y)));
  }
  reloadFront(x: string): void {
    this.#reload('front', () => this.stores.loaded.loadFront(Number(x)));
  }

  // A held view is released by the next reload of its kind once that has ended, however it ended:
  // its plot then draws what the store holds.
  #reload(view: HeldView, fetch: () => Promise<void>): void {
    const release = () => this.stores.held.release([view]);
    if (!this.#viewsFollowCursor()) {
      release();
      return;
    }
    fetch().catch(reloadFailed).finally(release);
  }

  /**
   * Asks, then removes the run's folder and its entries, and saves the project; false when
   * nothing was removed. A run whose folder is gone already loses its entry all the same, and
   * one whose folder lies outside the project's runs (an import leaves such a run without its
   * files) only loses its entry. A folder that is there but cannot be removed keeps its entry,
   * and the user is told.
   */
  async delete(entry: PostprocessorEntry): Promise<boolean> {
    const folder = this.#folderOf(entry.dir);
    if (folder === null) return false;
    const removable = isRemovableDir(entry.dir);
    const confirm = removable ? DELETE : REMOVE;
    let answer: string | null;
    try {
      answer = await dialogs.ask(removable ? deleteQuestion(entry.name) : removeQuestion(entry.name), {
        title: 'Kelvara',
        kind: 'warning',
        buttons: [CANCEL_DELETE, confirm]
      });
    } catch (error) {
      // Without an answer the run stays.
      reportFailure('Asking to delete the run', error);
      return false;
    }
    if (answer !== confirm) return false;
    if (removable) {
      try {
        await files.remove(folder, { recursive: true });
      } catch (error) {
        if (await this.#stillThere(folder)) {
          reportFailure(`Delete of the run "${entry.name}"`, error);
          return false;
        }
      }
    }
    const list = this.stores.project.active.data.postprocessor;
    const target = { ...entry };
    for (let i = list.length - 1; i >= 0; i--) if (sameEntry(list[i], target)) list.splice(i, 1);
    // The list in memory is what counts, but the user learns that the file still lists the run.
    this.stores.project.save().catch((error: unknown) => reportFailure('Save project', error));
    if (runGroups(list).length === 0) this.selectedGroup = '';
    return true;
  }

  // Whether a folder whose removal failed is there still; when that cannot be told, it is.
  async #stillThere(folder: string): Promise<boolean> {
    try {
      return await files.exists(folder);
    } catch {
      return true;
    }
  }

  openFolder(entry: PostprocessorEntry): void {
    const folder = this.#folderOf(entry.dir);
    // Showing the folder is a convenience: when the desktop cannot, nothing else depends on it.
    if (folder !== null) opener.openPath(folder).catch(() => undefined);
  }

  /** Puts the loaded run's set-up into the open project; true when the preprocessor should show it. */
  async configure(): Promise<boolean> {
    if (this.loadedRunDir === null) return false;
    const folder = this.#folderOf(this.loadedRunDir);
    if (folder === null) return false;
    try {
      await this.stores.project.loadCache(joinPath(folder, '.kvcache'));
      return true;
    } catch {
      // A run without a readable cache has no set-up to hand back; the page stays as it is.
      return false;
    }
  }
}
