// What the tree editor and the validation view compute from the tree, kept apart from markup.
import {
  NumberParameter,
  type NumberValue,
  type ParameterNode,
  type ParameterTree,
  type ValidationResult
} from './nodes.svelte';
import { numberText } from './number';

/**
 * The key of a node's row among its siblings: its place, the same in every tree (each is built
 * from the one catalogue), so that rows made for one tree show the next. A group's row is never
 * a leaf's.
 */
export function rowKey(node: ParameterNode): string {
  return node.children ? `${node.name}/` : node.name;
}

/** One number leaf that the validation view considers. */
export interface ValidationEntry {
  node: NumberParameter;
  start: ValidationResult;
  end: ValidationResult;
}

/** The number leaves of a tree, in tree order. */
export function numberLeaves(tree: ParameterTree | null): NumberParameter[] {
  if (!tree) return [];
  return tree.findAllChildren().filter((leaf) => leaf instanceof NumberParameter);
}

/** The entries of those leaves that are not disabled, in their order, with their two results. */
export function entriesOf(leaves: readonly NumberParameter[]): ValidationEntry[] {
  const entries: ValidationEntry[] = [];
  for (const leaf of leaves) {
    if (!leaf.disabled) {
      const { start, end } = leaf.validator;
      entries.push({ node: leaf, start, end });
    }
  }
  return entries;
}

/** The entries that the badge counts and the dialog lists: those whose start value is invalid. */
export function invalidEntries(entries: readonly ValidationEntry[]): ValidationEntry[] {
  return entries.filter((entry) => !entry.start.valid);
}

/** The member value a number field's text stands for: empty for a cleared (or unfinished) field. */
export function fieldNumber(text: string): NumberValue {
  if (text.trim() === '') return null;
  const x = Number(text);
  return Number.isFinite(x) ? x : null;
}

/** The text a number field shows for a member value. */
export function fieldText(value: NumberValue | undefined): string {
  return typeof value === 'number' && Number.isFinite(value) ? numberText(value) : '';
}

/**
 * Whether a field has to be rewritten to show the member: only when the number it holds is
 * not the member's value, so that typing ("1." on the way to "1.5") is never disturbed.
 */
export function needsRewrite(text: string, value: NumberValue | undefined): boolean {
  return fieldNumber(text) !== (typeof value === 'number' ? value : null);
}

/** Whether a number leaf shows its three sweep inputs. */
export function sweepForm(leaf: NumberParameter, parametricMode: boolean): boolean {
  return parametricMode && leaf.parametric;
}
