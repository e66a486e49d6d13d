import { describe, expect, test } from 'vitest';
import {
  NumberParameter,
  SelectParameter,
  ToggleParameter,
  TreeCodec,
  buildParameterTree,
  type ParameterTree
} from '.';

function leafAt(tree: ParameterTree, key: string) {
  return tree.findChildByPattern(key.replaceAll('_', ':'));
}

describe('serialize', () => {
  const map = TreeCodec.serialize(TreeCodec.new());
  const keys = Object.keys(map);

  test('a fresh tree gives one member per leaf, in tree order', () => {
    expect(keys).toHaveLength(155);
    expect(keys[0]).toBe('Method_Material_Symmetry');
    expect(keys.at(-1)).toBe('Defect_Surfaces_Integration');
    const tree = buildParameterTree();
    expect(keys.map((k) => leafAt(tree, k))).toEqual(tree.findAllChildren());
  });

  test.each([
    ['Method_Material_Symmetry', '2'],
    ['Method_Material_Density', '[0,0,1]'],
    ['Method_Calibration_Diameter', '[2.4,2.4,1]'],
    ['Method_Mesh_Size_XEnd', '[60,60,1]'],
    ['Method_Mesh_Size_YStart', '[-20,-20,1]'],
    ['Method_Mesh_Weld_Type', '0'],
    ['Method_TimeWindow_Increment', '[0.1,0.1,1]'],
    ['Method_TimeWindow_Y', '[0,0,1]'],
    ['Transmitter_ShapeandElements_AutoNumElements', 'true'],
    ['Transmitter_Spectrum_Type', '-1'],
    ['Transmitter_Spectrum_Frequency', '[1.25,1.25,1]'],
    ['Transmitter_Spectrum_Input_F2', '[-3.5,-3.5,1]'],
    ['Transmitter_Wedge_Density', '[2.7,2.7,1]'],
    ['Transmitter_Wave_Type', '2'],
    ['Transmitter_Couplant', '[0,0,1]'],
    ['Receiver_ShapeandElements_AutoNumElements', 'false'],
    ['Receiver_Wedge_Density', '[2.7,2.7,1]'],
    ['Receiver_Wave_Type', '2'],
    ['Defect_Specification_Variant', '1'],
    ['Defect_Specification_Measurement_CentreDepth', '[30,30,1]'],
    ['Defect_Specification_CircularProperties_StressQuotient', '[0.5,0.5,1]'],
    ['Defect_Surfaces_Backwall_Enabled', 'false'],
    ['Defect_Surfaces_Backwall_Depth', '[5,5,1]'],
    ['Defect_Surfaces_Integration', '1']
  ])('%s -> %s', (key, text) => {
    expect(map[key]).toBe(text);
  });

  test('per section: 64, 38, 27 and 26 members', () => {
    const count = (section: string) => keys.filter((k) => k.startsWith(`${section}_`)).length;
    expect(['Method', 'Transmitter', 'Receiver', 'Defect'].map(count)).toEqual([64, 38, 27, 26]);
  });

  test('only number values hold a comma', () => {
    const tree = buildParameterTree();
    for (const key of keys) {
      expect(map[key].includes(',')).toBe(leafAt(tree, key) instanceof NumberParameter);
    }
  });

  test('a section serialises under its own name', () => {
    const defect = TreeCodec.serialize(TreeCodec.new().findChildByPattern('Defect'));
    expect(Object.keys(defect)).toEqual(keys.filter((k) => k.startsWith('Defect_')));
  });

  test('edited values are written as number texts', () => {
    const tree = TreeCodec.new();
    const x = tree.findChildByPattern('Method:Mesh:Size:XStart') as NumberParameter;
    [x.value, x.end, x.increment] = [-0, 1e21, 0.0000001];
    (tree.findChildByPattern('Defect:Specification:Variant') as SelectParameter).value = 19;
    (tree.findChildByPattern('Defect:Surfaces:Roughness:Enabled') as ToggleParameter).value = true;
    const out = TreeCodec.serialize(tree);
    expect([
      out.Method_Mesh_Size_XStart,
      out.Defect_Specification_Variant,
      out.Defect_Surfaces_Roughness_Enabled
    ]).toEqual(['[0,1e+21,1e-7]', '19', 'true']);
  });

  test.each([
    ['value', null, 'Cannot write Method › Mesh › Size › X - End: its value is empty'],
    ['end', undefined, 'Cannot write Method › Mesh › Size › X - End: its end value is empty'],
    ['increment', NaN, 'Cannot write Method › Mesh › Size › X - End: its increment is not a finite number'],
    ['value', Infinity, 'Cannot write Method › Mesh › Size › X - End: its value is not a finite number']
  ] as const)('a %s of %s cannot be written', (member, bad, message) => {
    const tree = TreeCodec.new();
    const leaf = tree.findChildByPattern('Method:Mesh:Size:XEnd') as NumberParameter;
    (leaf as unknown as Record<string, unknown>)[member] = bad;
    expect(() => TreeCodec.serialize(tree)).toThrow(new Error(message));
    leaf[member] = member === 'increment' ? 1 : 60;
    expect(TreeCodec.serialize(tree).Method_Mesh_Size_XEnd).toBe('[60,60,1]');
  });
});

describe('deserialize', () => {
  const fresh = TreeCodec.serialize(TreeCodec.new());

  test('an empty map gives the fresh tree', () => {
    expect(TreeCodec.serialize(TreeCodec.deserialize({}))).toEqual(fresh);
  });

  test('every leaf comes back, whatever the member order', () => {
    const tree = TreeCodec.new();
    let i = 0;
    for (const leaf of tree.findAllChildren()) {
      i += 1;
      if (leaf instanceof NumberParameter) {
        [leaf.value, leaf.end, leaf.increment] = [i * 1.1, -i / 3, 1e-9 * i];
      } else if (leaf instanceof ToggleParameter) {
        leaf.value = !leaf.value;
      } else if (leaf instanceof SelectParameter) {
        leaf.value = leaf.options.at(-1)!.value;
      }
    }
    const map = TreeCodec.serialize(tree);
    const reversed = Object.fromEntries(Object.entries(map).reverse());
    const back = TreeCodec.deserialize(reversed);
    expect(Object.keys(TreeCodec.serialize(back))).toEqual(Object.keys(map));
    expect(TreeCodec.serialize(back)).toEqual(map);
    const leaves = tree.findAllChildren();
    back.findAllChildren().forEach((leaf, n) => {
      expect((leaf as NumberParameter).value).toBe((leaves[n] as NumberParameter).value);
    });
  });

  test('leaves the map does not name keep their defaults; a group member changes nothing', () => {
    const tree = TreeCodec.deserialize({ Method_Mesh_Size_XEnd: '[80,90,5]', Method_Mesh: '[1,2,3]' });
    const out = TreeCodec.serialize(tree);
    expect(out).toEqual({ ...fresh, Method_Mesh_Size_XEnd: '[80,90,5]' });
  });

  test('a short list leaves the missing members empty, null empties one, extras are ignored', () => {
    const tree = TreeCodec.deserialize({
      Method_Mesh_Size_XEnd: '[5]',
      Method_Mesh_Size_YEnd: '[1,null,2,7,8]'
    });
    const x = tree.findChildByPattern('Method:Mesh:Size:XEnd') as NumberParameter;
    const y = tree.findChildByPattern('Method:Mesh:Size:YEnd') as NumberParameter;
    expect([x.value, x.end, x.increment, y.value, y.end, y.increment]).toEqual([5, null, null, 1, null, 2]);
    expect(() => TreeCodec.serialize(tree)).toThrow(
      'Cannot write Method › Mesh › Size › X - End: its end value is empty'
    );
  });

  test('toggles and selects take their parsed values', () => {
    const tree = TreeCodec.deserialize({
      Defect_Surfaces_Backwall_Enabled: 'true',
      Method_Material_Symmetry: '-2'
    });
    expect((tree.findChildByPattern('Defect:Surfaces:Backwall:Enabled') as ToggleParameter).value).toBe(true);
    expect((tree.findChildByPattern('Method:Material:Symmetry') as SelectParameter).value).toBe(-2);
  });

  test.each([
    [
      { Method_Material_Density_X: '[1,1,1]' },
      'The key "Method_Material_Density_X" names no leaf: Could not find children of node Density'
    ],
    [{ Method__Mesh: '[1,1,1]' }, 'The key "Method__Mesh" names no leaf: Could not find child node '],
    [
      { 'Method_Mesh_Size_X - Start': '[1,1,1]' },
      'The key "Method_Mesh_Size_X - Start" names no leaf: Could not find child node X - Start'
    ],
    [
      { Root_Method_Material_Density: '[1,1,1]' },
      'The key "Root_Method_Material_Density" names no leaf: Could not find child node Root'
    ],
    [
      { Receiver_Spectrum_Frequency: '[1,1,1]' },
      'The key "Receiver_Spectrum_Frequency" names no leaf: Could not find child node Spectrum'
    ],
    [{ Method_Material_Density: '[1,1' }, /^Value of Method › Material › Density is not JSON: /],
    [{ Method_Material_Density: [1, 1, 1] }, 'Value of Method › Material › Density is not a text: [1,1,1]'],
    [{ Method_Material_Density: '5' }, 'Value of Method › Material › Density is not a list of numbers: 5'],
    [
      { Method_Material_Density: '["5",1,1]' },
      'Value of Method › Material › Density is not a list of finite numbers: ["5",1,1]'
    ],
    [
      { Method_Material_Density: '[1e999,1,1]' },
      'Value of Method › Material › Density is not a list of finite numbers: [1e999,1,1]'
    ],
    [
      { Defect_Surfaces_Backwall_Enabled: '1' },
      'Value of Defect › Surfaces › Backwall › Enabled is not true or false: 1'
    ],
    [
      { Method_Material_Symmetry: '"2"' },
      'Value of Method › Material › Symmetry is not a finite number: "2"'
    ],
    [
      { Method_Material_Symmetry: '-1e400' },
      'Value of Method › Material › Symmetry is not a finite number: -1e400'
    ],
    [[], 'A serialised tree must be an object of value texts'],
    [null, 'A serialised tree must be an object of value texts']
  ])('%j fails', (map, message) => {
    expect(() => TreeCodec.deserialize(map)).toThrow(
      message instanceof RegExp ? message : new Error(message)
    );
  });

  test('a bad member after good ones still fails the whole read', () => {
    expect(() => TreeCodec.deserialize({ ...fresh, Defect_Surfaces_Integration: 'NaN' })).toThrow(
      /^Value of Defect › Surfaces › Integration is not JSON/
    );
  });

  test('each call gives a tree of its own', () => {
    const a = TreeCodec.new();
    const b = TreeCodec.deserialize(fresh);
    (a.findChildByPattern('Method:Material:Density') as NumberParameter).value = 7;
    expect((b.findChildByPattern('Method:Material:Density') as NumberParameter).value).toBe(0);
  });
});
