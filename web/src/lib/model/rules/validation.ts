// Advisory checks of the number leaves: physical and geometric limits, and limits that follow
// other leaves (mesh extent, probe frequency, backwall). A result never stops a save or a run;
// the editor outlines invalid inputs and the validation list shows them.
import {
  NumberParameter,
  keysUnder,
  leafOf,
  numberText,
  pathOf,
  type NumberLeafKey,
  type NumberValue,
  type ParameterTree,
  type ToggleLeafKey,
  type ValidationResult
} from '$lib/model/tree';
import { leafLabel } from '$lib/model/tree/labels';

/** A check of the value under test; other leaves are read from the tree it was installed on. */
export type Rule = (value: NumberValue | undefined, tree: ParameterTree) => ValidationResult;

const VALID: ValidationResult = { valid: true, message: '' };

function invalid(message: string): ValidationResult {
  return { valid: false, message };
}

// An empty value is NaN here, so every comparison with it fails and a checking rule reports
// it as invalid with its own message instead of treating it as 0.
function asNumber(value: NumberValue | undefined): number {
  return typeof value === 'number' ? value : NaN;
}

function text(x: number): string {
  return Number.isFinite(x) ? numberText(x) : '';
}

/**
 * A bound that a message quotes from another leaf: its number, or, where that field is empty,
 * the words that say so in place of the missing number.
 */
function boundText(x: number, key: NumberLeafKey): string {
  return Number.isFinite(x) ? numberText(x) : `(${leafLabel(key)} is empty)`;
}

/** The extent of a mesh axis as a message quotes it, naming an empty end of it. */
function extentText(axis: Axis, start: number, end: number): string {
  if (!Number.isFinite(start)) return boundText(start, `Method_Mesh_Size_${axis}Start`);
  if (!Number.isFinite(end)) return boundText(end, `Method_Mesh_Size_${axis}End`);
  return text(Math.abs(end - start));
}

function startValue(tree: ParameterTree, key: NumberLeafKey): number {
  return asNumber(leafOf(tree, key).value);
}

function isOn(tree: ParameterTree, key: ToggleLeafKey): boolean {
  return leafOf(tree, key).value;
}

function always(): Rule {
  return () => VALID;
}

/** Valid from a to b, both included. */
function range(a: number, b: number, message: string): () => Rule {
  return () => (value) => {
    const v = asNumber(value);
    return a <= v && v <= b ? VALID : invalid(message);
  };
}

type Axis = 'X' | 'Y';

function meshAxis(tree: ParameterTree, axis: Axis): { start: number; end: number } {
  return {
    start: startValue(tree, `Method_Mesh_Size_${axis}Start`),
    end: startValue(tree, `Method_Mesh_Size_${axis}End`)
  };
}

/** "<start> to <end>" of a mesh axis, as the position messages quote it. */
function meshBounds(axis: Axis, start: number, end: number): string {
  return `${boundText(start, `Method_Mesh_Size_${axis}Start`)} to ${boundText(end, `Method_Mesh_Size_${axis}End`)}`;
}

function calibrationDepth(): Rule {
  return (value, tree) => {
    const v = asNumber(value);
    if (isOn(tree, 'Defect_Surfaces_Backwall_Enabled')) {
      const backwall = startValue(tree, 'Defect_Surfaces_Backwall_Depth');
      return 0 <= v && v <= backwall ? VALID : invalid('Depth is restricted to backwall depth');
    }
    return 0 <= v && v <= 200 ? VALID : invalid('Depth is restricted to 200 mm');
  };
}

// A negative step needs an axis that runs downward, a positive one an axis that runs upward.
function incrementSign(axis: Axis): () => Rule {
  return () => (value, tree) => {
    const v = asNumber(value);
    const { start, end } = meshAxis(tree, axis);
    if (v < 0) {
      return start > end
        ? VALID
        : invalid(`Increment is negative, ${axis}Start must be greater than ${axis}End`);
    }
    if (v > 0) {
      return start < end
        ? VALID
        : invalid(`Increment is positive, ${axis}Start must be less than ${axis}End`);
    }
    return invalid('Increment cannot be zero');
  };
}

function snRatioDiameter(): Rule {
  return (value, tree) => {
    const v = asNumber(value);
    const x = meshAxis(tree, 'X');
    const y = meshAxis(tree, 'Y');
    const w = Math.abs(x.end - x.start);
    const h = Math.abs(y.end - y.start);
    if (!(v <= w && v <= h)) {
      return invalid(
        `Diameter is restricted to model size ${extentText('X', x.start, x.end)} x ${extentText('Y', y.start, y.end)} mm`
      );
    }
    return v < 0 ? invalid('Diameter can not be negative') : VALID;
  };
}

function bandwidth(): Rule {
  return (value, tree) => {
    const v = asNumber(value);
    if (!(0.5 <= v && v <= 12)) {
      return invalid('Bandwidth is restricted from 0.5 to 12 MHz');
    }
    if (!(v <= startValue(tree, 'Transmitter_Spectrum_Frequency'))) {
      return invalid(
        'Bandwidth is higher than frequency, please change the bandwidth so it is lower than ' +
          'the frequency. Running the simulation with this configuration will result in a ' +
          'calculation error.'
      );
    }
    return VALID;
  };
}

// The probe's offset may reach half the mesh extent either way from 0, wherever the mesh lies.
function probeOffset(axis: Axis, what: 'Position' | 'Separation'): () => Rule {
  return () => (value, tree) => {
    const v = asNumber(value);
    const { start, end } = meshAxis(tree, axis);
    const half = Math.abs(end - start) / 2;
    return -half <= v && v <= half
      ? VALID
      : invalid(`${what} is restricted to the model size ${meshBounds(axis, start, end)} mm`);
  };
}

// The defect lies within the mesh, whichever way its axis runs.
function defectPosition(axis: Axis): () => Rule {
  return () => (value, tree) => {
    const v = asNumber(value);
    const { start, end } = meshAxis(tree, axis);
    return Math.min(start, end) <= v && v <= Math.max(start, end)
      ? VALID
      : invalid(`Position is restricted to the model size ${meshBounds(axis, start, end)} mm`);
  };
}

/** One row of the rule table: the number leaves it covers and the maker of each leaf's rule. */
export interface RuleRow {
  keys: readonly NumberLeafKey[];
  rule: () => Rule;
}

// The four mesh-size leaves share one rule; every other leaf gets a rule of its own.
const MethodMeshSize: Rule = range(-120, 120, 'Size is restricted from -120mm to +120mm')();

const methodRows: readonly RuleRow[] = [
  {
    keys: ['Method_Material_MetalProperties_LongitudinalVelocity'],
    rule: range(213, 12890, 'Longitudinal velocity must be between 213 and 12890 m/s')
  },
  {
    keys: ['Method_Material_MetalProperties_TransversalVelocity'],
    rule: range(213, 8880, 'Transversal velocity must be between 213 and 8880 m/s')
  },
  {
    keys: ['Method_Material_MetalProperties_Damping'],
    rule: range(0, 1, 'Damping is restricted from 0 to 1 (%)')
  },
  {
    keys: keysUnder(
      'Method_Material_Constants',
      'C11',
      'C22',
      'C33',
      'C12',
      'C13',
      'C23',
      'C44',
      'C55',
      'C66'
    ),
    rule: range(0, 1220, 'Constants must be between 0 and 1220 GPa')
  },
  {
    keys: keysUnder('Method_Material_Eulers', 'Phi', 'Theta', 'Psi'),
    rule: range(-90, 90, 'Angles are restricted from -90 to +90 degrees')
  },
  { keys: ['Method_Calibration_Depth'], rule: calibrationDepth },
  { keys: ['Method_Calibration_Diameter'], rule: range(0, 60, 'Diameter is restricted to 60mm or less') },
  { keys: keysUnder('Method_Mesh_Size', 'XStart', 'XEnd', 'YStart', 'YEnd'), rule: () => MethodMeshSize },
  { keys: ['Method_Mesh_Size_XIncrement'], rule: incrementSign('X') },
  { keys: ['Method_Mesh_Size_YIncrement'], rule: incrementSign('Y') },
  {
    keys: ['Method_Mesh_Weld_Parameters_InputEnergy'],
    rule: range(0, 10000, 'Energy is restricted from 0 to 10000 J')
  },
  {
    keys: ['Method_Mesh_Weld_Parameters_InitialTemperature'],
    rule: range(0, 1000, 'Temperature is restricted from 0 to 1000 C')
  },
  {
    keys: ['Method_Mesh_Weld_Parameters_HeatEfficiency'],
    rule: range(0, 1, 'Efficiency is restricted from 0 to 1')
  },
  { keys: ['Method_Mesh_Weld_Geometry_B1'], rule: range(0, 1000, 'B1 is restricted from 0 to 1000 mm') },
  { keys: ['Method_Mesh_Weld_Geometry_B2'], rule: range(0, 1000, 'B2 is restricted from 0 to 1000 mm') },
  { keys: ['Method_Mesh_Weld_Geometry_B3'], rule: range(0, 1000, 'B3 is restricted from 0 to 1000 mm') },
  { keys: ['Method_Mesh_Weld_Geometry_T1'], rule: range(0, 1000, 'T1 is restricted from 0 to 1000 mm') },
  { keys: ['Method_Mesh_Weld_Geometry_T2'], rule: range(0, 1000, 'T2 is restricted from 0 to 1000 mm') },
  {
    keys: ['Method_Mesh_Weld_Properties_SpecificHeat'],
    rule: range(0, 10000, 'Specific heat is restricted from 0 to 10000 J/kgK')
  },
  {
    keys: ['Method_Mesh_Weld_Properties_InitialGrainSize'],
    rule: range(0, 10000, 'Grain size is restricted from 0 to 10000 mm')
  },
  {
    keys: ['Method_Mesh_Weld_Properties_Density'],
    rule: range(0, 10000, 'Density is restricted from 0 to 10000 kg/m3')
  },
  {
    keys: ['Method_Mesh_Weld_Properties_MeltingTemperature'],
    rule: range(0, 10000, 'Melting temperature is restricted from 0 to 10000 C')
  },
  {
    keys: ['Method_Mesh_Weld_Properties_TemperatureDiffusivity'],
    rule: range(0, 1, 'Temperature diffusivity is restricted from 0 to 1')
  },
  {
    keys: ['Method_Mesh_Weld_Properties_ActivationEnergy'],
    rule: range(0, 10000, 'Activation energy is restricted from 0 to 10000 J/mol')
  },
  {
    keys: ['Method_Mesh_Weld_Properties_ExponentialGrowthConstant'],
    rule: range(0, 1, 'Exponential growth constant is restricted from 0 to 1')
  },
  {
    keys: ['Method_Mesh_Weld_Properties_GrainBoundaryEnergyConstant'],
    rule: range(0, 1, 'Grain boundary energy constant is restricted from 0 to 1')
  },
  {
    keys: keysUnder('Method_Mesh_Weld_ControlVolume', 'XStart', 'XEnd', 'YStart', 'YEnd'),
    rule: range(-120, 120, 'Size is restricted from -120mm to +120mm')
  },
  {
    keys: ['Method_Mesh_Weld_ControlVolume_Depth'],
    rule: range(0, 200, 'Depth is restricted from 0 to 200')
  },
  {
    keys: ['Method_Mesh_Weld_ControlVolume_Thickness'],
    rule: range(0, 200, 'Thickness is restricted from 0 to 200')
  },
  {
    keys: ['Method_Mesh_Weld_ControlVolume_GrainSize'],
    rule: range(0, 200, 'Grain size is restricted from 0 to 200')
  },
  {
    keys: ['Method_Mesh_Weld_ControlVolume_Initial'],
    rule: range(0, 200, 'Initial is restricted from 0 to 200')
  },
  {
    keys: ['Method_Mesh_Weld_SNRatio_ofSDH'],
    rule: range(0, 100, 'SN ratio is restricted from 0% to 100%')
  },
  { keys: ['Method_Mesh_Weld_SNRatio_Diameter'], rule: snRatioDiameter },
  { keys: ['Method_Mesh_Weld_SNRatio_Depth'], rule: range(0, 200, 'Depth is restricted from 0 to 200 mm') },
  {
    keys: keysUnder('Method_TimeWindow', 'Start', 'End'),
    rule: range(0, 100, 'Size is restricted from 0 to 100us')
  },
  { keys: ['Method_TimeWindow_Increment'], rule: range(0, 1, 'Increment is restricted from 0 to 1 steps') },
  { keys: ['Method_TimeWindow_Depth'], rule: range(0, 200, 'Depth is restricted from 0 to 200') },
  {
    keys: keysUnder('Method_TimeWindow', 'X', 'Y'),
    rule: range(-120, 120, 'Size is restricted from -120mm to +120mm')
  }
];

type Probe = 'Transmitter' | 'Receiver';

// Both probes are held to the same limits; only the transmitter has a spectrum and a fluid.
function probeRows(probe: Probe): RuleRow[] {
  return [
    {
      keys: [
        ...keysUnder(`${probe}_ShapeandElements_X`, 'Length', 'Elements', 'Gap'),
        ...keysUnder(`${probe}_ShapeandElements_Y`, 'Length', 'Elements', 'Gap')
      ],
      rule: always
    },
    { keys: [`${probe}_Focus_FocalDistance`], rule: always },
    { keys: keysUnder(`${probe}_BeamAngles`, 'Angle', 'SkewAngle'), rule: always },
    {
      keys: keysUnder(
        `${probe}_Wedge`,
        'LongitudinalWavespeed',
        'TransversalWavespeed',
        'Density',
        'Angle',
        'Width'
      ),
      rule: always
    },
    {
      keys: [`${probe}_EulerAngles_Phi`],
      rule: range(-180, 180, 'Phi is restricted from -180 to 180 degrees')
    },
    {
      keys: [`${probe}_EulerAngles_Theta`],
      rule: range(-180, 180, 'Theta is restricted from -180 to 180 degrees')
    },
    {
      keys: [`${probe}_EulerAngles_Psi`],
      rule: range(-180, 180, 'Psi is restricted from -180 to 180 degrees')
    },
    { keys: [`${probe}_Couplant`], rule: range(0, 1, 'Couplant is restricted from 0 to 1 (0% - 100%)') },
    { keys: [`${probe}_DistanceProbeSurface`], rule: always }
  ];
}

const transmitterRows: readonly RuleRow[] = [
  ...probeRows('Transmitter'),
  {
    keys: ['Transmitter_Spectrum_Frequency'],
    rule: range(1, 12, 'Frequency is restricted from 1 to 12 MHz')
  },
  { keys: ['Transmitter_Spectrum_Bandwidth'], rule: bandwidth },
  {
    keys: keysUnder('Transmitter_Spectrum_Input', 'F1', 'F2', 'F3', 'F4'),
    rule: range(1, 12, 'Frequency range is restricted from 1 to 12 MHz')
  },
  {
    keys: keysUnder('Transmitter_Spectrum_Input', 'HeightatF2AF', 'HeightatF3BF'),
    rule: range(0, 100, 'Height is restricted from 0 to 100%')
  },
  { keys: ['Transmitter_Position_X'], rule: probeOffset('X', 'Position') },
  { keys: ['Transmitter_Position_Y'], rule: probeOffset('Y', 'Position') },
  {
    keys: keysUnder('Transmitter_FluidSpecification', 'DensityRatio', 'FluidWavespeed', 'Damping'),
    rule: always
  }
];

const receiverRows: readonly RuleRow[] = [
  ...probeRows('Receiver'),
  { keys: ['Receiver_Separation_X'], rule: probeOffset('X', 'Separation') },
  { keys: ['Receiver_Separation_Y'], rule: probeOffset('Y', 'Separation') }
];

const defectRows: readonly RuleRow[] = [
  { keys: ['Defect_Position_X'], rule: defectPosition('X') },
  { keys: ['Defect_Position_Y'], rule: defectPosition('Y') },
  {
    keys: keysUnder(
      'Defect_Specification_Measurement',
      'Diameter',
      'CentreDepth',
      'DiameterParallel',
      'DiameterPerpendicular',
      'Height',
      'Length'
    ),
    rule: always
  },
  {
    keys: ['Defect_Specification_Angles_Tilt'],
    rule: range(-180, 180, 'Tilt is restricted from -180 to 180 degrees')
  },
  {
    keys: ['Defect_Specification_Angles_Skew'],
    rule: range(-180, 180, 'Skew is restricted from -180 to 180 degrees')
  },
  {
    keys: ['Defect_Specification_Angles_TiltCrack'],
    rule: range(-90, 90, 'Tilt is restricted from -90 to 90 degrees')
  },
  { keys: ['Defect_Specification_InclusionProperties_RelativeDensity'], rule: always },
  {
    keys: ['Defect_Specification_InclusionProperties_LongitudinalWavespeed'],
    rule: range(213, 12890, 'Longitudinal wavespeed is restricted from 213 to 12890 m/s')
  },
  {
    keys: ['Defect_Specification_InclusionProperties_TransversalWavespeed'],
    rule: range(0, 12890, 'Transversal wavespeed is restricted from 0 to 12890 m/s')
  },
  {
    keys: ['Defect_Specification_InclusionProperties_Damping'],
    rule: range(0, 1, 'Damping is restricted from 0 to 1 (0% - 100%)')
  },
  {
    keys: ['Defect_Specification_CircularProperties_StressQuotient'],
    rule: range(0, 1, 'Stress Quotient is restricted from 0 to 1 (0% - 100%)')
  },
  { keys: ['Defect_Specification_CircularProperties_ContactDiameter'], rule: always },
  { keys: ['Defect_Surfaces_Backwall_Depth'], rule: always },
  {
    keys: ['Defect_Surfaces_Backwall_TiltHorizontal'],
    rule: range(-90, 90, 'Tilt is restricted from -90 to 90 degrees')
  },
  { keys: keysUnder('Defect_Surfaces_Roughness', 'RMSHeight', 'CorrelationLength'), rule: always }
];

function tableOf(rows: readonly RuleRow[]): Record<string, Rule> {
  const table: Record<string, Rule> = {};
  for (const row of rows) {
    for (const key of row.keys) {
      table[pathOf(key)] = row.rule();
    }
  }
  return table;
}

export class ValidationRules {
  /** Path -> rule, one entry per checked number leaf. */
  static readonly rules: Readonly<Record<string, Rule>> = tableOf([
    ...methodRows,
    ...transmitterRows,
    ...receiverRows,
    ...defectRows
  ]);

  /**
   * Installs every rule on the tree the open project holds; called each time that tree is
   * replaced. Rules read the other leaves they need from this same tree whenever they run.
   */
  static initialize(tree: ParameterTree): void {
    for (const [path, rule] of Object.entries(ValidationRules.rules)) {
      const node = tree.findChildByPattern(path);
      if (node instanceof NumberParameter) {
        node.validationFunction = (value) => rule(value, tree);
      }
    }
  }
}
