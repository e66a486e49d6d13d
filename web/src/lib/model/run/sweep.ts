import {
  numberText,
  readValueText,
  TreeCodec,
  type ParameterTree,
  type SerializedTree
} from '$lib/model/tree';
import { leafLabel } from '$lib/model/tree/labels';

/** The most combinations one batch may run. */
export const MAX_COMBINATIONS = 50;

/** One run of a sweep: a whole serialised tree with one value per swept leaf. */
export interface SweepCombination {
  /** For each swept key in order: its last "_"-separated part and this value's number text. */
  identifier: string;
  tree: SerializedTree;
}

interface SweptKey {
  key: string;
  label: string;
  start: number;
  end: number;
  increment: number;
}

function readRange(key: string, text: string): [number, number, number] {
  const [start, end, increment] = readValueText('number', key, text);
  if (start === null || end === null || increment === null) {
    throw new Error(`The value of ${leafLabel(key)} does not read as three numbers: ${text}`);
  }
  return [start, end, increment];
}

/**
 * Every combination of the values that the swept number leaves take, the first swept key
 * varying slowest. A number leaf is swept when its increment leads from its start to its
 * end; values are made by repeated addition, so rounding shows in them and may drop the end.
 * The enumeration stops at the first combination past the batch limit, since such a batch is
 * refused whole.
 */
export function enumerateSerialized(map: SerializedTree): SweepCombination[] {
  const swept: SweptKey[] = [];
  for (const [key, text] of Object.entries(map)) {
    if (!text.includes(',')) continue;
    const [start, end, increment] = readRange(key, text);
    if ((start < end && increment > 0) || (start > end && increment < 0)) {
      swept.push({ key, label: key.slice(key.lastIndexOf('_') + 1), start, end, increment });
    }
  }

  const result: SweepCombination[] = [];
  const working: SerializedTree = { ...map };
  const visit = (level: number, identifier: string): void => {
    if (level === swept.length) {
      result.push({ identifier, tree: { ...working } });
      return;
    }
    const { key, label, start, end, increment } = swept[level];
    const rising = increment > 0;
    for (let value = start; rising ? value <= end : value >= end; value += increment) {
      if (result.length > MAX_COMBINATIONS) return;
      working[key] = `[${numberText(value)},${numberText(end)},${numberText(increment)}]`;
      visit(level + 1, identifier + label + numberText(value));
    }
  };
  visit(0, '');
  return result;
}

/** The combinations of a tree's sweep (see `enumerateSerialized`). */
export function enumerateCombinations(tree: ParameterTree): SweepCombination[] {
  return enumerateSerialized(TreeCodec.serialize(tree));
}
