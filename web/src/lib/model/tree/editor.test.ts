import { describe, expect, it } from 'vitest';
import { DisablerRules, ValidationRules } from '$lib/model/rules';
import {
  NumberParameter,
  SelectParameter,
  TreeCodec,
  type ParameterNode,
  type ParameterTree
} from '$lib/model/tree';
import { fieldNumber, fieldText, needsRewrite, rowKey } from './editor';
import { ValidationList } from '$lib/stores/preprocessor/validationList.svelte';

function ruledTree(): ParameterTree {
  const tree = TreeCodec.new();
  ValidationRules.initialize(tree);
  DisablerRules.initialize(tree);
  return tree;
}

const leaf = (tree: ParameterTree, path: string) => tree.findChildByPattern(path) as NumberParameter;
// Through the validation view's own list, as the page reads it.
const validationEntries = (tree: ParameterTree | null) => new ValidationList(() => tree).entries;
const listed = (tree: ParameterTree) => new ValidationList(() => tree).invalid.map((e) => e.node);

describe('validation entries', () => {
  it('hold every number leaf that is not disabled, in tree order', () => {
    const tree = ruledTree();
    const entries = validationEntries(tree).map((e) => e.node);
    const numbers = tree.findAllChildren().filter((n) => n instanceof NumberParameter && !n.disabled);
    expect(entries).toEqual(numbers);
    // The default set-up disables leaves (the weld's, for one): they have no entry.
    expect(entries.length).toBeLessThan(
      tree.findAllChildren().filter((n) => n instanceof NumberParameter).length
    );
    expect(entries).not.toContain(leaf(tree, 'Method:Mesh:Weld:Geometry:B1'));
  });

  it('count a leaf by its start value only; an end value alone invalid is not counted', () => {
    const tree = ruledTree();
    const couplant = leaf(tree, 'Transmitter:Couplant');
    const before = listed(tree).length;
    couplant.end = 5;
    expect(listed(tree)).toHaveLength(before);
    couplant.value = 5;
    expect(listed(tree)).toContain(couplant);
    const entry = validationEntries(tree).find((e) => e.node === couplant)!;
    expect(entry.start).toEqual({ valid: false, message: 'Couplant is restricted from 0 to 1 (0% - 100%)' });
    expect(entry.end.valid).toBe(false);
  });

  it('drop a leaf at once when another leaf disables it, keeping its value', () => {
    const tree = ruledTree();
    const diameter = leaf(tree, 'Method:Calibration:Diameter');
    (tree.findChildByPattern('Method:Calibration:Type') as SelectParameter).value = 1;
    diameter.value = -3;
    expect(listed(tree)).toContain(diameter);
    (tree.findChildByPattern('Method:Calibration:Type') as SelectParameter).value = 0;
    expect(listed(tree)).not.toContain(diameter);
    expect(diameter.value).toBe(-3);
  });

  it('count an emptied leaf whose rule checks it', () => {
    const tree = ruledTree();
    const couplant = leaf(tree, 'Transmitter:Couplant');
    couplant.value = null;
    expect(listed(tree)).toContain(couplant);
    expect(validationEntries(null)).toEqual([]);
  });
});

describe('number fields', () => {
  it.each([
    ['', null],
    ['  ', null],
    ['-', null],
    ['1.5', 1.5],
    ['-0.25', -0.25],
    ['1e3', 1000]
  ])('the field text %j stands for %j', (text, value) => {
    expect(fieldNumber(text)).toBe(value);
  });

  it.each([
    [null, ''],
    [undefined, ''],
    [0, '0'],
    [2.5, '2.5'],
    [1e-7, '1e-7']
  ])('the member %j is shown as %j', (value, text) => {
    expect(fieldText(value)).toBe(text);
  });

  it.each([
    ['1.', 1, false],
    ['1.50', 1.5, false],
    ['', null, false],
    ['-', null, false],
    ['1', 2, true],
    ['', 0, true],
    ['3', null, true]
  ])('a field holding %j is rewritten for the member %j: %s', (text, value, rewrite) => {
    expect(needsRewrite(text, value)).toBe(rewrite);
  });
});

describe('row keys', () => {
  // Every group's rows by key, through the whole tree: what the view's keyed lists see.
  const rowsOf = (tree: ParameterTree) => {
    const rows: string[][] = [];
    const walk = (node: ParameterNode) => {
      if (!node.children) return;
      rows.push(node.children.map(rowKey));
      node.children.forEach(walk);
    };
    walk(tree);
    return rows;
  };

  it('are distinct among the rows of every group, and a fresh or opened tree has its rows at the same keys', () => {
    const rows = rowsOf(TreeCodec.new());
    for (const keys of rows) expect(new Set(keys).size).toBe(keys.length);
    const opened = TreeCodec.deserialize({ Method_Mesh_Weld_Geometry_B1: '[2,2,1]' });
    expect(rowsOf(opened)).toEqual(rows);
    // A group and a leaf of one name stand at different keys.
    const tree = TreeCodec.new();
    const group = tree.children![0];
    const leafOfGroupName = new NumberParameter(group.name, null);
    expect(rowKey(leafOfGroupName)).not.toBe(rowKey(group));
  });
});
