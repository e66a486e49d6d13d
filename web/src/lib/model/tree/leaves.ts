// The one table of leaves: the catalogue rows of the four sections. A leaf's key, its colon path
// and its engine code all come from its row, and the typed key union from the rows' literal
// keys, so a rule or a conversion that names a leaf the catalogue lacks does not compile.
import { defectRows } from './defect';
import { methodRows } from './method';
import { NumberParameter, SelectParameter, ToggleParameter, type ParameterNode } from './nodes.svelte';
import { receiverRows, transmitterRows } from './probes';

/** Every row of the catalogue, section by section, in tree order. */
const CATALOGUE = [...methodRows, ...transmitterRows, ...receiverRows, ...defectRows] as const;

type Row = (typeof CATALOGUE)[number];
type LeafRow = Exclude<Row, { kind: 'group' }>;

/** The key of a leaf in the serialised tree, as `Method_Mesh_Size_XStart`. */
export type LeafKey = LeafRow['key'];
/** The key prefix of a group, as `Method_Mesh_Size`. */
export type GroupKey = Extract<Row, { kind: 'group' }>['key'];
export type NumberLeafKey = Extract<LeafRow, { kind: 'number' }>['key'];
export type ToggleLeafKey = Extract<LeafRow, { kind: 'toggle' }>['key'];
export type SelectLeafKey = Extract<LeafRow, { kind: 'select' }>['key'];

/** The catalogue row of one leaf. */
export type LeafRowOf<K extends LeafKey> = Extract<LeafRow, { key: K }>;

/** A leaf's engine code as the catalogue gives it ("PA [0]", "DA & B"), or null. */
export type EngineCodeOf<K extends LeafKey> = LeafRowOf<K>['code'];

/** The engine variable that a code names: a per-probe code without its " [0]" or " [1]". */
export type EngineFieldOf<K extends LeafKey> =
  EngineCodeOf<K> extends `${infer F} [${number}]` ? F : EngineCodeOf<K>;

/** The colon path of a key: every "_" replaced by ":". */
export type PathOf<K extends string> = K extends `${infer A}_${infer B}` ? `${A}:${PathOf<B>}` : K;

interface NodeOfKind {
  number: NumberParameter;
  toggle: ToggleParameter;
  select: SelectParameter;
}

/** The node class of a leaf: a number key gives a `NumberParameter`, and so on. */
export type LeafNodeOf<K extends LeafKey> = NodeOfKind[LeafRowOf<K>['kind']];

const leafRows = new Map<string, LeafRow>();
for (const row of CATALOGUE) {
  if (row.kind !== 'group') leafRows.set(row.key, row);
}

/** Every leaf key, in tree order. */
export const LEAF_KEYS: readonly LeafKey[] = [...leafRows.keys()] as LeafKey[];

export function isLeafKey(key: string): key is LeafKey {
  return leafRows.has(key);
}

function leafRow<K extends LeafKey>(key: K): LeafRowOf<K> {
  const row = leafRows.get(key);
  if (!row) throw new Error(`${key} is no leaf of the catalogue`);
  return row as LeafRowOf<K>;
}

export function pathOf<K extends LeafKey | GroupKey>(key: K): PathOf<K> {
  return key.replaceAll('_', ':') as PathOf<K>;
}

/**
 * The engine variable a leaf's code names and, for a per-probe code, the probe's index
 * (0 transmitter, 1 receiver). Null for a leaf without a code.
 */
export function engineFieldOf<K extends LeafKey>(
  key: K
): { field: EngineFieldOf<K>; probe: 0 | 1 | null } | null {
  const code: string | null = leafRow(key).code;
  if (code === null) return null;
  const perProbe = /^(.*) \[([01])\]$/.exec(code);
  if (perProbe) return { field: perProbe[1] as EngineFieldOf<K>, probe: perProbe[2] === '0' ? 0 : 1 };
  return { field: code as EngineFieldOf<K>, probe: null };
}

const nodeClass = { number: NumberParameter, toggle: ToggleParameter, select: SelectParameter };

/** The leaf node of a whole tree (from its root) by key, of the kind its row gives. */
export function leafOf<K extends LeafKey>(tree: ParameterNode, key: K): LeafNodeOf<K> {
  const kind = leafRow(key).kind;
  const node = tree.findChildByPattern(pathOf(key));
  if (!(node instanceof nodeClass[kind])) {
    throw new Error(`The node at ${pathOf(key)} is no ${kind} leaf`);
  }
  return node as LeafNodeOf<K>;
}

/** The keys of the named leaves below one group, as `keysUnder('Method_Mesh_Size', 'XStart')`. */
export function keysUnder<const P extends GroupKey, const N extends string>(
  prefix: P,
  ...names: N[]
): `${P}_${N}`[] {
  return names.map((name) => `${prefix}_${name}` as const);
}
