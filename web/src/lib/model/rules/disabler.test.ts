import { describe, expect, test } from 'vitest';
import {
  NumberParameter,
  SelectParameter,
  ToggleParameter,
  TreeCodec,
  normalizeName,
  type ParameterNode,
  type ParameterTree
} from '$lib/model/tree';
import { DisablerRules } from './disabler';

function allNodes(tree: ParameterTree): Map<string, ParameterNode> {
  const found = new Map<string, ParameterNode>();
  const visit = (node: ParameterNode, path: string) => {
    if (path) found.set(path, node);
    for (const child of node.children ?? []) {
      visit(child, path ? `${path}:${normalizeName(child.name)}` : normalizeName(child.name));
    }
  };
  visit(tree, '');
  return found;
}

function installed(): ParameterTree {
  const tree = TreeCodec.new();
  DisablerRules.initialize(tree);
  return tree;
}

function disabledPaths(tree: ParameterTree): string[] {
  return [...allNodes(tree)].filter(([, node]) => node.disabled).map(([path]) => path);
}

function set(tree: ParameterTree, path: string, value: number | boolean) {
  (tree.findChildByPattern(path) as SelectParameter | ToggleParameter).value = value as never;
}

const under = (prefix: string, ...names: string[]) => names.map((n) => `${prefix}:${n}`);

// Every controlling leaf with the options (or states) it can take and the nodes it governs.
const controllers: [string, (number | boolean)[], string[]][] = [
  [
    'Method:Material:Symmetry',
    [2, 4, -2],
    [
      ...under('Method:Material:Constants', 'C11', 'C22', 'C33', 'C12', 'C13', 'C23', 'C44', 'C55', 'C66'),
      ...under('Method:Material:Eulers', 'Phi', 'Theta', 'Psi')
    ]
  ],
  ['Method:UTTechnique:ProbeType', [1, 2, 3], ['Method:UTTechnique:Receiver']],
  [
    'Method:UTTechnique:Transmitter',
    [2, 4, -2],
    [
      ...under('Transmitter:EulerAngles', 'Phi', 'Theta', 'Psi'),
      ...under('Transmitter:FluidSpecification', 'DensityRatio', 'FluidWavespeed', 'Damping')
    ]
  ],
  ['Method:UTTechnique:Receiver', [2, 4, -2], under('Receiver:EulerAngles', 'Phi', 'Theta', 'Psi')],
  ['Method:Calibration:Type', [0, 1, 2], under('Method:Calibration', 'Diameter', 'Depth')],
  [
    'Method:Mesh:Weld:Type',
    [0, 1, 2],
    [
      ...under('Method:Mesh:Weld:Parameters', 'InputEnergy', 'InitialTemperature', 'HeatEfficiency'),
      ...under('Method:Mesh:Weld:Geometry', 'B1', 'B2', 'B3', 'T1', 'T2'),
      ...under(
        'Method:Mesh:Weld:Properties',
        'SpecificHeat',
        'InitialGrainSize',
        'Density',
        'MeltingTemperature',
        'TemperatureDiffusivity',
        'ActivationEnergy',
        'ExponentialGrowthConstant',
        'GrainBoundaryEnergyConstant'
      ),
      ...under(
        'Method:Mesh:Weld:ControlVolume',
        'XStart',
        'XEnd',
        'YStart',
        'YEnd',
        'Depth',
        'Thickness',
        'GrainSize',
        'Initial'
      ),
      ...under('Method:Mesh:Weld:SNRatio', 'ofSDH', 'Diameter', 'Depth')
    ]
  ],
  [
    'Method:TimeWindow:Type',
    [1, 2, 3],
    under('Method:TimeWindow', 'Start', 'End', 'Increment', 'Depth', 'X', 'Y')
  ],
  [
    'Transmitter:ShapeandElements:AutoNumElements',
    [true, false],
    ['Transmitter:ShapeandElements:X:Elements', 'Transmitter:ShapeandElements:Y:Elements']
  ],
  [
    'Receiver:ShapeandElements:AutoNumElements',
    [true, false],
    ['Receiver:ShapeandElements:X:Elements', 'Receiver:ShapeandElements:Y:Elements']
  ],
  [
    'Transmitter:Spectrum:Type',
    [-1, 1, 0],
    [
      'Transmitter:Spectrum:Frequency',
      ...under('Transmitter:Spectrum:Input', 'F1', 'F2', 'F3', 'F4', 'HeightatF2AF', 'HeightatF3BF')
    ]
  ],
  ['Transmitter:Focus:Type', [0, 10, 20], ['Transmitter:Focus:FocalDistance']],
  ['Receiver:Focus:Type', [0, 10, 20], ['Receiver:Focus:FocalDistance']],
  [
    'Defect:Specification:Variant',
    [1, 2, 3, 4, 5, 7, 8, 19],
    [
      'Defect:Position:Y',
      ...under(
        'Defect:Specification:Measurement',
        'Diameter',
        'CentreDepth',
        'DiameterParallel',
        'DiameterPerpendicular',
        'Height',
        'Length'
      ),
      ...under('Defect:Specification:Angles', 'Tilt', 'Skew', 'TiltCrack'),
      ...under(
        'Defect:Specification:InclusionProperties',
        'RelativeDensity',
        'LongitudinalWavespeed',
        'TransversalWavespeed'
      )
    ]
  ],
  [
    'Defect:Specification:CircularProperties:Variant',
    [1, 2, 3],
    under('Defect:Specification:CircularProperties', 'StressQuotient', 'ContactDiameter')
  ],
  [
    'Defect:Surfaces:Backwall:Enabled',
    [true, false],
    under('Defect:Surfaces:Backwall', 'Depth', 'TiltHorizontal')
  ],
  [
    'Defect:Surfaces:Roughness:Enabled',
    [true, false],
    under('Defect:Surfaces:Roughness', 'RMSHeight', 'CorrelationLength')
  ]
];

describe('rule table', () => {
  test('89 governed nodes: 88 number leaves and the receiver technique select', () => {
    const nodes = allNodes(TreeCodec.new());
    const governed = Object.keys(DisablerRules.rules).map((p) => nodes.get(p)!);
    expect(governed).toHaveLength(89);
    expect(governed.filter((n) => n instanceof NumberParameter)).toHaveLength(88);
    expect(governed.filter((n) => !(n instanceof NumberParameter))).toEqual([
      nodes.get('Method:UTTechnique:Receiver')
    ]);
  });

  test('each controlling leaf governs exactly its nodes, no other', () => {
    const counts: Record<string, number> = {};
    for (const [controller, values, governed] of controllers) {
      const tree = installed();
      const changed = new Set<string>();
      const base = new Set(disabledPaths(tree));
      for (const value of values) {
        set(tree, controller, value);
        const now = new Set(disabledPaths(tree));
        for (const p of [...now, ...base]) if (now.has(p) !== base.has(p)) changed.add(p);
      }
      expect([...changed].sort()).toEqual([...governed].sort());
      counts[controller] = changed.size;
    }
    expect(Object.values(counts)).toEqual([12, 1, 6, 3, 2, 27, 6, 2, 2, 7, 1, 1, 13, 2, 2, 2]);
    expect(controllers.flatMap(([, , g]) => g).sort()).toEqual(Object.keys(DisablerRules.rules).sort());
  });
});

describe('disabled set', () => {
  const freshDisabled = disabledPaths(installed());

  test('a fresh tree greys what its default choices leave out', () => {
    expect(freshDisabled).toHaveLength(83);
    const enabled = [
      'Method:UTTechnique:ProbeType',
      'Transmitter:Spectrum:Frequency',
      'Transmitter:Spectrum:Bandwidth',
      'Receiver:ShapeandElements:X:Elements',
      'Defect:Position:X',
      'Defect:Position:Y',
      'Defect:Specification:Measurement:Diameter',
      'Defect:Specification:Measurement:CentreDepth',
      'Defect:Specification:InclusionProperties:Damping',
      'Method:Material:Constants',
      'Method'
    ];
    for (const path of enabled) expect(freshDisabled).not.toContain(path);
  });

  // [controlling leaf, value, the governed nodes of that leaf that are then disabled]
  const C = (...n: string[]) => under('Method:Material:Constants', ...n);
  const E = (p: string) => under(p, 'Phi', 'Theta', 'Psi');
  const weldCore = controllers[5][2].filter((p) => !p.includes(':ControlVolume:'));
  const controlVolume = controllers[5][2].filter((p) => p.includes(':ControlVolume:'));
  const spectrumInput = under(
    'Transmitter:Spectrum:Input',
    'F1',
    'F2',
    'F3',
    'F4',
    'HeightatF2AF',
    'HeightatF3BF'
  );
  const cases: [string, number | boolean, string[]][] = [
    [
      'Method:Material:Symmetry',
      2,
      [...C('C11', 'C22', 'C33', 'C12', 'C13', 'C23', 'C44', 'C55', 'C66'), ...E('Method:Material:Eulers')]
    ],
    ['Method:Material:Symmetry', 4, C('C22', 'C23', 'C55')],
    ['Method:Material:Symmetry', -2, []],
    ['Method:UTTechnique:ProbeType', 1, ['Method:UTTechnique:Receiver']],
    ['Method:UTTechnique:ProbeType', 2, []],
    ['Method:UTTechnique:ProbeType', 3, []],
    ['Method:UTTechnique:Transmitter', 2, controllers[2][2]],
    ['Method:UTTechnique:Transmitter', 4, []],
    ['Method:UTTechnique:Transmitter', -2, controllers[2][2]],
    ['Method:UTTechnique:Receiver', 4, []],
    ['Method:UTTechnique:Receiver', -2, E('Receiver:EulerAngles')],
    ['Method:Calibration:Type', 0, ['Method:Calibration:Diameter', 'Method:Calibration:Depth']],
    ['Method:Calibration:Type', 1, []],
    ['Method:Calibration:Type', 2, []],
    ['Method:Mesh:Weld:Type', 0, [...weldCore, ...controlVolume]],
    ['Method:Mesh:Weld:Type', 1, controlVolume],
    ['Method:Mesh:Weld:Type', 2, []],
    ['Method:TimeWindow:Type', 1, controllers[6][2]],
    ['Method:TimeWindow:Type', 2, []],
    ['Method:TimeWindow:Type', 3, []],
    ['Transmitter:ShapeandElements:AutoNumElements', true, controllers[7][2]],
    ['Transmitter:ShapeandElements:AutoNumElements', false, []],
    ['Receiver:ShapeandElements:AutoNumElements', true, controllers[8][2]],
    ['Receiver:ShapeandElements:AutoNumElements', false, []],
    ['Transmitter:Spectrum:Type', -1, spectrumInput],
    ['Transmitter:Spectrum:Type', 1, spectrumInput],
    ['Transmitter:Spectrum:Type', 0, ['Transmitter:Spectrum:Frequency']],
    ['Transmitter:Focus:Type', 0, ['Transmitter:Focus:FocalDistance']],
    ['Transmitter:Focus:Type', 10, []],
    ['Receiver:Focus:Type', 20, []],
    ['Defect:Specification:CircularProperties:Variant', 1, controllers[13][2]],
    ['Defect:Specification:CircularProperties:Variant', 2, controllers[13][2]],
    ['Defect:Specification:CircularProperties:Variant', 3, []],
    ['Defect:Surfaces:Backwall:Enabled', false, controllers[14][2]],
    ['Defect:Surfaces:Backwall:Enabled', true, []],
    ['Defect:Surfaces:Roughness:Enabled', true, []]
  ];

  test.each(cases)(
    '%s = %s disables its own leaves as the value says, the others as in a fresh tree',
    (controller, value, disabled) => {
      const tree = installed();
      set(tree, controller, value);
      const governed = controllers.find(([c]) => c === controller)![2];
      const expected = [...freshDisabled.filter((p) => !governed.includes(p)), ...disabled];
      expect(disabledPaths(tree).sort()).toEqual(expected.sort());
    }
  );

  // The defect kinds against the leaves they use: D disabled, E enabled.
  const variants = [1, 2, 3, 4, 5, 7, 8, 19];
  const matrix: [string, string][] = [
    ['Defect:Position:Y', 'EEEEEEDE'],
    ['Defect:Specification:Measurement:Diameter', 'EEEDDDED'],
    ['Defect:Specification:Measurement:CentreDepth', 'EEEEEEED'],
    ['Defect:Specification:Measurement:DiameterParallel', 'DDDEDDDD'],
    ['Defect:Specification:Measurement:DiameterPerpendicular', 'DDDEDDDD'],
    ['Defect:Specification:Measurement:Height', 'DDDEEEDE'],
    ['Defect:Specification:Measurement:Length', 'DDDDEDDD'],
    ['Defect:Specification:Angles:Tilt', 'DDEEDDDD'],
    ['Defect:Specification:Angles:Skew', 'DDEEDDDD'],
    ['Defect:Specification:Angles:TiltCrack', 'DDDDEEDE'],
    ['Defect:Specification:InclusionProperties:RelativeDensity', 'DEDDDDDD'],
    ['Defect:Specification:InclusionProperties:LongitudinalWavespeed', 'DEDDDDDD'],
    ['Defect:Specification:InclusionProperties:TransversalWavespeed', 'DEDDDDDD']
  ];

  test.each(variants.map((v, i) => [v, i]))('defect variant %s', (variant, column) => {
    const tree = installed();
    set(tree, 'Defect:Specification:Variant', variant);
    const disabled = disabledPaths(tree);
    const expected = matrix.filter(([, marks]) => marks[column] === 'D').map(([path]) => path);
    expect(disabled.filter((p) => matrix.some(([m]) => m === p)).sort()).toEqual(expected.sort());
  });

  test('a defect variant outside the eight leaves every defect leaf enabled', () => {
    const tree = installed();
    set(tree, 'Defect:Specification:Variant', 6);
    expect(
      disabledPaths(tree).filter(
        (p) => p.startsWith('Defect:Specification:Measurement') || p.startsWith('Defect:Position')
      )
    ).toEqual([]);
  });
});

describe('effect of disabling', () => {
  test('a disabled leaf keeps its value and is serialised as before', () => {
    const tree = TreeCodec.new();
    (tree.findChildByPattern('Method:Calibration:Depth') as NumberParameter).value = 77;
    const before = TreeCodec.serialize(tree);
    DisablerRules.initialize(tree);
    expect(tree.findChildByPattern('Method:Calibration:Depth').disabled).toBe(true);
    expect(TreeCodec.serialize(tree)).toEqual(before);
  });

  test('installing again on the same tree changes no result', () => {
    const tree = installed();
    set(tree, 'Method:Mesh:Weld:Type', 1);
    const before = disabledPaths(tree);
    DisablerRules.initialize(tree);
    expect(disabledPaths(tree)).toEqual(before);
  });
});
