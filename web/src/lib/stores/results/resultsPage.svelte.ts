// What the results page does with a run of the open project: load it, reload the views at the
// cursor, delete it, show its folder, and hand its set-up back to the preprocessor.
import { untrack } from 'svelte';
import { files, opener, type AxisRange } from '$lib/host/commands';
import { gridCentre, shortestText } from '$lib/plot/units';
import { isRemovableDir, runFolder, runGroups, sameEntry, type PostprocessorEntry } from '$lib/model/project';
import { reportFailure } from '$lib/stores/frame/failures';
import type { ProjectStore } from '$lib/stores/project';
import { viewsMoved, type HeldView, type HeldViews } from './heldViews.svelte';
import type { LoadedResults } from './loadedResults.svelte';
import type { PlotCursor, PlotSettings } from './plotState.svelte';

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
    const factor = settings.downsampleEnabled ? settings.downsample : 1;
    const x = Number(cursor.x);
    const y = Number(cursor.y);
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
    for (const step of [
      () => loaded.loadTop(),
      () => loaded.loadSignal(x, y),
      () => loaded.loadSide(y),
      () => loaded.loadFront(x)
    ]) {
      await step();
      if (overtaken()) return false;
    }
    cursor.x = at.x;
    cursor.y = at.y;
    cursor.z = shortestText(newZ);
    this.loadedRunDir = entry.dir;
    return true;
  }

  /**
   * Whether the views may be fetched: not while the store holds no metadata (a load under way,
   * or one that failed), when the native side may still hold an earlier run whose views the
   * plots would draw against no time gate and no scan ranges.
   */
  #viewsFollowCursor(): boolean {
    // Read untracked: a reload follows the cursor, not the metadata.
    return untrack(() => Object.keys(this.stores.loaded.metadata).length > 0);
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

  /** Removes the run's folder and then its entries, and saves the project; false when nothing was removed. */
  async delete(entry: PostprocessorEntry): Promise<boolean> {
    const folder = this.#folderOf(entry.dir);
    if (folder === null || !isRemovableDir(entry.dir)) return false;
    try {
      await files.remove(folder, { recursive: true });
    } catch {
      // A folder that is gone already or cannot be removed keeps its entry: nothing changed.
      return false;
    }
    const list = this.stores.project.active.data.postprocessor;
    const target = { ...entry };
    for (let i = list.length - 1; i >= 0; i--) if (sameEntry(list[i], target)) list.splice(i, 1);
    // The list in memory is what counts, but the user learns that the file still lists the run.
    this.stores.project.save().catch((error: unknown) => reportFailure('Save project', error));
    if (runGroups(list).length === 0) this.selectedGroup = '';
    return true;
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
      await this.stores.project.loadCache(`${folder}\\.kvcache`);
      return true;
    } catch {
      // A run without a readable cache has no set-up to hand back; the page stays as it is.
      return false;
    }
  }
}
