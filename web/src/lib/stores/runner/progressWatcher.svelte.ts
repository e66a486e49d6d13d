import { files } from '$lib/host/commands';
import { joinPath } from '$lib/model/paths';
import { readProgress } from '$lib/model/run/progress';

const PROGRESS_POLL_MS = 100;
/**
 * How much of the end of the progress file a tick reads: many of its lines, which are short,
 * while the file may grow without bound.
 */
export const PROGRESS_TAIL_BYTES = 16 * 1024;

/** Follows one engine's progress file while it runs. */
export class ProgressWatcher {
  #progress = $state(0);
  #timer: ReturnType<typeof setInterval> | null = null;
  // Each watch and each stop starts a new generation; a read that comes back from an older
  // one is dropped, so a pending read never moves the progress after a stop.
  #generation = 0;
  // A read still on its way: a tick that finds one skips its own read, so reads never pile up
  // behind a slow file system.
  #reading = false;

  /** The last fraction read: always finite and within 0 and 1. */
  get progress(): number {
    return this.#progress;
  }

  /** Progress 0, then a read of the end of <folder>\quorcontrol every 100 ms, one at a time. */
  watch(folder: string): void {
    this.#clearTimer();
    const generation = ++this.#generation;
    this.#progress = 0;
    const file = joinPath(folder, 'quorcontrol');
    this.#timer = setInterval(() => {
      if (this.#reading) return;
      this.#reading = true;
      files
        .readTextFile(file, { tail: PROGRESS_TAIL_BYTES })
        .then(
          (text) => {
            if (generation !== this.#generation) return;
            const fraction = readProgress(text);
            // The engine may not have written a complete line yet, or a line that does not
            // read; such a tick keeps the last value.
            if (fraction !== null && Number.isFinite(fraction)) {
              this.#progress = Math.min(1, Math.max(0, fraction));
            }
          },
          () => {
            // The engine has not created the file yet.
          }
        )
        .finally(() => {
          this.#reading = false;
        });
    }, PROGRESS_POLL_MS);
  }

  /** Ends the poll; progress 1. */
  stop(): void {
    this.#clearTimer();
    this.#generation++;
    this.#progress = 1;
  }

  #clearTimer(): void {
    if (this.#timer !== null) {
      clearInterval(this.#timer);
      this.#timer = null;
    }
  }
}
