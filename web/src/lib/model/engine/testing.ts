// Test support: a serialised set-up made from a fresh tree with some leaves changed.
import {
  NumberParameter,
  SelectParameter,
  ToggleParameter,
  TreeCodec,
  pathOf,
  type LeafKey,
  type SerializedTree
} from '$lib/model/tree';

/** Leaf key to the new value (a number leaf's start value, a select's option value, a flag). */
export type SetUpChanges = Readonly<Partial<Record<LeafKey, number | boolean>>>;

/** The serialised tree of a fresh set-up with the given leaves changed; the keys must exist. */
export function serializedSetUp(changes: SetUpChanges = {}): SerializedTree {
  const tree = TreeCodec.new();
  for (const [key, value] of Object.entries(changes) as [LeafKey, number | boolean][]) {
    const leaf = tree.findChildByPattern(pathOf(key));
    if (leaf instanceof NumberParameter && typeof value === 'number') {
      leaf.value = value;
    } else if (leaf instanceof SelectParameter && typeof value === 'number') {
      leaf.value = value;
    } else if (leaf instanceof ToggleParameter && typeof value === 'boolean') {
      leaf.value = value;
    } else {
      throw new Error(`${key} cannot take ${String(value)}`);
    }
  }
  return TreeCodec.serialize(tree);
}
