// Test support: a serialised set-up made from a fresh tree with some leaves changed.
import { NumberParameter, SelectParameter, ToggleParameter, TreeCodec } from '$lib/state/tree';

/** Leaf key to the new value (a number leaf's start value, a select's option value, a flag). */
export type SetUpChanges = Readonly<Record<string, number | boolean>>;

/** The serialised tree of a fresh set-up with the given leaves changed; the keys must exist. */
export function serializedSetUp(changes: SetUpChanges = {}): Record<string, string> {
  const tree = TreeCodec.new();
  for (const [key, value] of Object.entries(changes)) {
    const leaf = tree.findChildByPattern(key.replaceAll('_', ':'));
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
