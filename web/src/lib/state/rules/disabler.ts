// Greys out the nodes that do not apply to the choices made elsewhere in the tree. Disabled
// changes only what the editor shows: the leaf keeps its value and is saved, converted and
// swept like any other.
import { SelectParameter, ToggleParameter, type ParameterTree } from '../tree';

/** Whether the node is disabled, judged from the tree it was installed on. */
export type Predicate = (tree: ParameterTree) => boolean;

/** One row: the controlling select or toggle, the nodes it governs, the values that disable them. */
interface DisablerRow {
  controller: string;
  governed: string[];
  disabledWhen: (number | boolean)[];
}

function under(prefix: string, ...names: string[]): string[] {
  return names.map((n) => `${prefix}:${n}`);
}

const SYMMETRY = 'Method:Material:Symmetry';
const WELD_TYPE = 'Method:Mesh:Weld:Type';
const SPECTRUM_TYPE = 'Transmitter:Spectrum:Type';
const DEFECT_VARIANT = 'Defect:Specification:Variant';

const rows: DisablerRow[] = [
  {
    controller: SYMMETRY,
    governed: under('Method:Material:Constants', 'C11', 'C33', 'C12', 'C13', 'C44', 'C66'),
    disabledWhen: [2]
  },
  {
    controller: SYMMETRY,
    governed: under('Method:Material:Constants', 'C22', 'C23', 'C55'),
    disabledWhen: [2, 4]
  },
  {
    controller: SYMMETRY,
    governed: under('Method:Material:Eulers', 'Phi', 'Theta', 'Psi'),
    disabledWhen: [2]
  },
  {
    controller: 'Method:UTTechnique:ProbeType',
    governed: ['Method:UTTechnique:Receiver'],
    disabledWhen: [1]
  },
  {
    controller: 'Method:UTTechnique:Transmitter',
    governed: [
      ...under('Transmitter:EulerAngles', 'Phi', 'Theta', 'Psi'),
      ...under('Transmitter:FluidSpecification', 'DensityRatio', 'FluidWavespeed', 'Damping')
    ],
    disabledWhen: [2, -2]
  },
  {
    controller: 'Method:UTTechnique:Receiver',
    governed: under('Receiver:EulerAngles', 'Phi', 'Theta', 'Psi'),
    disabledWhen: [2, -2]
  },
  {
    controller: 'Method:Calibration:Type',
    governed: under('Method:Calibration', 'Diameter', 'Depth'),
    disabledWhen: [0]
  },
  {
    controller: WELD_TYPE,
    governed: [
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
      ...under('Method:Mesh:Weld:SNRatio', 'ofSDH', 'Diameter', 'Depth')
    ],
    disabledWhen: [0]
  },
  {
    controller: WELD_TYPE,
    governed: under(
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
    disabledWhen: [0, 1]
  },
  {
    controller: 'Method:TimeWindow:Type',
    governed: under('Method:TimeWindow', 'Start', 'End', 'Increment', 'Depth', 'X', 'Y'),
    disabledWhen: [1]
  },
  {
    controller: 'Transmitter:ShapeandElements:AutoNumElements',
    governed: ['Transmitter:ShapeandElements:X:Elements', 'Transmitter:ShapeandElements:Y:Elements'],
    disabledWhen: [true]
  },
  {
    controller: 'Receiver:ShapeandElements:AutoNumElements',
    governed: ['Receiver:ShapeandElements:X:Elements', 'Receiver:ShapeandElements:Y:Elements'],
    disabledWhen: [true]
  },
  { controller: SPECTRUM_TYPE, governed: ['Transmitter:Spectrum:Frequency'], disabledWhen: [0] },
  {
    controller: SPECTRUM_TYPE,
    governed: under('Transmitter:Spectrum:Input', 'F1', 'F2', 'F3', 'F4', 'HeightatF2AF', 'HeightatF3BF'),
    disabledWhen: [-1, 1]
  },
  { controller: 'Transmitter:Focus:Type', governed: ['Transmitter:Focus:FocalDistance'], disabledWhen: [0] },
  { controller: 'Receiver:Focus:Type', governed: ['Receiver:Focus:FocalDistance'], disabledWhen: [0] },
  {
    controller: 'Defect:Specification:CircularProperties:Variant',
    governed: under('Defect:Specification:CircularProperties', 'StressQuotient', 'ContactDiameter'),
    disabledWhen: [1, 2]
  },
  {
    controller: 'Defect:Surfaces:Backwall:Enabled',
    governed: under('Defect:Surfaces:Backwall', 'Depth', 'TiltHorizontal'),
    disabledWhen: [false]
  },
  {
    controller: 'Defect:Surfaces:Roughness:Enabled',
    governed: under('Defect:Surfaces:Roughness', 'RMSHeight', 'CorrelationLength'),
    disabledWhen: [false]
  }
];

// Defect kinds: 1 Spherical Cavity, 2 Elastic Spherical Inclusion, 3 Circular Crack,
// 4 Spheroidal Cavity, 5 Rectangular Crack, 7 Strip-like Crack, 8 Side Drilled Hole,
// 19 Surface Breaking Strip-like Crack. Each leaf lists the kinds it does not apply to.
const defectMatrix: [string, number[]][] = [
  ['Defect:Position:Y', [8]],
  ['Defect:Specification:Measurement:Diameter', [4, 5, 7, 19]],
  ['Defect:Specification:Measurement:CentreDepth', [19]],
  ['Defect:Specification:Measurement:DiameterParallel', [1, 2, 3, 5, 7, 8, 19]],
  ['Defect:Specification:Measurement:DiameterPerpendicular', [1, 2, 3, 5, 7, 8, 19]],
  ['Defect:Specification:Measurement:Height', [1, 2, 3, 8]],
  ['Defect:Specification:Measurement:Length', [1, 2, 3, 4, 7, 8, 19]],
  ['Defect:Specification:Angles:Tilt', [1, 2, 5, 7, 8, 19]],
  ['Defect:Specification:Angles:Skew', [1, 2, 5, 7, 8, 19]],
  ['Defect:Specification:Angles:TiltCrack', [1, 2, 3, 4, 8]],
  ['Defect:Specification:InclusionProperties:RelativeDensity', [1, 3, 4, 5, 7, 8, 19]],
  ['Defect:Specification:InclusionProperties:LongitudinalWavespeed', [1, 3, 4, 5, 7, 8, 19]],
  ['Defect:Specification:InclusionProperties:TransversalWavespeed', [1, 3, 4, 5, 7, 8, 19]]
];

function controllingValue(tree: ParameterTree, path: string): number | boolean | undefined {
  const node = tree.findChildByPattern(path);
  if (node instanceof SelectParameter || node instanceof ToggleParameter) {
    return node.value;
  }
  return undefined;
}

function predicate(controller: string, disabledWhen: (number | boolean)[]): Predicate {
  return (tree) => {
    const value = controllingValue(tree, controller);
    return value !== undefined && disabledWhen.includes(value);
  };
}

function tableOf(): Record<string, Predicate> {
  const table: Record<string, Predicate> = {};
  for (const row of rows) {
    for (const path of row.governed) {
      table[path] = predicate(row.controller, row.disabledWhen);
    }
  }
  for (const [path, variants] of defectMatrix) {
    table[path] = predicate(DEFECT_VARIANT, variants);
  }
  return table;
}

export class DisablerRules {
  /** Governed path -> predicate, one per governed node. */
  static readonly rules: Readonly<Record<string, Predicate>> = tableOf();

  /**
   * Installs every predicate on the tree the open project holds, after the validation rules;
   * each predicate reads its controlling leaf from this same tree whenever it runs.
   */
  static initialize(tree: ParameterTree): void {
    for (const [path, rule] of Object.entries(DisablerRules.rules)) {
      tree.findChildByPattern(path).disabler = () => rule(tree);
    }
  }
}
