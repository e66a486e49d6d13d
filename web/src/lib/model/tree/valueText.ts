// The one check of a serialised tree's value texts, shared by the codec, the engine-variable
// conversion and the sweep. A stored set-up may be hand-edited or imported, so a text is taken
// only when it is exactly of its leaf's form: nothing else may reach a tree or the engine.
import { leafLabel } from './labels';
import type { NumberValue } from './nodes.svelte';

/** What a value text holds, by leaf kind: a number leaf's [value, end, increment], empty as null. */
export interface LeafValue {
  number: [NumberValue, NumberValue, NumberValue];
  toggle: boolean;
  select: number;
}

export type LeafKind = keyof LeafValue;

function isFiniteNumber(x: unknown): x is number {
  return typeof x === 'number' && Number.isFinite(x);
}

/** A value text's fault, naming the leaf as the tree editor shows it: the key is only how it is stored. */
function notValue(key: string, what: string): Error {
  return new Error(`Value of ${leafLabel(key)} is not ${what}`);
}

function parseJson(key: string, text: string): unknown {
  try {
    return JSON.parse(text);
  } catch (e) {
    throw notValue(key, `JSON: ${e instanceof Error ? e.message : String(e)}`);
  }
}

/** Fails unless `tree` is an object (not a list) whose members may be value texts. */
export function checkSerializedTree(tree: unknown): asserts tree is Readonly<Record<string, unknown>> {
  if (typeof tree !== 'object' || tree === null || Array.isArray(tree)) {
    throw new Error('A serialised tree must be an object of value texts');
  }
}

/**
 * Reads the value text of the leaf `key` of the given kind. A number leaf's list may be short
 * or hold null (those members are empty); every number must be finite.
 */
export function readValueText<K extends LeafKind>(kind: K, key: string, text: unknown): LeafValue[K] {
  if (typeof text !== 'string') {
    throw notValue(key, `a text: ${JSON.stringify(text)}`);
  }
  const parsed = parseJson(key, text);
  switch (kind) {
    case 'number': {
      if (!Array.isArray(parsed)) {
        throw notValue(key, `a list of numbers: ${text}`);
      }
      const triple = [0, 1, 2].map((i): NumberValue => {
        const element: unknown = parsed[i];
        if (element === undefined || element === null) return null;
        if (!isFiniteNumber(element)) {
          throw notValue(key, `a list of finite numbers: ${text}`);
        }
        return element;
      });
      return triple as LeafValue[K];
    }
    case 'toggle':
      if (typeof parsed !== 'boolean') {
        throw notValue(key, `true or false: ${text}`);
      }
      return parsed as LeafValue[K];
    default:
      if (!isFiniteNumber(parsed)) {
        throw notValue(key, `a finite number: ${text}`);
      }
      return parsed as LeafValue[K];
  }
}
