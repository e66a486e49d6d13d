import { describe, expect, test } from 'vitest';
import type { DisablerRow, RuleRow } from '$lib/model/rules';
import {
  LEAF_KEYS,
  NumberParameter,
  ParameterNode,
  SelectParameter,
  ToggleParameter,
  TreeCodec,
  buildParameterTree,
  engineFieldOf,
  isLeafKey,
  keysUnder,
  leafOf,
  pathOf,
  type LeafKey
} from '.';

describe('the table of leaves', () => {
  const tree = buildParameterTree();

  test('names every leaf of the tree once, in tree order, as its serialised key', () => {
    expect(LEAF_KEYS).toHaveLength(155);
    expect(LEAF_KEYS).toEqual(Object.keys(TreeCodec.serialize(TreeCodec.new())));
  });

  test('finds each leaf by key as a node of its row kind, at its path', () => {
    for (const key of LEAF_KEYS) {
      const node = leafOf(tree, key);
      expect(node).toBe(tree.findChildByPattern(pathOf(key)));
    }
    expect(leafOf(tree, 'Method_Material_Symmetry')).toBeInstanceOf(SelectParameter);
    expect(leafOf(tree, 'Defect_Surfaces_Backwall_Enabled')).toBeInstanceOf(ToggleParameter);
    expect(leafOf(tree, 'Receiver_FocusDepth')).toBeInstanceOf(NumberParameter);
  });

  test.each([
    ['Method_Mesh_Size_XStart', { field: 'XS', probe: null }],
    ['Transmitter_ShapeandElements_X_Length', { field: 'PA', probe: 0 }],
    ['Receiver_ShapeandElements_X_Length', { field: 'PA', probe: 1 }],
    ['Receiver_Separation_X', { field: 'XSEP', probe: 1 }],
    ['Defect_Specification_Measurement_Height', { field: 'DA & B', probe: null }],
    ['Transmitter_Focus_Type', null]
  ] as [LeafKey, unknown][])('the engine code of %s names %j', (key, named) => {
    expect(engineFieldOf(key)).toEqual(named);
  });

  test('a node of another kind at a leaf path is refused', () => {
    const root = new ParameterNode('Root');
    root
      .addChild(new ParameterNode('Method'))
      .addChild(new ParameterNode('Mesh'))
      .addChild(new ParameterNode('Weld'))
      .addChild(new NumberParameter('Type', 'WELD'));
    expect(() => leafOf(root, 'Method_Mesh_Weld_Type')).toThrow(
      'The node at Method:Mesh:Weld:Type is no select leaf'
    );
  });
});

describe('keys in rules and conversions are checked against the table', () => {
  test('an unknown key, or a key of another kind, does not type-check', () => {
    // @ts-expect-error: no leaf has this key
    const unknown: LeafKey = 'Transmitter_Spectrum_Frequencies';
    expect(isLeafKey(unknown)).toBe(false);

    const rule: RuleRow = {
      // @ts-expect-error: validation rules check number leaves only
      keys: ['Defect_Surfaces_Backwall_Enabled'],
      rule: () => () => ({ valid: true, message: '' })
    };
    expect(rule.keys.every(isLeafKey)).toBe(true);

    const disabler: DisablerRow = {
      controller: 'Method_Mesh_Weld_Type',
      // @ts-expect-error: the group has no leaf of this name
      governed: keysUnder('Method_Mesh_Weld_Geometry', 'B1', 'B4'),
      disabledWhen: [0]
    };
    expect(disabler.governed.filter((key) => !isLeafKey(key))).toEqual(['Method_Mesh_Weld_Geometry_B4']);
  });
});
