// The validation view's list, as derived values over whichever tree is open.
import type { NumberParameter, ParameterTree } from '$lib/model/tree';
import { entriesOf, invalidEntries, numberLeaves, type ValidationEntry } from '$lib/model/tree/editor';
import { leafPaths } from '$lib/model/tree/labels';

export class ValidationList {
  // The tree's number leaves are found once per tree; an edit only re-reads their results.
  #leaves: NumberParameter[];
  #entries: ValidationEntry[];
  #invalid: ValidationEntry[];
  #paths: Map<unknown, string> | null;

  /** `tree` names the open tree; the list follows it when it is replaced. */
  constructor(tree: () => ParameterTree | null) {
    this.#leaves = $derived(numberLeaves(tree()));
    this.#entries = $derived(entriesOf(this.#leaves));
    this.#invalid = $derived(invalidEntries(this.#entries));
    this.#paths = $derived.by(() => {
      const open = tree();
      return open ? leafPaths(open) : null;
    });
  }

  /** How the list names an entry's leaf: the way to it in the tree, sections and groups first. */
  label(entry: ValidationEntry): string {
    return this.#paths?.get(entry.node) ?? entry.node.name;
  }

  /** One entry per number leaf that is not disabled, in tree order. */
  get entries(): ValidationEntry[] {
    return this.#entries;
  }

  /** The entries that the badge counts and the dialog lists. */
  get invalid(): ValidationEntry[] {
    return this.#invalid;
  }
}
