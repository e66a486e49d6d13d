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

export type CatalogueRow =
  | { kind: 'group'; key: string; label: string }
  | { kind: 'number'; key: string; label: string; code: string | null; default: number }
  | { kind: 'toggle'; key: string; label: string; code: string | null; default: boolean }
  | {
      kind: 'select';
      key: string;
      label: string;
      code: string | null;
      default: number;
      options: SelectOption[];
    };

export function group(key: string, label: string): CatalogueRow {
  return { kind: 'group', key, label };
}

export function number(key: string, label: string, code: string | null, def: number): CatalogueRow {
  return { kind: 'number', key, label, code, default: def };
}

export function toggle(key: string, label: string, code: string | null, def: boolean): CatalogueRow {
  return { kind: 'toggle', key, label, code, default: def };
}

export function select(
  key: string,
  label: string,
  code: string | null,
  def: number,
  options: [string, number][]
): CatalogueRow {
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
