import { describe, expect, it } from 'vitest';
import { EngineInputConverter } from './converter';
import { NUMBER_FIELDS, PAIR_FIELDS } from './variables';
import { serializedSetUp, type SetUpChanges } from './testing';

const convert = (changes: SetUpChanges = {}, accuracy: unknown = '1') =>
  EngineInputConverter.convert(serializedSetUp(changes), accuracy);

describe('EngineInputConverter.convert of the default set-up', () => {
  const variables = convert();

  it('fills all 113 fields and the fixed dead-element fields', () => {
    expect(Object.keys(variables)).toHaveLength(113);
    expect(new Set(Object.keys(variables))).toEqual(
      new Set([...NUMBER_FIELDS, ...PAIR_FIELDS, 'WELD', 'DET', 'DER', 'DEIXYT', 'DEIXYR'])
    );
    expect(variables).toMatchObject({ DET: false, DER: false, DEIXYT: [], DEIXYR: [], NDE: [0, 0] });
  });

  it.each([
    ['LS', 1],
    ['LP', 1],
    ['XS', 0],
    ['XE', 60],
    ['XI', 2],
    ['YS', -20],
    ['YE', 20],
    ['YI', 2],
    ['CP', 5.9],
    ['CS', 3.23],
    ['NFR', -1],
    ['FREQ', 1.25],
    ['BANDW', 1],
    ['LTTY', 1],
    ['TI', 0.1],
    ['TE', 50],
    ['IMODE', [2, 2]],
    ['ISHA', [1, -1]],
    ['INSTY', [0, 0]],
    ['COUP', [0, 0]],
    ['PGA', [45, 45]],
    ['PSI', [180, 180]],
    ['PA', [9.5, 9.5]],
    ['PB', [9.5, 9.5]],
    ['NAWX', [16, 16]],
    ['RHOW', [2.7, 2.7]],
    ['CPW', [6.32, 6.32]],
    ['CSW', [3.13, 3.13]],
    ['GW', [49, 49]],
    ['XSEP', 0],
    ['YSEP', 0],
    ['LDTY', 1],
    ['DZ', 30],
    ['DA', 5],
    ['DB', 10],
    ['A', 5],
    ['B', 5],
    ['LDC', 1],
    ['DC', 0.5],
    ['BZ', 5],
    ['LCTY', 0],
    ['CA', 2.4],
    ['CZ', 30],
    ['IA', 1],
    ['B1', 10],
    ['T2', 4],
    ['WELD', 'No Weld Specified']
  ])('%s is %j', (field, expected) => {
    expect(variables[field as keyof typeof variables]).toEqual(expected);
  });

  it('reads the 137 leaves that feed the engine and no other', () => {
    const tree = serializedSetUp();
    const unread = Object.keys(tree).filter((key) => {
      const without = { ...tree };
      delete without[key];
      try {
        EngineInputConverter.convert(without, '1');
        return true;
      } catch {
        return false;
      }
    });
    expect(unread).toEqual([
      'Method_Material_Symmetry',
      'Method_Material_Density',
      ...['C11', 'C22', 'C33', 'C12', 'C13', 'C23', 'C44', 'C55', 'C66'].map(
        (c) => `Method_Material_Constants_${c}`
      ),
      'Method_Material_Eulers_Phi',
      'Method_Material_Eulers_Theta',
      'Method_Material_Eulers_Psi',
      'Method_UTTechnique_Transmitter',
      'Method_UTTechnique_Receiver',
      'Receiver_FocusDepth',
      'Defect_Surfaces_Integration'
    ]);
  });

  it('leaves the map unchanged', () => {
    const tree = Object.freeze(serializedSetUp());
    const copy = { ...tree };
    EngineInputConverter.convert(tree, '1');
    expect(tree).toEqual(copy);
  });
});

describe('EngineInputConverter.convert rules', () => {
  it.each<[string, SetUpChanges, Record<string, unknown>]>([
    ['monochromatic spectrum', { Transmitter_Spectrum_Type: 1 }, { LP: 3, NFR: 1 }],
    ['input spectrum', { Transmitter_Spectrum_Type: 0 }, { LP: 1, NFR: 0 }],
    [
      'point-focused longitudinal',
      { Transmitter_Focus_Type: 20, Transmitter_Wave_Type: 3 },
      { IMODE: [23, 2] }
    ],
    ['line-focused transversal receiver', { Receiver_Focus_Type: 10 }, { IMODE: [2, 12] }],
    [
      'element counts and shapes',
      {
        Transmitter_ShapeandElements_AutoNumElements: false,
        Transmitter_ShapeandElements_Type: -2,
        Receiver_ShapeandElements_AutoNumElements: true,
        Receiver_ShapeandElements_Type: -2
      },
      { ISHA: [-2, 2] }
    ],
    ['suppression', { Receiver_Wave_Suppression: true }, { INSTY: [0, 1] }],
    [
      'wave speeds in km/s',
      {
        Method_Material_MetalProperties_LongitudinalVelocity: 213,
        Transmitter_FluidSpecification_FluidWavespeed: 1480,
        Defect_Specification_InclusionProperties_TransversalWavespeed: 3100,
        Receiver_Wedge_LongitudinalWavespeed: 2730
      },
      { CP: 0.213, CF: 1.48, CSI: 3.1, CPW: [6.32, 2.73] }
    ],
    [
      'skews turned by 180',
      { Transmitter_BeamAngles_SkewAngle: -45.5, Receiver_BeamAngles_SkewAngle: -180 },
      { PSI: [134.5, 0] }
    ],
    [
      'offsets summed without rounding',
      {
        Transmitter_Position_X: 0.1,
        Receiver_Separation_X: 0.2,
        Transmitter_Position_Y: -5,
        Receiver_Separation_Y: 25
      },
      { XSEP: 0.30000000000000004, YSEP: 20 }
    ],
    ['regular weld', { Method_Mesh_Weld_Type: 1 }, { WELD: 'Welding_Parameters' }],
    ['control-volume weld', { Method_Mesh_Weld_Type: 2 }, { WELD: 'Hard_Measurement' }],
    [
      'calibration and circular variant as selected',
      { Method_Calibration_Type: 2, Defect_Specification_CircularProperties_Variant: 3 },
      { LCTY: 2, LDC: 3 }
    ]
  ])('%s', (_name, changes, expected) => {
    expect(convert(changes)).toMatchObject(expected);
  });

  const measurements = {
    Defect_Specification_Measurement_Diameter: 5,
    Defect_Specification_Measurement_DiameterParallel: 11,
    Defect_Specification_Measurement_Height: 6
  };
  it.each([
    // variant, backwall, roughness, LDTY, DA
    [1, false, false, 1, 5],
    [1, false, true, 1, 5],
    [1, true, true, 11, 5],
    [2, true, false, 12, 5],
    [3, true, false, 13, 5],
    [4, false, false, 4, 11],
    [4, true, false, 14, 11],
    [5, false, false, 5, 5],
    [5, true, false, 15, 5],
    [5, false, true, 25, 5],
    [5, true, true, 35, 5],
    [7, false, false, 7, 6],
    [7, true, false, 17, 6],
    [7, false, true, 27, 6],
    [7, true, true, 37, 6],
    [8, true, true, 8, 5],
    [19, true, true, 19, 6]
  ])(
    'defect variant %d, backwall %s, roughness %s gives LDTY %d and DA %d',
    (variant, backwall, roughness, ldty, da) => {
      const variables = convert({
        ...measurements,
        Defect_Specification_Variant: variant,
        Defect_Surfaces_Backwall_Enabled: backwall,
        Defect_Surfaces_Roughness_Enabled: roughness
      });
      expect([variables.LDTY, variables.DA, variables.B]).toEqual([ldty, da, 6]);
    }
  );

  it('takes the start value of a swept leaf', () => {
    const tree = { ...serializedSetUp(), Defect_Specification_Measurement_CentreDepth: '[4,10,2]' };
    expect(EngineInputConverter.convert(tree, '1').DZ).toBe(4);
  });

  it.each([
    ['1', 1],
    ['5', 5],
    [' 3 ', 3],
    [4, 4]
  ])('reads the accuracy %j as %d', (accuracy, expected) => {
    expect(convert({}, accuracy).IA).toBe(expected);
  });

  it.each([
    [2, 0],
    [1, 3],
    [0, 1],
    [-1, 1],
    [0.5, 0]
  ])('calculateLP(%d) is %d', (type, lp) => {
    expect(EngineInputConverter.calculateLP(type)).toBe(lp);
  });

  it.each([
    [0, 'No Weld Specified'],
    [1, 'Welding_Parameters'],
    [2, 'Hard_Measurement'],
    [3, 'No Weld Specified'],
    [-1, 'No Weld Specified']
  ])('getWeldName(%d) is %s', (type, name) => {
    expect(EngineInputConverter.getWeldName(type)).toBe(name);
  });

  it('keeps the sign of a negative wave type in calculateIMODE', () => {
    expect(EngineInputConverter.calculateIMODE(10, -2)).toBe(-12);
  });
});

describe('EngineInputConverter.convert refusals', () => {
  const key = 'Method_Mesh_Size_XEnd';
  it.each<[string, unknown, RegExp]>([
    ['a missing key', undefined, /no value for Method › Mesh › Size › X - End/],
    ['a member that is not a text', [60, 60, 1], /Value of Method › Mesh › Size › X - End is not a text/],
    ['a text that is not JSON', '[60,60', /Value of Method › Mesh › Size › X - End is not JSON/],
    ['a number instead of a list', '60', /Value of Method › Mesh › Size › X - End is not a list of numbers/],
    ['an empty start', '[null,60,1]', /Method › Mesh › Size › X - End has no finite start value/],
    ['a missing start', '[]', /no finite start value/],
    [
      'a text start',
      '["60",60,1]',
      /Value of Method › Mesh › Size › X - End is not a list of finite numbers/
    ],
    [
      'an overflowing start',
      '[1e400,60,1]',
      /Value of Method › Mesh › Size › X - End is not a list of finite numbers/
    ],
    [
      'an overflowing end',
      '[60,1e400,1]',
      /Value of Method › Mesh › Size › X - End is not a list of finite numbers/
    ]
  ])('refuses %s in a number leaf', (_name, value, message) => {
    const tree: Record<string, unknown> = { ...serializedSetUp() };
    if (value === undefined) delete tree[key];
    else tree[key] = value;
    expect(() => EngineInputConverter.convert(tree as never, '1')).toThrow(message);
  });

  it.each<[string, string, RegExp]>([
    ['Method_Mesh_Weld_Type', '"1"', /Value of Method › Mesh › Weld › Type is not a finite number/],
    [
      'Method_UTTechnique_ProbeType',
      'true',
      /Value of Method › UT Technique › Probe Type is not a finite number/
    ],
    ['Transmitter_Spectrum_Type', '[1,1,1]', /Value of Transmitter › Spectrum › Type is not a finite number/],
    [
      'Defect_Surfaces_Backwall_Enabled',
      '1',
      /Value of Defect › Surfaces › Backwall › Enabled is not true or false/
    ],
    [
      'Transmitter_Wave_Suppression',
      '"true"',
      /Value of Transmitter › Wave › Suppression is not true or false/
    ]
  ])('refuses %s = %s', (key, text, message) => {
    const tree = { ...serializedSetUp(), [key]: text };
    expect(() => EngineInputConverter.convert(tree, '1')).toThrow(message);
  });

  it.each([null, [], '{}'])('refuses %j as the set-up', (tree) => {
    expect(() => EngineInputConverter.convert(tree as never, '1')).toThrow(
      /must be an object of value texts/
    );
  });

  it.each([
    [null, /no accuracy setting/],
    ['', /not a whole decimal number/],
    ['abc', /not a whole decimal number/],
    ['2.5', /not a whole decimal number/],
    [2.5, /not a whole decimal number/],
    ['9'.repeat(400), /not a whole decimal number/],
    [true, /not a whole decimal number/]
  ])('refuses the accuracy %j', (accuracy, message) => {
    expect(() => EngineInputConverter.convert(serializedSetUp(), accuracy)).toThrow(message);
  });
});
