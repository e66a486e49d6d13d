// The serialised tree: one member per leaf, key = the normalised names joined by "_", value =
// a JSON text (number leaf "[value,end,increment]", toggle "true"/"false", select its number).
// It is the only stored form of a set-up, so reading refuses anything that is not exactly such
// a text: a hand-edited file must never carry text or a non-finite number on to the engine.
import {
  NumberParameter,
  SelectParameter,
  ToggleParameter,
  isLeaf,
  normalizeName,
  type NumberValue,
  type ParameterNode,
  type ParameterTree
} from './nodes.svelte';
import { labelPath } from './labels';
import { numberText } from './number';
import { buildParameterTree } from './tree';
import { checkSerializedTree, readValueText } from './valueText';

/** Serialised tree: key -> value text, members in tree order. */
export type SerializedTree = Record<string, string>;

/** `label` names the leaf as the tree editor shows it: the message is for the user. */
function writableNumber(label: string, what: string, x: NumberValue | undefined): string {
  if (x === null || x === undefined) {
    throw new Error(`Cannot write ${label}: its ${what} is empty`);
  }
  if (typeof x !== 'number' || !Number.isFinite(x)) {
    throw new Error(`Cannot write ${label}: its ${what} is not a finite number`);
  }
  return numberText(x);
}

function valueText(label: string, node: ParameterNode): string | undefined {
  if (node instanceof NumberParameter) {
    const parts = [
      writableNumber(label, 'value', node.value),
      writableNumber(label, 'end value', node.end),
      writableNumber(label, 'increment', node.increment)
    ];
    return `[${parts.join(',')}]`;
  }
  if (node instanceof ToggleParameter) {
    return node.value ? 'true' : 'false';
  }
  if (node instanceof SelectParameter) {
    return writableNumber(label, 'value', node.value);
  }
  return undefined;
}

function applyValue(key: string, node: ParameterNode, text: unknown): void {
  if (node instanceof NumberParameter) {
    [node.value, node.end, node.increment] = readValueText('number', key, text);
  } else if (node instanceof ToggleParameter) {
    node.value = readValueText('toggle', key, text);
  } else if (node instanceof SelectParameter) {
    node.value = readValueText('select', key, text);
  }
}

export class TreeCodec {
  /** A fresh tree with every leaf at its default. */
  static new(): ParameterTree {
    const tree = buildParameterTree();
    for (const leaf of tree.findAllChildren()) {
      if (leaf instanceof NumberParameter) {
        leaf.value = leaf.default;
        leaf.end = leaf.default;
        leaf.increment = 1;
      } else if (leaf instanceof ToggleParameter || leaf instanceof SelectParameter) {
        leaf.value = leaf.default;
      }
    }
    return tree;
  }

  /** The serialised tree of the node and everything below it; fails on an unwritable number. */
  static serialize(node: ParameterNode): SerializedTree {
    const map: SerializedTree = {};
    const visit = (n: ParameterNode, prefix: string, names: readonly string[]) => {
      let key = normalizeName(prefix === '' ? n.name : `${prefix}_${n.name}`);
      const path = key === 'Root' ? [] : [...names, n.name];
      if (key === 'Root') {
        key = '';
      }
      if (n.children) {
        for (const child of n.children) {
          visit(child, key, path);
        }
        return;
      }
      const text = valueText(labelPath(path), n);
      if (text !== undefined) {
        map[key] = text;
      }
    };
    visit(node, '', []);
    return map;
  }

  /**
   * A fresh tree carrying the map's values; leaves the map does not name keep their defaults.
   * Fails on the first member that names no node or whose value is not of the leaf's form.
   */
  static deserialize(map: unknown): ParameterTree {
    checkSerializedTree(map);
    const tree = buildParameterTree();
    for (const [key, text] of Object.entries(map)) {
      let node: ParameterNode;
      try {
        node = tree.findChildByPattern(key.replaceAll('_', ':'));
      } catch (error) {
        // The failure names one part of the key; a key of a long map must be found by its name.
        const why = error instanceof Error ? error.message : String(error);
        throw new Error(`The key "${key}" names no leaf: ${why}`);
      }
      if (!isLeaf(node)) {
        continue;
      }
      applyValue(key, node, text);
    }
    return tree;
  }
}
