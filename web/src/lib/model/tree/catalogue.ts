// Rows of the set-up catalogue and the builder that turns a section's rows into nodes. Each
// row names its node by its key in the serialised tree; the parent is the key without its last
// component, so the rows of a section must list every group before its children.
import {
  NumberParameter,
  ParameterNode,
  SelectParameter,
  ToggleParameter,
  type SelectOption
} from './nodes.svelte';

export interface GroupRow<K extends string = string> {
  kind: 'group';
  key: K;
  label: string;
}

export interface NumberRow<K extends string = string, C extends string | null = string | null> {
  kind: 'number';
  key: K;
  label: string;
  code: C;
  default: number;
}

export interface ToggleRow<K extends string = string, C extends string | null = string | null> {
  kind: 'toggle';
  key: K;
  label: string;
  code: C;
  default: boolean;
}

export interface SelectRow<K extends string = string, C extends string | null = string | null> {
  kind: 'select';
  key: K;
  label: string;
  code: C;
  default: number;
  options: SelectOption[];
}

export type CatalogueRow = GroupRow | NumberRow | ToggleRow | SelectRow;

// The builders keep a row's key and engine code as literal types, so that the sections' rows
// declared with them give the typed keys of the leaf table.

export function group<const K extends string>(key: K, label: string): GroupRow<K> {
  return { kind: 'group', key, label };
}

export function number<const K extends string, const C extends string | null>(
  key: K,
  label: string,
  code: C,
  def: number
): NumberRow<K, C> {
  return { kind: 'number', key, label, code, default: def };
}

export function toggle<const K extends string, const C extends string | null>(
  key: K,
  label: string,
  code: C,
  def: boolean
): ToggleRow<K, C> {
  return { kind: 'toggle', key, label, code, default: def };
}

export function select<const K extends string, const C extends string | null>(
  key: K,
  label: string,
  code: C,
  def: number,
  options: [string, number][]
): SelectRow<K, C> {
  return {
    kind: 'select',
    key,
    label,
    code,
    default: def,
    options: options.map(([text, value]) => ({ text, value }))
  };
}

function nodeOf(row: CatalogueRow): ParameterNode {
  switch (row.kind) {
    case 'group':
      return new ParameterNode(row.label, true, false, true);
    case 'number':
      return new NumberParameter(row.label, row.code, row.default, true);
    case 'toggle':
      return new ToggleParameter(row.label, row.code, row.default);
    case 'select':
      return new SelectParameter(row.label, row.code, row.options, row.default);
  }
}

/** The section node with every row added below its parent, in row order. */
export function buildSection(name: string, rows: readonly CatalogueRow[]): ParameterNode {
  const section = new ParameterNode(name, false, false, true);
  const byKey = new Map<string, ParameterNode>([[name, section]]);
  for (const row of rows) {
    const parentKey = row.key.slice(0, row.key.lastIndexOf('_'));
    const parent = byKey.get(parentKey);
    if (!parent) {
      throw new Error(`Catalogue row ${row.key} comes before its group ${parentKey}`);
    }
    byKey.set(row.key, parent.addChild(nodeOf(row)));
  }
  return section;
}
