// Advisory checks of the number leaves: physical and geometric limits, and limits that follow
// other leaves (mesh extent, probe frequency, backwall). A result never stops a save or a run;
// the editor outlines invalid inputs and the validation list shows them.
import {
  NumberParameter,
  ToggleParameter,
  numberText,
  type NumberValue,
  type ParameterTree,
  type ValidationResult
} from '../tree';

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

function startValue(tree: ParameterTree, path: string): number {
  const node = tree.findChildByPattern(path);
  return node instanceof NumberParameter ? asNumber(node.value) : NaN;
}

function isOn(tree: ParameterTree, path: string): boolean {
  const node = tree.findChildByPattern(path);
  return node instanceof ToggleParameter && node.value;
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
    start: startValue(tree, `Method:Mesh:Size:${axis}Start`),
    end: startValue(tree, `Method:Mesh:Size:${axis}End`)
  };
}

function calibrationDepth(): Rule {
  return (value, tree) => {
    const v = asNumber(value);
    if (isOn(tree, 'Defect:Surfaces:Backwall:Enabled')) {
      const backwall = startValue(tree, 'Defect:Surfaces:Backwall:Depth');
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
      return invalid(`Diameter is restricted to model size ${text(w)} x ${text(h)} mm`);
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
    if (!(v <= startValue(tree, 'Transmitter:Spectrum:Frequency'))) {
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
      : invalid(`${what} is restricted to the model size ${text(start)} to ${text(end)} mm`);
  };
}

// The defect lies within the mesh, whichever way its axis runs.
function defectPosition(axis: Axis): () => Rule {
  return () => (value, tree) => {
    const v = asNumber(value);
    const { start, end } = meshAxis(tree, axis);
    return Math.min(start, end) <= v && v <= Math.max(start, end)
      ? VALID
      : invalid(`Position is restricted to the model size ${text(start)} to ${text(end)} mm`);
  };
}

/** One row of the rule table: the paths it covers and the maker of each path's rule. */
interface RuleRow {
  paths: string[];
  rule: () => Rule;
}

function under(prefix: string, ...names: string[]): string[] {
  return names.map((n) => `${prefix}:${n}`);
}

// The four mesh-size leaves share one rule; every other path gets a rule of its own.
const MethodMeshSize: Rule = range(-120, 120, 'Size is restricted from -120mm to +120mm')();

const methodRows: RuleRow[] = [
  {
    paths: ['Method:Material:MetalProperties:LongitudinalVelocity'],
    rule: range(213, 12890, 'Longitudinal velocity must be between 213 and 12890 m/s')
  },
  {
    paths: ['Method:Material:MetalProperties:TransversalVelocity'],
    rule: range(213, 8880, 'Transversal velocity must be between 213 and 8880 m/s')
  },
  {
    paths: ['Method:Material:MetalProperties:Damping'],
    rule: range(0, 1, 'Damping is restricted from 0 to 1 (%)')
  },
  {
    paths: under('Method:Material:Constants', 'C11', 'C22', 'C33', 'C12', 'C13', 'C23', 'C44', 'C55', 'C66'),
    rule: range(0, 1220, 'Constants must be between 0 and 1220 GPa')
  },
  {
    paths: under('Method:Material:Eulers', 'Phi', 'Theta', 'Psi'),
    rule: range(-90, 90, 'Angles are restricted from -90 to +90 degrees')
  },
  { paths: ['Method:Calibration:Depth'], rule: calibrationDepth },
  { paths: ['Method:Calibration:Diameter'], rule: range(0, 60, 'Diameter is restricted to 60mm or less') },
  { paths: under('Method:Mesh:Size', 'XStart', 'XEnd', 'YStart', 'YEnd'), rule: () => MethodMeshSize },
  { paths: ['Method:Mesh:Size:XIncrement'], rule: incrementSign('X') },
  { paths: ['Method:Mesh:Size:YIncrement'], rule: incrementSign('Y') },
  {
    paths: ['Method:Mesh:Weld:Parameters:InputEnergy'],
    rule: range(0, 10000, 'Energy is restricted from 0 to 10000 J')
  },
  {
    paths: ['Method:Mesh:Weld:Parameters:InitialTemperature'],
    rule: range(0, 1000, 'Temperature is restricted from 0 to 1000 C')
  },
  {
    paths: ['Method:Mesh:Weld:Parameters:HeatEfficiency'],
    rule: range(0, 1, 'Efficiency is restricted from 0 to 1')
  },
  { paths: ['Method:Mesh:Weld:Geometry:B1'], rule: range(0, 1000, 'B1 is restricted from 0 to 1000 mm') },
  { paths: ['Method:Mesh:Weld:Geometry:B2'], rule: range(0, 1000, 'B2 is restricted from 0 to 1000 mm') },
  { paths: ['Method:Mesh:Weld:Geometry:B3'], rule: range(0, 1000, 'B3 is restricted from 0 to 1000 mm') },
  { paths: ['Method:Mesh:Weld:Geometry:T1'], rule: range(0, 1000, 'T1 is restricted from 0 to 1000 mm') },
  { paths: ['Method:Mesh:Weld:Geometry:T2'], rule: range(0, 1000, 'T2 is restricted from 0 to 1000 mm') },
  {
    paths: ['Method:Mesh:Weld:Properties:SpecificHeat'],
    rule: range(0, 10000, 'Specific heat is restricted from 0 to 10000 J/kgK')
  },
  {
    paths: ['Method:Mesh:Weld:Properties:InitialGrainSize'],
    rule: range(0, 10000, 'Grain size is restricted from 0 to 10000 mm')
  },
  {
    paths: ['Method:Mesh:Weld:Properties:Density'],
    rule: range(0, 10000, 'Density is restricted from 0 to 10000 kg/m3')
  },
  {
    paths: ['Method:Mesh:Weld:Properties:MeltingTemperature'],
    rule: range(0, 10000, 'Melting temperature is restricted from 0 to 10000 C')
  },
  {
    paths: ['Method:Mesh:Weld:Properties:TemperatureDiffusivity'],
    rule: range(0, 1, 'Temperature diffusivity is restricted from 0 to 1')
  },
  {
    paths: ['Method:Mesh:Weld:Properties:ActivationEnergy'],
    rule: range(0, 10000, 'Activation energy is restricted from 0 to 10000 J/mol')
  },
  {
    paths: ['Method:Mesh:Weld:Properties:ExponentialGrowthConstant'],
    rule: range(0, 1, 'Exponential growth constant is restricted from 0 to 1')
  },
  {
    paths: ['Method:Mesh:Weld:Properties:GrainBoundaryEnergyConstant'],
    rule: range(0, 1, 'Grain boundary energy constant is restricted from 0 to 1')
  },
  {
    paths: under('Method:Mesh:Weld:ControlVolume', 'XStart', 'XEnd', 'YStart', 'YEnd'),
    rule: range(-120, 120, 'Size is restricted from -120mm to +120mm')
  },
  {
    paths: ['Method:Mesh:Weld:ControlVolume:Depth'],
    rule: range(0, 200, 'Depth is restricted from 0 to 200')
  },
  {
    paths: ['Method:Mesh:Weld:ControlVolume:Thickness'],
    rule: range(0, 200, 'Thickness is restricted from 0 to 200')
  },
  {
    paths: ['Method:Mesh:Weld:ControlVolume:GrainSize'],
    rule: range(0, 200, 'Grain size is restricted from 0 to 200')
  },
  {
    paths: ['Method:Mesh:Weld:ControlVolume:Initial'],
    rule: range(0, 200, 'Initial is restricted from 0 to 200')
  },
  {
    paths: ['Method:Mesh:Weld:SNRatio:ofSDH'],
    rule: range(0, 100, 'SN ratio is restricted from 0% to 100%')
  },
  { paths: ['Method:Mesh:Weld:SNRatio:Diameter'], rule: snRatioDiameter },
  { paths: ['Method:Mesh:Weld:SNRatio:Depth'], rule: range(0, 200, 'Depth is restricted from 0 to 200 mm') },
  {
    paths: under('Method:TimeWindow', 'Start', 'End'),
    rule: range(0, 100, 'Size is restricted from 0 to 100us')
  },
  { paths: ['Method:TimeWindow:Increment'], rule: range(0, 1, 'Increment is restricted from 0 to 1 steps') },
  { paths: ['Method:TimeWindow:Depth'], rule: range(0, 200, 'Depth is restricted from 0 to 200') },
  {
    paths: under('Method:TimeWindow', 'X', 'Y'),
    rule: range(-120, 120, 'Size is restricted from -120mm to +120mm')
  }
];

const transmitterRows: RuleRow[] = [
  {
    paths: [
      ...under('Transmitter:ShapeandElements:X', 'Length', 'Elements', 'Gap'),
      ...under('Transmitter:ShapeandElements:Y', 'Length', 'Elements', 'Gap')
    ],
    rule: always
  },
  {
    paths: ['Transmitter:Spectrum:Frequency'],
    rule: range(1, 12, 'Frequency is restricted from 1 to 12 MHz')
  },
  { paths: ['Transmitter:Spectrum:Bandwidth'], rule: bandwidth },
  {
    paths: under('Transmitter:Spectrum:Input', 'F1', 'F2', 'F3', 'F4'),
    rule: range(1, 12, 'Frequency range is restricted from 1 to 12 MHz')
  },
  {
    paths: under('Transmitter:Spectrum:Input', 'HeightatF2AF', 'HeightatF3BF'),
    rule: range(0, 100, 'Height is restricted from 0 to 100%')
  },
  { paths: ['Transmitter:Focus:FocalDistance'], rule: always },
  { paths: ['Transmitter:Position:X'], rule: probeOffset('X', 'Position') },
  { paths: ['Transmitter:Position:Y'], rule: probeOffset('Y', 'Position') },
  { paths: under('Transmitter:BeamAngles', 'Angle', 'SkewAngle'), rule: always },
  {
    paths: under(
      'Transmitter:Wedge',
      'LongitudinalWavespeed',
      'TransversalWavespeed',
      'Density',
      'Angle',
      'Width'
    ),
    rule: always
  },
  {
    paths: ['Transmitter:EulerAngles:Phi'],
    rule: range(-180, 180, 'Phi is restricted from -180 to 180 degrees')
  },
  {
    paths: ['Transmitter:EulerAngles:Theta'],
    rule: range(-180, 180, 'Theta is restricted from -180 to 180 degrees')
  },
  {
    paths: ['Transmitter:EulerAngles:Psi'],
    rule: range(-180, 180, 'Psi is restricted from -180 to 180 degrees')
  },
  {
    paths: under('Transmitter:FluidSpecification', 'DensityRatio', 'FluidWavespeed', 'Damping'),
    rule: always
  },
  // The transmitter's couplant is held to the same range as the receiver's.
  { paths: ['Transmitter:Couplant'], rule: range(0, 1, 'Couplant is restricted from 0 to 1 (0% - 100%)') },
  { paths: ['Transmitter:DistanceProbeSurface'], rule: always }
];

const receiverRows: RuleRow[] = [
  {
    paths: [
      ...under('Receiver:ShapeandElements:X', 'Length', 'Elements', 'Gap'),
      ...under('Receiver:ShapeandElements:Y', 'Length', 'Elements', 'Gap')
    ],
    rule: always
  },
  { paths: ['Receiver:Focus:FocalDistance'], rule: always },
  { paths: ['Receiver:Separation:X'], rule: probeOffset('X', 'Separation') },
  { paths: ['Receiver:Separation:Y'], rule: probeOffset('Y', 'Separation') },
  { paths: under('Receiver:BeamAngles', 'Angle', 'SkewAngle'), rule: always },
  {
    paths: under(
      'Receiver:Wedge',
      'LongitudinalWavespeed',
      'TransversalWavespeed',
      'Density',
      'Angle',
      'Width'
    ),
    rule: always
  },
  {
    paths: ['Receiver:EulerAngles:Phi'],
    rule: range(-180, 180, 'Phi is restricted from -180 to 180 degrees')
  },
  {
    paths: ['Receiver:EulerAngles:Theta'],
    rule: range(-180, 180, 'Theta is restricted from -180 to 180 degrees')
  },
  {
    paths: ['Receiver:EulerAngles:Psi'],
    rule: range(-180, 180, 'Psi is restricted from -180 to 180 degrees')
  },
  { paths: ['Receiver:Couplant'], rule: range(0, 1, 'Couplant is restricted from 0 to 1 (0% - 100%)') },
  { paths: ['Receiver:DistanceProbeSurface'], rule: always }
];

const defectRows: RuleRow[] = [
  { paths: ['Defect:Position:X'], rule: defectPosition('X') },
  { paths: ['Defect:Position:Y'], rule: defectPosition('Y') },
  {
    paths: under(
      'Defect:Specification:Measurement',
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
    paths: ['Defect:Specification:Angles:Tilt'],
    rule: range(-180, 180, 'Tilt is restricted from -180 to 180 degrees')
  },
  {
    paths: ['Defect:Specification:Angles:Skew'],
    rule: range(-180, 180, 'Skew is restricted from -180 to 180 degrees')
  },
  {
    paths: ['Defect:Specification:Angles:TiltCrack'],
    rule: range(-90, 90, 'Tilt is restricted from -90 to 90 degrees')
  },
  { paths: ['Defect:Specification:InclusionProperties:RelativeDensity'], rule: always },
  {
    paths: ['Defect:Specification:InclusionProperties:LongitudinalWavespeed'],
    rule: range(213, 12890, 'Longitudinal wavespeed is restricted from 213 to 12890 m/s')
  },
  {
    paths: ['Defect:Specification:InclusionProperties:TransversalWavespeed'],
    rule: range(0, 12890, 'Transversal wavespeed is restricted from 0 to 12890 m/s')
  },
  {
    paths: ['Defect:Specification:InclusionProperties:Damping'],
    rule: range(0, 1, 'Damping is restricted from 0 to 1 (0% - 100%)')
  },
  {
    paths: ['Defect:Specification:CircularProperties:StressQuotient'],
    rule: range(0, 1, 'Stress Quotient is restricted from 0 to 1 (0% - 100%)')
  },
  { paths: ['Defect:Specification:CircularProperties:ContactDiameter'], rule: always },
  { paths: ['Defect:Surfaces:Backwall:Depth'], rule: always },
  {
    paths: ['Defect:Surfaces:Backwall:TiltHorizontal'],
    rule: range(-90, 90, 'Tilt is restricted from -90 to 90 degrees')
  },
  { paths: under('Defect:Surfaces:Roughness', 'RMSHeight', 'CorrelationLength'), rule: always }
];

function tableOf(rows: RuleRow[]): Record<string, Rule> {
  const table: Record<string, Rule> = {};
  for (const row of rows) {
    for (const path of row.paths) {
      table[path] = row.rule();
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
