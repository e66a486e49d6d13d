import {
  checkSerializedTree,
  engineFieldOf,
  readValueText,
  type EngineFieldOf,
  type LeafKey,
  type NumberLeafKey,
  type SelectLeafKey,
  type SerializedTree,
  type ToggleLeafKey
} from '$lib/model/tree';
import { leafLabel } from '$lib/model/tree/labels';
import type { EngineVariables, Pair } from './variables';
import { WELD_CONTROL_VOLUME, WELD_NONE, WELD_REGULAR } from './variables';

type NumberField = {
  [F in keyof EngineVariables]: EngineVariables[F] extends number ? F : never;
}[keyof EngineVariables];
type PairField = {
  [F in keyof EngineVariables]: EngineVariables[F] extends Pair ? F : never;
}[keyof EngineVariables];

/** A number leaf whose engine code names a number variable. */
type NumberLeaf = {
  [K in NumberLeafKey]: EngineFieldOf<K> extends NumberField ? K : never;
}[NumberLeafKey];
/** A select whose engine code names a number variable. */
type SelectLeaf = {
  [K in SelectLeafKey]: EngineFieldOf<K> extends NumberField ? K : never;
}[SelectLeafKey];
/** A transmitter's number leaf of a per-probe variable whose receiver has the leaf of the same name. */
type TransmitterPairLeaf = {
  [K in NumberLeafKey]: K extends `Transmitter_${infer Name}`
    ? EngineFieldOf<K> extends PairField
      ? `Receiver_${Name}` extends NumberLeafKey
        ? EngineFieldOf<`Receiver_${Name}`> extends EngineFieldOf<K>
          ? K
          : never
        : never
      : never
    : never;
}[NumberLeafKey];

function fieldOf<F>(key: LeafKey): F {
  const named = engineFieldOf(key);
  if (!named) throw new Error(`${key} has no engine code`);
  return named.field as F;
}

function receiverOf(key: TransmitterPairLeaf): NumberLeafKey {
  return key.replace(/^Transmitter_/, 'Receiver_') as NumberLeafKey;
}

/** How a leaf's value becomes the engine's: wave speeds go from m/s to km/s, skews turn by 180°. */
type Unit = 'as is' | 'speed' | 'skew';

function inUnit(value: number, unit: Unit): number {
  switch (unit) {
    case 'speed':
      return value / 1000;
    case 'skew':
      return value + 180;
    default:
      return value;
  }
}

/** Number leaves whose start value, in its unit, is the engine variable their code names. */
const NUMBER_LEAVES: ReadonlyArray<readonly [NumberLeaf, Unit]> = [
  ['Method_Mesh_Size_XStart', 'as is'],
  ['Method_Mesh_Size_XEnd', 'as is'],
  ['Method_Mesh_Size_XIncrement', 'as is'],
  ['Method_Mesh_Size_YStart', 'as is'],
  ['Method_Mesh_Size_YEnd', 'as is'],
  ['Method_Mesh_Size_YIncrement', 'as is'],
  ['Method_Material_MetalProperties_LongitudinalVelocity', 'speed'],
  ['Method_Material_MetalProperties_TransversalVelocity', 'speed'],
  ['Method_Material_MetalProperties_Damping', 'as is'],
  ['Transmitter_Spectrum_Frequency', 'as is'],
  ['Transmitter_Spectrum_Bandwidth', 'as is'],
  ['Transmitter_Spectrum_Input_F1', 'as is'],
  ['Transmitter_Spectrum_Input_F2', 'as is'],
  ['Transmitter_Spectrum_Input_F3', 'as is'],
  ['Transmitter_Spectrum_Input_F4', 'as is'],
  ['Transmitter_Spectrum_Input_HeightatF2AF', 'as is'],
  ['Transmitter_Spectrum_Input_HeightatF3BF', 'as is'],
  ['Method_TimeWindow_Start', 'as is'],
  ['Method_TimeWindow_End', 'as is'],
  ['Method_TimeWindow_Increment', 'as is'],
  ['Method_TimeWindow_X', 'as is'],
  ['Method_TimeWindow_Y', 'as is'],
  ['Method_TimeWindow_Depth', 'as is'],
  ['Transmitter_FluidSpecification_DensityRatio', 'as is'],
  ['Transmitter_FluidSpecification_FluidWavespeed', 'speed'],
  ['Transmitter_FluidSpecification_Damping', 'as is'],
  ['Defect_Specification_Measurement_CentreDepth', 'as is'],
  ['Defect_Specification_Measurement_DiameterPerpendicular', 'as is'],
  ['Defect_Specification_Measurement_Length', 'as is'],
  ['Defect_Specification_InclusionProperties_RelativeDensity', 'as is'],
  ['Defect_Specification_InclusionProperties_LongitudinalWavespeed', 'speed'],
  ['Defect_Specification_InclusionProperties_TransversalWavespeed', 'speed'],
  ['Defect_Specification_InclusionProperties_Damping', 'as is'],
  ['Defect_Specification_Angles_Tilt', 'as is'],
  ['Defect_Specification_Angles_Skew', 'as is'],
  ['Defect_Specification_CircularProperties_StressQuotient', 'as is'],
  ['Defect_Specification_CircularProperties_ContactDiameter', 'as is'],
  ['Defect_Specification_Angles_TiltCrack', 'as is'],
  ['Defect_Surfaces_Backwall_TiltHorizontal', 'as is'],
  ['Defect_Surfaces_Backwall_Depth', 'as is'],
  ['Defect_Surfaces_Roughness_RMSHeight', 'as is'],
  ['Defect_Surfaces_Roughness_CorrelationLength', 'as is'],
  ['Method_Calibration_Diameter', 'as is'],
  ['Method_Calibration_Depth', 'as is'],
  ['Defect_Position_X', 'as is'],
  ['Defect_Position_Y', 'as is'],
  ['Method_Mesh_Weld_Geometry_B1', 'as is'],
  ['Method_Mesh_Weld_Geometry_B2', 'as is'],
  ['Method_Mesh_Weld_Geometry_B3', 'as is'],
  ['Method_Mesh_Weld_Geometry_T1', 'as is'],
  ['Method_Mesh_Weld_Geometry_T2', 'as is'],
  ['Method_Mesh_Weld_SNRatio_ofSDH', 'as is'],
  ['Method_Mesh_Weld_SNRatio_Diameter', 'as is'],
  ['Method_Mesh_Weld_SNRatio_Depth', 'as is'],
  ['Method_Mesh_Weld_Parameters_InputEnergy', 'as is'],
  ['Method_Mesh_Weld_Parameters_InitialTemperature', 'as is'],
  ['Method_Mesh_Weld_Parameters_HeatEfficiency', 'as is'],
  ['Method_Mesh_Weld_Properties_SpecificHeat', 'as is'],
  ['Method_Mesh_Weld_Properties_InitialGrainSize', 'as is'],
  ['Method_Mesh_Weld_Properties_Density', 'as is'],
  ['Method_Mesh_Weld_Properties_MeltingTemperature', 'as is'],
  ['Method_Mesh_Weld_Properties_TemperatureDiffusivity', 'as is'],
  ['Method_Mesh_Weld_Properties_ActivationEnergy', 'as is'],
  ['Method_Mesh_Weld_Properties_ExponentialGrowthConstant', 'as is'],
  ['Method_Mesh_Weld_Properties_GrainBoundaryEnergyConstant', 'as is'],
  ['Method_Mesh_Weld_ControlVolume_Depth', 'as is'],
  ['Method_Mesh_Weld_ControlVolume_Thickness', 'as is'],
  ['Method_Mesh_Weld_ControlVolume_XStart', 'as is'],
  ['Method_Mesh_Weld_ControlVolume_XEnd', 'as is'],
  ['Method_Mesh_Weld_ControlVolume_YStart', 'as is'],
  ['Method_Mesh_Weld_ControlVolume_YEnd', 'as is'],
  ['Method_Mesh_Weld_ControlVolume_GrainSize', 'as is'],
  ['Method_Mesh_Weld_ControlVolume_Initial', 'as is']
];

/** Selects whose option value, as selected, is the engine variable their code names. */
const SELECT_LEAVES: readonly SelectLeaf[] = [
  'Method_UTTechnique_ProbeType',
  'Transmitter_Spectrum_Type',
  'Method_TimeWindow_Type',
  'Defect_Specification_CircularProperties_Variant',
  'Method_Calibration_Type'
];

/**
 * Per-probe number leaves, named by the transmitter's: the engine variable their code names
 * holds the start value of the transmitter's leaf, then of the receiver's leaf of the same name.
 */
const PAIR_LEAVES: ReadonlyArray<readonly [TransmitterPairLeaf, Unit]> = [
  ['Transmitter_Couplant', 'as is'],
  ['Transmitter_BeamAngles_Angle', 'as is'],
  ['Transmitter_BeamAngles_SkewAngle', 'skew'],
  ['Transmitter_ShapeandElements_X_Length', 'as is'],
  ['Transmitter_ShapeandElements_Y_Length', 'as is'],
  ['Transmitter_ShapeandElements_X_Elements', 'as is'],
  ['Transmitter_ShapeandElements_Y_Elements', 'as is'],
  ['Transmitter_ShapeandElements_X_Gap', 'as is'],
  ['Transmitter_ShapeandElements_Y_Gap', 'as is'],
  ['Transmitter_Wedge_Density', 'as is'],
  ['Transmitter_Wedge_LongitudinalWavespeed', 'speed'],
  ['Transmitter_Wedge_TransversalWavespeed', 'speed'],
  ['Transmitter_Wedge_Width', 'as is'],
  ['Transmitter_Wedge_Angle', 'as is'],
  ['Transmitter_Focus_FocalDistance', 'as is'],
  ['Transmitter_DistanceProbeSurface', 'as is'],
  ['Transmitter_EulerAngles_Phi', 'as is'],
  ['Transmitter_EulerAngles_Theta', 'as is'],
  ['Transmitter_EulerAngles_Psi', 'as is']
];

/** The two probe sections, transmitter first as in every pair. */
const PROBES = ['Transmitter', 'Receiver'] as const;

const SPECTRUM_TYPE = 'Transmitter_Spectrum_Type';
const DEFECT_VARIANT = 'Defect_Specification_Variant';
const BACKWALL_ENABLED = 'Defect_Surfaces_Backwall_Enabled';
const ROUGHNESS_ENABLED = 'Defect_Surfaces_Roughness_Enabled';
const DIAMETER = 'Defect_Specification_Measurement_Diameter';
const DIAMETER_PARALLEL = 'Defect_Specification_Measurement_DiameterParallel';
// Its code "DA & B": the height is `B`, and `DA` for the strip-like cracks.
const HEIGHT = 'Defect_Specification_Measurement_Height';
const WELD_TYPE = 'Method_Mesh_Weld_Type';

/**
 * Reads leaves from the serialised tree by the one check of value texts: a hand-edited or
 * imported set-up can never put text, null or a non-finite number into the engine's variables.
 */
class LeafReader {
  constructor(private readonly tree: SerializedTree) {
    checkSerializedTree(tree);
  }

  private text(key: LeafKey): unknown {
    if (!Object.prototype.hasOwnProperty.call(this.tree, key)) {
      throw new Error(`The set-up has no value for ${leafLabel(key)}`);
    }
    return this.tree[key];
  }

  /** A number leaf's start value: element 0 of its [start,end,increment] list. */
  start(key: NumberLeafKey): number {
    const text = this.text(key);
    const [start] = readValueText('number', key, text);
    if (start === null) {
      throw new Error(`The set-up value of ${leafLabel(key)} has no finite start value: ${String(text)}`);
    }
    return start;
  }

  /** A select's option value. */
  option(key: SelectLeafKey): number {
    return readValueText('select', key, this.text(key));
  }

  /** A toggle's flag. */
  flag(key: ToggleLeafKey): boolean {
    return readValueText('toggle', key, this.text(key));
  }
}

/** The project's accuracy text ("1" to "5") as a whole decimal number. */
function readAccuracy(accuracy: unknown): number {
  if (accuracy === undefined || accuracy === null) {
    throw new Error('The project has no accuracy setting');
  }
  const text = typeof accuracy === 'number' ? String(accuracy) : accuracy;
  const value =
    typeof text === 'string' && /^[+-]?\d+$/.test(text.trim()) ? Number.parseInt(text.trim(), 10) : NaN;
  if (!Number.isFinite(value)) {
    throw new Error(`The accuracy ${JSON.stringify(accuracy)} is not a whole decimal number`);
  }
  return value;
}

/** Turns one run's serialised tree into the engine's variables. Keeps no state. */
export class EngineInputConverter {
  /**
   * Converts the serialised tree of one run, with the accuracy setting (`preprocessor.accuracy`)
   * of the project the run belongs to. Checks no ranges and rounds nothing; fails with a text
   * naming the key when a leaf is missing or its value is of the wrong kind.
   */
  static convert(tree: SerializedTree, accuracy: unknown): EngineVariables {
    const leaves = new LeafReader(tree);
    const out: Partial<EngineVariables> = {};

    for (const [key, unit] of NUMBER_LEAVES) {
      out[fieldOf<NumberField>(key)] = inUnit(leaves.start(key), unit);
    }
    for (const key of SELECT_LEAVES) {
      out[fieldOf<NumberField>(key)] = leaves.option(key);
    }
    for (const [key, unit] of PAIR_LEAVES) {
      out[fieldOf<PairField>(key)] = [
        inUnit(leaves.start(key), unit),
        inUnit(leaves.start(receiverOf(key)), unit)
      ];
    }

    out.LP = EngineInputConverter.calculateLP(leaves.option(SPECTRUM_TYPE));
    const [imode0, imode1] = PROBES.map((probe) =>
      EngineInputConverter.calculateIMODE(
        leaves.option(`${probe}_Focus_Type`),
        leaves.option(`${probe}_Wave_Type`)
      )
    );
    out.IMODE = [imode0, imode1];
    const [isha0, isha1] = PROBES.map((probe) =>
      EngineInputConverter.calculateISHA(
        leaves.flag(`${probe}_ShapeandElements_AutoNumElements`),
        leaves.option(`${probe}_ShapeandElements_Type`)
      )
    );
    out.ISHA = [isha0, isha1];
    out.INSTY = [
      leaves.flag('Transmitter_Wave_Suppression') ? 1 : 0,
      leaves.flag('Receiver_Wave_Suppression') ? 1 : 0
    ];
    out.XSEP = leaves.start('Transmitter_Position_X') + leaves.start('Receiver_Separation_X');
    out.YSEP = leaves.start('Transmitter_Position_Y') + leaves.start('Receiver_Separation_Y');

    const ldty = EngineInputConverter.calculateLDTY(
      leaves.option(DEFECT_VARIANT),
      leaves.flag(BACKWALL_ENABLED),
      leaves.flag(ROUGHNESS_ENABLED)
    );
    out.LDTY = ldty;
    // All three measurement leaves are read, so that a bad one fails whatever the defect type.
    const diameter = leaves.start(DIAMETER);
    const parallel = leaves.start(DIAMETER_PARALLEL);
    const height = leaves.start(HEIGHT);
    out.DA = diameterFor(ldty, diameter, parallel, height);
    out.B = height;

    out.IA = readAccuracy(accuracy);
    out.WELD = EngineInputConverter.getWeldName(leaves.option(WELD_TYPE));

    out.DET = false;
    out.DER = false;
    out.DEIXYT = [];
    out.DEIXYR = [];
    out.NDE = [0, 0];
    return out as EngineVariables;
  }

  /** The engine's spectrum code: 3 for a monochromatic spectrum, 1 for the two band spectra. */
  static calculateLP(spectrumType: number): number {
    if (spectrumType === 1) return 3;
    if (spectrumType === 0 || spectrumType === -1) return 1;
    return 0;
  }

  /** The probe mode: tens tell the focus (0, 10, 20), ones the wave type (2, 3). */
  static calculateIMODE(focusType: number, waveType: number): number {
    return waveType > 0 ? waveType + focusType : waveType - focusType;
  }

  /** The probe shape: positive when the element count is automatic, negative when given. */
  static calculateISHA(automatic: boolean, shapeType: number): number {
    return automatic ? -shapeType : shapeType;
  }

  /**
   * The defect type: the variant raised by 30 (backwall and roughness) or 20 (roughness only)
   * for the rectangular and strip-like cracks, by 10 for a backwall under variants 1 to 7;
   * the side-drilled hole and the surface-breaking crack stay as they are.
   */
  static calculateLDTY(variant: number, backwall: boolean, roughness: boolean): number {
    const crack = variant === 5 || variant === 7;
    if (crack && backwall && roughness) return variant + 30;
    if (crack && !backwall && roughness) return variant + 20;
    if (variant >= 1 && variant <= 7 && backwall) return variant + 10;
    return variant;
  }

  static getWeldName(weldType: number): string {
    if (weldType === 1) return WELD_REGULAR;
    if (weldType === 2) return WELD_CONTROL_VOLUME;
    return WELD_NONE;
  }
}

/** `DA` for the final defect type: the strip-like cracks take the height, the spheroid its parallel axis. */
function diameterFor(ldty: number, diameter: number, parallel: number, height: number): number {
  if ([7, 17, 19, 27, 37].includes(ldty)) return height;
  if (ldty === 4 || ldty === 14) return parallel;
  return diameter;
}
