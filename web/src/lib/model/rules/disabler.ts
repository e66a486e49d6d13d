// Greys out the nodes that do not apply to the choices made elsewhere in the tree. Disabled
// changes only what the editor shows: the leaf keeps its value and is saved, converted and
// swept like any other.
import {
  keysUnder,
  leafOf,
  pathOf,
  type LeafKey,
  type ParameterTree,
  type SelectLeafKey,
  type ToggleLeafKey
} from '$lib/model/tree';

/** Whether the node is disabled, judged from the tree it was installed on. */
export type Predicate = (tree: ParameterTree) => boolean;

/** One row: the controlling select or toggle, the leaves it governs, the values that disable them. */
export type DisablerRow =
  | { controller: SelectLeafKey; governed: readonly LeafKey[]; disabledWhen: readonly number[] }
  | { controller: ToggleLeafKey; governed: readonly LeafKey[]; disabledWhen: readonly boolean[] };

const SYMMETRY = 'Method_Material_Symmetry';
const WELD_TYPE = 'Method_Mesh_Weld_Type';
const SPECTRUM_TYPE = 'Transmitter_Spectrum_Type';
const DEFECT_VARIANT = 'Defect_Specification_Variant';

const rows: readonly DisablerRow[] = [
  {
    controller: SYMMETRY,
    governed: keysUnder('Method_Material_Constants', 'C11', 'C33', 'C12', 'C13', 'C44', 'C66'),
    disabledWhen: [2]
  },
  {
    controller: SYMMETRY,
    governed: keysUnder('Method_Material_Constants', 'C22', 'C23', 'C55'),
    disabledWhen: [2, 4]
  },
  {
    controller: SYMMETRY,
    governed: keysUnder('Method_Material_Eulers', 'Phi', 'Theta', 'Psi'),
    disabledWhen: [2]
  },
  {
    controller: 'Method_UTTechnique_ProbeType',
    governed: ['Method_UTTechnique_Receiver'],
    disabledWhen: [1]
  },
  {
    controller: 'Method_UTTechnique_Transmitter',
    governed: [
      ...keysUnder('Transmitter_EulerAngles', 'Phi', 'Theta', 'Psi'),
      ...keysUnder('Transmitter_FluidSpecification', 'DensityRatio', 'FluidWavespeed', 'Damping')
    ],
    disabledWhen: [2, -2]
  },
  {
    controller: 'Method_UTTechnique_Receiver',
    governed: keysUnder('Receiver_EulerAngles', 'Phi', 'Theta', 'Psi'),
    disabledWhen: [2, -2]
  },
  {
    controller: 'Method_Calibration_Type',
    governed: keysUnder('Method_Calibration', 'Diameter', 'Depth'),
    disabledWhen: [0]
  },
  {
    controller: WELD_TYPE,
    governed: [
      ...keysUnder('Method_Mesh_Weld_Parameters', 'InputEnergy', 'InitialTemperature', 'HeatEfficiency'),
      ...keysUnder('Method_Mesh_Weld_Geometry', 'B1', 'B2', 'B3', 'T1', 'T2'),
      ...keysUnder(
        'Method_Mesh_Weld_Properties',
        'SpecificHeat',
        'InitialGrainSize',
        'Density',
        'MeltingTemperature',
        'TemperatureDiffusivity',
        'ActivationEnergy',
        'ExponentialGrowthConstant',
        'GrainBoundaryEnergyConstant'
      ),
      ...keysUnder('Method_Mesh_Weld_SNRatio', 'ofSDH', 'Diameter', 'Depth')
    ],
    disabledWhen: [0]
  },
  {
    controller: WELD_TYPE,
    governed: keysUnder(
      'Method_Mesh_Weld_ControlVolume',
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
    controller: 'Method_TimeWindow_Type',
    governed: keysUnder('Method_TimeWindow', 'Start', 'End', 'Increment', 'Depth', 'X', 'Y'),
    disabledWhen: [1]
  },
  {
    controller: 'Transmitter_ShapeandElements_AutoNumElements',
    governed: ['Transmitter_ShapeandElements_X_Elements', 'Transmitter_ShapeandElements_Y_Elements'],
    disabledWhen: [true]
  },
  {
    controller: 'Receiver_ShapeandElements_AutoNumElements',
    governed: ['Receiver_ShapeandElements_X_Elements', 'Receiver_ShapeandElements_Y_Elements'],
    disabledWhen: [true]
  },
  { controller: SPECTRUM_TYPE, governed: ['Transmitter_Spectrum_Frequency'], disabledWhen: [0] },
  {
    controller: SPECTRUM_TYPE,
    governed: keysUnder('Transmitter_Spectrum_Input', 'F1', 'F2', 'F3', 'F4', 'HeightatF2AF', 'HeightatF3BF'),
    disabledWhen: [-1, 1]
  },
  { controller: 'Transmitter_Focus_Type', governed: ['Transmitter_Focus_FocalDistance'], disabledWhen: [0] },
  { controller: 'Receiver_Focus_Type', governed: ['Receiver_Focus_FocalDistance'], disabledWhen: [0] },
  {
    controller: 'Defect_Specification_CircularProperties_Variant',
    governed: keysUnder('Defect_Specification_CircularProperties', 'StressQuotient', 'ContactDiameter'),
    disabledWhen: [1, 2]
  },
  {
    controller: 'Defect_Surfaces_Backwall_Enabled',
    governed: keysUnder('Defect_Surfaces_Backwall', 'Depth', 'TiltHorizontal'),
    disabledWhen: [false]
  },
  {
    controller: 'Defect_Surfaces_Roughness_Enabled',
    governed: keysUnder('Defect_Surfaces_Roughness', 'RMSHeight', 'CorrelationLength'),
    disabledWhen: [false]
  }
];

// Defect kinds: 1 Spherical Cavity, 2 Elastic Spherical Inclusion, 3 Circular Crack,
// 4 Spheroidal Cavity, 5 Rectangular Crack, 7 Strip-like Crack, 8 Side Drilled Hole,
// 19 Surface Breaking Strip-like Crack. Each leaf lists the kinds it does not apply to.
const defectMatrix: readonly (readonly [LeafKey, readonly number[]])[] = [
  ['Defect_Position_Y', [8]],
  ['Defect_Specification_Measurement_Diameter', [4, 5, 7, 19]],
  ['Defect_Specification_Measurement_CentreDepth', [19]],
  ['Defect_Specification_Measurement_DiameterParallel', [1, 2, 3, 5, 7, 8, 19]],
  ['Defect_Specification_Measurement_DiameterPerpendicular', [1, 2, 3, 5, 7, 8, 19]],
  ['Defect_Specification_Measurement_Height', [1, 2, 3, 8]],
  ['Defect_Specification_Measurement_Length', [1, 2, 3, 4, 7, 8, 19]],
  ['Defect_Specification_Angles_Tilt', [1, 2, 5, 7, 8, 19]],
  ['Defect_Specification_Angles_Skew', [1, 2, 5, 7, 8, 19]],
  ['Defect_Specification_Angles_TiltCrack', [1, 2, 3, 4, 8]],
  ['Defect_Specification_InclusionProperties_RelativeDensity', [1, 3, 4, 5, 7, 8, 19]],
  ['Defect_Specification_InclusionProperties_LongitudinalWavespeed', [1, 3, 4, 5, 7, 8, 19]],
  ['Defect_Specification_InclusionProperties_TransversalWavespeed', [1, 3, 4, 5, 7, 8, 19]]
];

function predicate(row: Omit<DisablerRow, 'governed'>): Predicate {
  const values: readonly (number | boolean)[] = row.disabledWhen;
  return (tree) => values.includes(leafOf(tree, row.controller).value);
}

function tableOf(): Record<string, Predicate> {
  const table: Record<string, Predicate> = {};
  for (const row of rows) {
    for (const key of row.governed) {
      table[pathOf(key)] = predicate(row);
    }
  }
  for (const [key, variants] of defectMatrix) {
    table[pathOf(key)] = predicate({ controller: DEFECT_VARIANT, disabledWhen: variants });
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
