import { describe, expect, test } from 'vitest';
import {
  NumberParameter,
  ToggleParameter,
  TreeCodec,
  normalizeName,
  type ParameterNode,
  type ParameterTree
} from '$lib/model/tree';
import { ValidationRules } from './validation';

function numberLeaves(tree: ParameterTree): Map<string, NumberParameter> {
  const found = new Map<string, NumberParameter>();
  const visit = (node: ParameterNode, path: string) => {
    if (node instanceof NumberParameter) found.set(path, node);
    for (const child of node.children ?? []) {
      visit(child, path ? `${path}:${normalizeName(child.name)}` : normalizeName(child.name));
    }
  };
  visit(tree, '');
  return found;
}

function installed(values: Record<string, number | boolean | null> = {}): ParameterTree {
  const tree = TreeCodec.new();
  for (const [path, value] of Object.entries(values)) {
    (tree.findChildByPattern(path) as NumberParameter | ToggleParameter).value = value as never;
  }
  ValidationRules.initialize(tree);
  return tree;
}

function check(tree: ParameterTree, path: string, value: number | null) {
  const leaf = tree.findChildByPattern(path) as NumberParameter;
  leaf.value = value;
  return leaf.validator.start;
}

describe('rule table', () => {
  const tree = TreeCodec.new();
  const leaves = numberLeaves(tree);
  const paths = Object.keys(ValidationRules.rules);

  test('130 paths, every one a number leaf; only two number leaves keep the default rule', () => {
    expect(paths).toHaveLength(130);
    for (const path of paths) expect(leaves.has(path)).toBe(true);
    expect([...leaves.keys()].filter((p) => !paths.includes(p))).toEqual([
      'Method:Material:Density',
      'Receiver:FocusDepth'
    ]);
  });

  test('the four mesh-size leaves share one rule, every other path has its own', () => {
    const rules = ValidationRules.rules;
    expect(new Set(Object.values(rules)).size).toBe(127);
    const mesh = ['XStart', 'XEnd', 'YStart', 'YEnd'].map((n) => rules[`Method:Mesh:Size:${n}`]);
    expect(new Set(mesh).size).toBe(1);
  });

  test('44 rules accept every value, the others check', () => {
    const probes = [-1e9, -200, -1, 0, 0.5, 1, 100, 1e9, null];
    const acceptsAll = paths.filter((p) => probes.every((v) => ValidationRules.rules[p](v, tree).valid));
    expect(acceptsAll).toHaveLength(44);
    // The 85 checking rules and the transmitter's couplant, held to the receiver's range.
    expect(paths.length - acceptsAll.length).toBe(86);
  });
});

describe('a fresh tree', () => {
  test('breaks exactly three rules, with start and end alike', () => {
    const tree = installed();
    const broken = [...numberLeaves(tree)].filter(
      ([, leaf]) => !leaf.validator.start.valid || !leaf.validator.end.valid
    );
    expect(
      broken.map(([path, leaf]) => [path, leaf.validator.start.message, leaf.validator.end.message])
    ).toEqual([
      [
        'Transmitter:Spectrum:Input:F1',
        'Frequency range is restricted from 1 to 12 MHz',
        'Frequency range is restricted from 1 to 12 MHz'
      ],
      [
        'Transmitter:Spectrum:Input:F2',
        'Frequency range is restricted from 1 to 12 MHz',
        'Frequency range is restricted from 1 to 12 MHz'
      ],
      [
        'Defect:Specification:InclusionProperties:LongitudinalWavespeed',
        'Longitudinal wavespeed is restricted from 213 to 12890 m/s',
        'Longitudinal wavespeed is restricted from 213 to 12890 m/s'
      ]
    ]);
  });

  test('the two leaves without a rule accept anything', () => {
    const tree = installed();
    expect(check(tree, 'Method:Material:Density', -1e9).valid).toBe(true);
    expect(check(tree, 'Receiver:FocusDepth', null).valid).toBe(true);
  });
});

// Each checked range, tried at both bounds, just outside them and empty.
const ranges: [string[], number, number, string][] = [
  [
    ['Method:Material:MetalProperties:LongitudinalVelocity'],
    213,
    12890,
    'Longitudinal velocity must be between 213 and 12890 m/s'
  ],
  [
    ['Method:Material:MetalProperties:TransversalVelocity'],
    213,
    8880,
    'Transversal velocity must be between 213 and 8880 m/s'
  ],
  [['Method:Material:MetalProperties:Damping'], 0, 1, 'Damping is restricted from 0 to 1 (%)'],
  [
    ['C11', 'C22', 'C33', 'C12', 'C13', 'C23', 'C44', 'C55', 'C66'].map(
      (c) => `Method:Material:Constants:${c}`
    ),
    0,
    1220,
    'Constants must be between 0 and 1220 GPa'
  ],
  [
    ['Phi', 'Theta', 'Psi'].map((a) => `Method:Material:Eulers:${a}`),
    -90,
    90,
    'Angles are restricted from -90 to +90 degrees'
  ],
  [['Method:Calibration:Diameter'], 0, 60, 'Diameter is restricted to 60mm or less'],
  [
    ['XStart', 'XEnd', 'YStart', 'YEnd'].map((n) => `Method:Mesh:Size:${n}`),
    -120,
    120,
    'Size is restricted from -120mm to +120mm'
  ],
  [['Method:Mesh:Weld:Parameters:InputEnergy'], 0, 10000, 'Energy is restricted from 0 to 10000 J'],
  [['Method:Mesh:Weld:Parameters:InitialTemperature'], 0, 1000, 'Temperature is restricted from 0 to 1000 C'],
  [['Method:Mesh:Weld:Parameters:HeatEfficiency'], 0, 1, 'Efficiency is restricted from 0 to 1'],
  ...['B1', 'B2', 'B3', 'T1', 'T2'].map((g): [string[], number, number, string] => [
    [`Method:Mesh:Weld:Geometry:${g}`],
    0,
    1000,
    `${g} is restricted from 0 to 1000 mm`
  ]),
  [
    ['Method:Mesh:Weld:Properties:SpecificHeat'],
    0,
    10000,
    'Specific heat is restricted from 0 to 10000 J/kgK'
  ],
  [['Method:Mesh:Weld:Properties:InitialGrainSize'], 0, 10000, 'Grain size is restricted from 0 to 10000 mm'],
  [['Method:Mesh:Weld:Properties:Density'], 0, 10000, 'Density is restricted from 0 to 10000 kg/m3'],
  [
    ['Method:Mesh:Weld:Properties:MeltingTemperature'],
    0,
    10000,
    'Melting temperature is restricted from 0 to 10000 C'
  ],
  [
    ['Method:Mesh:Weld:Properties:TemperatureDiffusivity'],
    0,
    1,
    'Temperature diffusivity is restricted from 0 to 1'
  ],
  [
    ['Method:Mesh:Weld:Properties:ActivationEnergy'],
    0,
    10000,
    'Activation energy is restricted from 0 to 10000 J/mol'
  ],
  [
    ['Method:Mesh:Weld:Properties:ExponentialGrowthConstant'],
    0,
    1,
    'Exponential growth constant is restricted from 0 to 1'
  ],
  [
    ['Method:Mesh:Weld:Properties:GrainBoundaryEnergyConstant'],
    0,
    1,
    'Grain boundary energy constant is restricted from 0 to 1'
  ],
  [
    ['XStart', 'XEnd', 'YStart', 'YEnd'].map((n) => `Method:Mesh:Weld:ControlVolume:${n}`),
    -120,
    120,
    'Size is restricted from -120mm to +120mm'
  ],
  [['Method:Mesh:Weld:ControlVolume:Depth'], 0, 200, 'Depth is restricted from 0 to 200'],
  [['Method:Mesh:Weld:ControlVolume:Thickness'], 0, 200, 'Thickness is restricted from 0 to 200'],
  [['Method:Mesh:Weld:ControlVolume:GrainSize'], 0, 200, 'Grain size is restricted from 0 to 200'],
  [['Method:Mesh:Weld:ControlVolume:Initial'], 0, 200, 'Initial is restricted from 0 to 200'],
  [['Method:Mesh:Weld:SNRatio:ofSDH'], 0, 100, 'SN ratio is restricted from 0% to 100%'],
  [['Method:Mesh:Weld:SNRatio:Depth'], 0, 200, 'Depth is restricted from 0 to 200 mm'],
  [['Method:TimeWindow:Start', 'Method:TimeWindow:End'], 0, 100, 'Size is restricted from 0 to 100us'],
  [['Method:TimeWindow:Increment'], 0, 1, 'Increment is restricted from 0 to 1 steps'],
  [['Method:TimeWindow:Depth'], 0, 200, 'Depth is restricted from 0 to 200'],
  [['Method:TimeWindow:X', 'Method:TimeWindow:Y'], -120, 120, 'Size is restricted from -120mm to +120mm'],
  [['Transmitter:Spectrum:Frequency'], 1, 12, 'Frequency is restricted from 1 to 12 MHz'],
  [
    ['F1', 'F2', 'F3', 'F4'].map((f) => `Transmitter:Spectrum:Input:${f}`),
    1,
    12,
    'Frequency range is restricted from 1 to 12 MHz'
  ],
  [
    ['Transmitter:Spectrum:Input:HeightatF2AF', 'Transmitter:Spectrum:Input:HeightatF3BF'],
    0,
    100,
    'Height is restricted from 0 to 100%'
  ],
  ...['Transmitter', 'Receiver'].flatMap((probe) =>
    ['Phi', 'Theta', 'Psi'].map((a): [string[], number, number, string] => [
      [`${probe}:EulerAngles:${a}`],
      -180,
      180,
      `${a} is restricted from -180 to 180 degrees`
    ])
  ),
  [['Transmitter:Couplant', 'Receiver:Couplant'], 0, 1, 'Couplant is restricted from 0 to 1 (0% - 100%)'],
  [['Defect:Specification:Angles:Tilt'], -180, 180, 'Tilt is restricted from -180 to 180 degrees'],
  [['Defect:Specification:Angles:Skew'], -180, 180, 'Skew is restricted from -180 to 180 degrees'],
  [['Defect:Specification:Angles:TiltCrack'], -90, 90, 'Tilt is restricted from -90 to 90 degrees'],
  [
    ['Defect:Specification:InclusionProperties:LongitudinalWavespeed'],
    213,
    12890,
    'Longitudinal wavespeed is restricted from 213 to 12890 m/s'
  ],
  [
    ['Defect:Specification:InclusionProperties:TransversalWavespeed'],
    0,
    12890,
    'Transversal wavespeed is restricted from 0 to 12890 m/s'
  ],
  [
    ['Defect:Specification:InclusionProperties:Damping'],
    0,
    1,
    'Damping is restricted from 0 to 1 (0% - 100%)'
  ],
  [
    ['Defect:Specification:CircularProperties:StressQuotient'],
    0,
    1,
    'Stress Quotient is restricted from 0 to 1 (0% - 100%)'
  ],
  [['Defect:Surfaces:Backwall:TiltHorizontal'], -90, 90, 'Tilt is restricted from -90 to 90 degrees']
];

const rangeCases = ranges.flatMap(([paths, a, b, message]) =>
  paths.flatMap(
    (path) =>
      [
        [path, a, true, ''],
        [path, b, true, ''],
        [path, a - 0.01, false, message],
        [path, b + 0.01, false, message],
        [path, null, false, message]
      ] as [string, number | null, boolean, string][]
  )
);

describe('range rules', () => {
  const tree = installed();

  test('cover the 75 checking rules that read nothing but their value', () => {
    expect(new Set(rangeCases.map(([path]) => path)).size).toBe(75);
  });

  test.each(rangeCases)('%s = %s: valid %s %s', (path, value, valid, message) => {
    expect(check(tree, path, value)).toEqual({ valid, message });
  });
});

const BANDWIDTH_ABOVE_FREQUENCY =
  'Bandwidth is higher than frequency, please change the bandwidth so it is lower than the frequency. ' +
  'Running the simulation with this configuration will result in a calculation error.';

// Rules that read other leaves: [set-up of other leaves, path, value, valid, message].
const readingCases: [Record<string, number | boolean | null>, string, number | null, boolean, string][] = [
  [{}, 'Method:Calibration:Depth', 150, true, ''],
  [{}, 'Method:Calibration:Depth', 200, true, ''],
  [{}, 'Method:Calibration:Depth', 250, false, 'Depth is restricted to 200 mm'],
  [{}, 'Method:Calibration:Depth', -1, false, 'Depth is restricted to 200 mm'],
  [{}, 'Method:Calibration:Depth', null, false, 'Depth is restricted to 200 mm'],
  [
    { 'Defect:Surfaces:Backwall:Enabled': true, 'Defect:Surfaces:Backwall:Depth': 100 },
    'Method:Calibration:Depth',
    150,
    false,
    'Depth is restricted to backwall depth'
  ],
  [
    { 'Defect:Surfaces:Backwall:Enabled': true, 'Defect:Surfaces:Backwall:Depth': 100 },
    'Method:Calibration:Depth',
    100,
    true,
    ''
  ],
  [
    { 'Defect:Surfaces:Backwall:Enabled': true, 'Defect:Surfaces:Backwall:Depth': 100 },
    'Method:Calibration:Depth',
    -1,
    false,
    'Depth is restricted to backwall depth'
  ],
  [
    { 'Defect:Surfaces:Backwall:Enabled': true, 'Defect:Surfaces:Backwall:Depth': 300 },
    'Method:Calibration:Depth',
    250,
    true,
    ''
  ],
  [
    { 'Defect:Surfaces:Backwall:Enabled': true, 'Defect:Surfaces:Backwall:Depth': null },
    'Method:Calibration:Depth',
    1,
    false,
    'Depth is restricted to backwall depth'
  ],

  [{}, 'Method:Mesh:Size:XIncrement', 2, true, ''],
  [{}, 'Method:Mesh:Size:XIncrement', -2, false, 'Increment is negative, XStart must be greater than XEnd'],
  [{}, 'Method:Mesh:Size:XIncrement', 0, false, 'Increment cannot be zero'],
  [{}, 'Method:Mesh:Size:XIncrement', null, false, 'Increment cannot be zero'],
  [
    { 'Method:Mesh:Size:XStart': 60, 'Method:Mesh:Size:XEnd': 0 },
    'Method:Mesh:Size:XIncrement',
    -2,
    true,
    ''
  ],
  [
    { 'Method:Mesh:Size:XStart': 60, 'Method:Mesh:Size:XEnd': 0 },
    'Method:Mesh:Size:XIncrement',
    2,
    false,
    'Increment is positive, XStart must be less than XEnd'
  ],
  [
    { 'Method:Mesh:Size:XStart': 5, 'Method:Mesh:Size:XEnd': 5 },
    'Method:Mesh:Size:XIncrement',
    2,
    false,
    'Increment is positive, XStart must be less than XEnd'
  ],
  [
    { 'Method:Mesh:Size:XStart': 5, 'Method:Mesh:Size:XEnd': 5 },
    'Method:Mesh:Size:XIncrement',
    -2,
    false,
    'Increment is negative, XStart must be greater than XEnd'
  ],
  [
    { 'Method:Mesh:Size:XStart': null },
    'Method:Mesh:Size:XIncrement',
    2,
    false,
    'Increment is positive, XStart must be less than XEnd'
  ],
  [{}, 'Method:Mesh:Size:YIncrement', 2, true, ''],
  [{}, 'Method:Mesh:Size:YIncrement', -2, false, 'Increment is negative, YStart must be greater than YEnd'],
  [
    { 'Method:Mesh:Size:YStart': 20, 'Method:Mesh:Size:YEnd': -20 },
    'Method:Mesh:Size:YIncrement',
    2,
    false,
    'Increment is positive, YStart must be less than YEnd'
  ],
  [{}, 'Method:Mesh:Size:YIncrement', 0, false, 'Increment cannot be zero'],

  [{}, 'Method:Mesh:Weld:SNRatio:Diameter', 40, true, ''],
  [{}, 'Method:Mesh:Weld:SNRatio:Diameter', 0, true, ''],
  [{}, 'Method:Mesh:Weld:SNRatio:Diameter', 41, false, 'Diameter is restricted to model size 60 x 40 mm'],
  [{}, 'Method:Mesh:Weld:SNRatio:Diameter', -1, false, 'Diameter can not be negative'],
  [{}, 'Method:Mesh:Weld:SNRatio:Diameter', null, false, 'Diameter is restricted to model size 60 x 40 mm'],
  [
    { 'Method:Mesh:Size:XStart': 60, 'Method:Mesh:Size:XEnd': 30.5 },
    'Method:Mesh:Weld:SNRatio:Diameter',
    30,
    false,
    'Diameter is restricted to model size 29.5 x 40 mm'
  ],

  [{}, 'Transmitter:Spectrum:Bandwidth', 1.25, true, ''],
  [{}, 'Transmitter:Spectrum:Bandwidth', 0.5, true, ''],
  [{}, 'Transmitter:Spectrum:Bandwidth', 1.3, false, BANDWIDTH_ABOVE_FREQUENCY],
  [{}, 'Transmitter:Spectrum:Bandwidth', 0.4, false, 'Bandwidth is restricted from 0.5 to 12 MHz'],
  [
    { 'Transmitter:Spectrum:Frequency': 0.2 },
    'Transmitter:Spectrum:Bandwidth',
    0.4,
    false,
    'Bandwidth is restricted from 0.5 to 12 MHz'
  ],
  [
    { 'Transmitter:Spectrum:Frequency': 20 },
    'Transmitter:Spectrum:Bandwidth',
    12.5,
    false,
    'Bandwidth is restricted from 0.5 to 12 MHz'
  ],
  [{ 'Transmitter:Spectrum:Frequency': 20 }, 'Transmitter:Spectrum:Bandwidth', 12, true, ''],
  [
    { 'Transmitter:Spectrum:Frequency': null },
    'Transmitter:Spectrum:Bandwidth',
    1,
    false,
    BANDWIDTH_ABOVE_FREQUENCY
  ],
  [{}, 'Transmitter:Spectrum:Bandwidth', null, false, 'Bandwidth is restricted from 0.5 to 12 MHz'],

  [{}, 'Transmitter:Position:X', 30, true, ''],
  [{}, 'Transmitter:Position:X', -30, true, ''],
  [{}, 'Transmitter:Position:X', 31, false, 'Position is restricted to the model size 0 to 60 mm'],
  [{ 'Method:Mesh:Size:XStart': 10, 'Method:Mesh:Size:XEnd': 30 }, 'Transmitter:Position:X', -10, true, ''],
  [
    { 'Method:Mesh:Size:XStart': 10, 'Method:Mesh:Size:XEnd': 30 },
    'Transmitter:Position:X',
    15,
    false,
    'Position is restricted to the model size 10 to 30 mm'
  ],
  [{}, 'Transmitter:Position:Y', -20, true, ''],
  [{}, 'Transmitter:Position:Y', 20.5, false, 'Position is restricted to the model size -20 to 20 mm'],
  [{}, 'Receiver:Separation:X', -31, false, 'Separation is restricted to the model size 0 to 60 mm'],
  [{}, 'Receiver:Separation:X', null, false, 'Separation is restricted to the model size 0 to 60 mm'],
  [{}, 'Receiver:Separation:Y', 20, true, ''],
  [
    { 'Method:Mesh:Size:YStart': 20, 'Method:Mesh:Size:YEnd': -20 },
    'Receiver:Separation:Y',
    21,
    false,
    'Separation is restricted to the model size 20 to -20 mm'
  ],

  [{}, 'Defect:Position:X', 0, true, ''],
  [{}, 'Defect:Position:X', 60, true, ''],
  [{}, 'Defect:Position:X', -1, false, 'Position is restricted to the model size 0 to 60 mm'],
  [{ 'Method:Mesh:Size:XStart': 60, 'Method:Mesh:Size:XEnd': 0 }, 'Defect:Position:X', 0, true, ''],
  [{ 'Method:Mesh:Size:XStart': 60, 'Method:Mesh:Size:XEnd': 0 }, 'Defect:Position:X', 60, true, ''],
  [
    { 'Method:Mesh:Size:XStart': 60, 'Method:Mesh:Size:XEnd': 0 },
    'Defect:Position:X',
    -1,
    false,
    'Position is restricted to the model size 60 to 0 mm'
  ],
  [{}, 'Defect:Position:Y', -20, true, ''],
  [{}, 'Defect:Position:Y', 21, false, 'Position is restricted to the model size -20 to 20 mm'],
  [
    { 'Method:Mesh:Size:YEnd': null },
    'Defect:Position:Y',
    0,
    false,
    'Position is restricted to the model size -20 to (Method › Mesh › Size › Y - End is empty) mm'
  ],
  [{}, 'Defect:Position:Y', null, false, 'Position is restricted to the model size -20 to 20 mm'],

  // A bound quoted from an emptied field says so in place of its number.
  [
    { 'Method:Mesh:Size:XEnd': null },
    'Transmitter:Position:X',
    5,
    false,
    'Position is restricted to the model size 0 to (Method › Mesh › Size › X - End is empty) mm'
  ],
  [
    { 'Method:Mesh:Size:YStart': null },
    'Receiver:Separation:Y',
    5,
    false,
    'Separation is restricted to the model size (Method › Mesh › Size › Y - Start is empty) to 20 mm'
  ],
  [
    { 'Method:Mesh:Size:XStart': null, 'Method:Mesh:Size:XEnd': null },
    'Defect:Position:X',
    5,
    false,
    'Position is restricted to the model size (Method › Mesh › Size › X - Start is empty) to (Method › Mesh › Size › X - End is empty) mm'
  ],
  [
    { 'Method:Mesh:Size:YEnd': null },
    'Method:Mesh:Weld:SNRatio:Diameter',
    5,
    false,
    'Diameter is restricted to model size 60 x (Method › Mesh › Size › Y - End is empty) mm'
  ]
];

describe('rules that read other leaves', () => {
  test.each(readingCases)('with %j, %s = %s: valid %s %s', (setup, path, value, valid, message) => {
    expect(check(installed(setup), path, value)).toEqual({ valid, message });
  });

  test('changing X end re-evaluates every rule that reads it', () => {
    const tree = installed({
      'Method:Mesh:Size:XIncrement': 2,
      'Method:Mesh:Weld:SNRatio:Diameter': 30,
      'Transmitter:Position:X': 20,
      'Receiver:Separation:X': -20,
      'Defect:Position:X': 50
    });
    const readers = [
      'Method:Mesh:Size:XIncrement',
      'Method:Mesh:Weld:SNRatio:Diameter',
      'Transmitter:Position:X',
      'Receiver:Separation:X',
      'Defect:Position:X'
    ];
    const valid = () =>
      readers.map((p) => (tree.findChildByPattern(p) as NumberParameter).validator.start.valid);
    expect(valid()).toEqual([true, true, true, true, true]);
    (tree.findChildByPattern('Method:Mesh:Size:XEnd') as NumberParameter).value = 0;
    expect(valid()).toEqual([false, false, false, false, false]);
    (tree.findChildByPattern('Method:Mesh:Size:XEnd') as NumberParameter).value = 60;
    expect(valid()).toEqual([true, true, true, true, true]);
  });

  test('other leaves are read at their start value, never their end', () => {
    const tree = installed();
    (tree.findChildByPattern('Method:Mesh:Size:XEnd') as NumberParameter).end = 1;
    expect(check(tree, 'Defect:Position:X', 50).valid).toBe(true);
  });
});

describe('installation', () => {
  test('the end of a sweep is checked by the same rule as its start', () => {
    const tree = installed();
    const leaf = tree.findChildByPattern(
      'Method:Material:MetalProperties:LongitudinalVelocity'
    ) as NumberParameter;
    leaf.end = 13000;
    expect(leaf.validator).toEqual({
      start: { valid: true, message: '' },
      end: { valid: false, message: 'Longitudinal velocity must be between 213 and 12890 m/s' }
    });
  });

  test('an opened tree shows stored out-of-range values as invalid at once', () => {
    const tree = TreeCodec.deserialize({
      Method_Material_MetalProperties_LongitudinalVelocity: '[20000,5900,1]'
    });
    const leaf = tree.findChildByPattern(
      'Method:Material:MetalProperties:LongitudinalVelocity'
    ) as NumberParameter;
    expect(leaf.validator.start.valid).toBe(true);
    ValidationRules.initialize(tree);
    expect(leaf.validator.start).toEqual({
      valid: false,
      message: 'Longitudinal velocity must be between 213 and 12890 m/s'
    });
    expect(leaf.validator.end.valid).toBe(true);
  });

  test('installing again on the same tree changes no result', () => {
    const tree = installed();
    const results = () => [...numberLeaves(tree).values()].map((l) => l.validator);
    const before = results();
    ValidationRules.initialize(tree);
    expect(results()).toEqual(before);
  });
});
