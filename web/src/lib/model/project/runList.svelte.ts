// A project's list of finished runs. It stays outside the page state's deep proxies: a batch
// leaves thousands of entries, and every reading of them through a proxy (each save, and the
// unsaved-changes check the recovery keeper makes every second) cost more than writing the
// whole file. Views follow its changes through one version number instead.
import type { PostprocessorEntry } from './records';

/** Changed through its methods: an entry set by its index, or a length set, is not followed. */
export class RunList extends Array<PostprocessorEntry> {
  // The filtered and mapped copies are plain lists, not run lists of their own.
  static get [Symbol.species](): ArrayConstructor {
    return Array;
  }

  #changes = 0;
  #version = $state(0);

  /** Reads the list's version, so that the effect or derivation reading it follows changes. */
  follow(): void {
    void this.#version;
  }

  #changed(): void {
    // Not read back from the state: a change made in an effect does not make it follow itself.
    this.#version = ++this.#changes;
  }

  override push(...entries: PostprocessorEntry[]): number {
    const length = super.push(...entries);
    this.#changed();
    return length;
  }

  override pop(): PostprocessorEntry | undefined {
    const entry = super.pop();
    this.#changed();
    return entry;
  }

  override shift(): PostprocessorEntry | undefined {
    const entry = super.shift();
    this.#changed();
    return entry;
  }

  override unshift(...entries: PostprocessorEntry[]): number {
    const length = super.unshift(...entries);
    this.#changed();
    return length;
  }

  override splice(
    start: number,
    deleteCount?: number,
    ...entries: PostprocessorEntry[]
  ): PostprocessorEntry[] {
    const removed =
      deleteCount === undefined ? super.splice(start) : super.splice(start, deleteCount, ...entries);
    this.#changed();
    return removed;
  }

  override sort(compare?: (a: PostprocessorEntry, b: PostprocessorEntry) => number): this {
    super.sort(compare);
    this.#changed();
    return this;
  }

  override reverse(): PostprocessorEntry[] {
    super.reverse();
    this.#changed();
    return this;
  }
}

/** A run list holding the given entries, in their order, as they are (a file's too). */
export function runList(entries: readonly PostprocessorEntry[] = []): RunList {
  const list = new RunList();
  for (let i = 0; i < entries.length; i++) list[i] = entries[i];
  return list;
}

/**
 * The entries as they are now, in a plain list that later changes of the list do not reach. A
 * run list's entries are plain records that nothing changes in place: they are taken as they
 * are, where a snapshot of the page state would clone every text in them one by one.
 */
export function runsNow(list: readonly PostprocessorEntry[]): PostprocessorEntry[] {
  return list instanceof RunList ? list.slice() : ($state.snapshot(list) as PostprocessorEntry[]);
}

/** Makes the reading effect or derivation follow changes of a run list (a plain one follows itself). */
export function followRuns(list: readonly PostprocessorEntry[]): void {
  if (list instanceof RunList) list.follow();
}
