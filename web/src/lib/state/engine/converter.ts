import { projectStore } from '$lib/state/project';
import type { EngineVariables, Pair } from './variables';
import { WELD_CONTROL_VOLUME, WELD_NONE, WELD_REGULAR } from './variables';

/** The serialised tree of one run: leaf key to value text, as the tree codec writes it. */
export type SerializedTree = Readonly<Record<string, unknown>>;

type NumberField = {
  [F in keyof EngineVariables]: EngineVariables[F] extends number ? F : never;
}[keyof EngineVariables];
type PairField = {
  [F in keyof EngineVariables]: EngineVariables[F] extends Pair ? F : never;
}[keyof EngineVariables];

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

/** Fields that are the start value of one number leaf. */
const NUMBER_LEAVES: ReadonlyArray<readonly [NumberField, string, Unit]> = [
  ['XS', 'Method_Mesh_Size_XStart', 'as is'],
  ['XE', 'Method_Mesh_Size_XEnd', 'as is'],
  ['XI', 'Method_Mesh_Size_XIncrement', 'as is'],
  ['YS', 'Method_Mesh_Size_YStart', 'as is'],
  ['YE', 'Method_Mesh_Size_YEnd', 'as is'],
  ['YI', 'Method_Mesh_Size_YIncrement', 'as is'],
  ['CP', 'Method_Material_MetalProperties_LongitudinalVelocity', 'speed'],
  ['CS', 'Method_Material_MetalProperties_TransversalVelocity', 'speed'],
  ['DBA', 'Method_Material_MetalProperties_Damping', 'as is'],
  ['FREQ', 'Transmitter_Spectrum_Frequency', 'as is'],
  ['BANDW', 'Transmitter_Spectrum_Bandwidth', 'as is'],
  ['F1', 'Transmitter_Spectrum_Input_F1', 'as is'],
  ['F2', 'Transmitter_Spectrum_Input_F2', 'as is'],
  ['F3', 'Transmitter_Spectrum_Input_F3', 'as is'],
  ['F4', 'Transmitter_Spectrum_Input_F4', 'as is'],
  ['AF', 'Transmitter_Spectrum_Input_HeightatF2AF', 'as is'],
  ['BF', 'Transmitter_Spectrum_Input_HeightatF3BF', 'as is'],
  ['TS', 'Method_TimeWindow_Start', 'as is'],
  ['TE', 'Method_TimeWindow_End', 'as is'],
  ['TI', 'Method_TimeWindow_Increment', 'as is'],
  ['XD', 'Method_TimeWindow_X', 'as is'],
  ['YD', 'Method_TimeWindow_Y', 'as is'],
  ['ZD', 'Method_TimeWindow_Depth', 'as is'],
  ['RF', 'Transmitter_FluidSpecification_DensityRatio', 'as is'],
  ['CF', 'Transmitter_FluidSpecification_FluidWavespeed', 'speed'],
  ['DBF', 'Transmitter_FluidSpecification_Damping', 'as is'],
  ['DZ', 'Defect_Specification_Measurement_CentreDepth', 'as is'],
  ['DB', 'Defect_Specification_Measurement_DiameterPerpendicular', 'as is'],
  ['A', 'Defect_Specification_Measurement_Length', 'as is'],
  ['B', 'Defect_Specification_Measurement_Height', 'as is'],
  ['DRR', 'Defect_Specification_InclusionProperties_RelativeDensity', 'as is'],
  ['CPI', 'Defect_Specification_InclusionProperties_LongitudinalWavespeed', 'speed'],
  ['CSI', 'Defect_Specification_InclusionProperties_TransversalWavespeed', 'speed'],
  ['DBI', 'Defect_Specification_InclusionProperties_Damping', 'as is'],
  ['ETHA', 'Defect_Specification_Angles_Tilt', 'as is'],
  ['PHI', 'Defect_Specification_Angles_Skew', 'as is'],
  ['DC', 'Defect_Specification_CircularProperties_StressQuotient', 'as is'],
  ['DAC', 'Defect_Specification_CircularProperties_ContactDiameter', 'as is'],
  ['PS', 'Defect_Specification_Angles_TiltCrack', 'as is'],
  ['ET', 'Defect_Surfaces_Backwall_TiltHorizontal', 'as is'],
  ['BZ', 'Defect_Surfaces_Backwall_Depth', 'as is'],
  ['EPSI', 'Defect_Surfaces_Roughness_RMSHeight', 'as is'],
  ['LZ', 'Defect_Surfaces_Roughness_CorrelationLength', 'as is'],
  ['CA', 'Method_Calibration_Diameter', 'as is'],
  ['CZ', 'Method_Calibration_Depth', 'as is'],
  ['XDEF', 'Defect_Position_X', 'as is'],
  ['YDEF', 'Defect_Position_Y', 'as is'],
  ['B1', 'Method_Mesh_Weld_Geometry_B1', 'as is'],
  ['B2', 'Method_Mesh_Weld_Geometry_B2', 'as is'],
  ['B3', 'Method_Mesh_Weld_Geometry_B3', 'as is'],
  ['T1', 'Method_Mesh_Weld_Geometry_T1', 'as is'],
  ['T2', 'Method_Mesh_Weld_Geometry_T2', 'as is'],
  ['CALB2A', 'Method_Mesh_Weld_SNRatio_ofSDH', 'as is'],
  ['CALB2D', 'Method_Mesh_Weld_SNRatio_Diameter', 'as is'],
  ['CALB2Z', 'Method_Mesh_Weld_SNRatio_Depth', 'as is'],
  ['LQ', 'Method_Mesh_Weld_Parameters_InputEnergy', 'as is'],
  ['T0', 'Method_Mesh_Weld_Parameters_InitialTemperature', 'as is'],
  ['NN', 'Method_Mesh_Weld_Parameters_HeatEfficiency', 'as is'],
  ['CC', 'Method_Mesh_Weld_Properties_SpecificHeat', 'as is'],
  ['D0', 'Method_Mesh_Weld_Properties_InitialGrainSize', 'as is'],
  ['RA', 'Method_Mesh_Weld_Properties_Density', 'as is'],
  ['TMP', 'Method_Mesh_Weld_Properties_MeltingTemperature', 'as is'],
  ['KK', 'Method_Mesh_Weld_Properties_TemperatureDiffusivity', 'as is'],
  ['Q', 'Method_Mesh_Weld_Properties_ActivationEnergy', 'as is'],
  ['AA', 'Method_Mesh_Weld_Properties_ExponentialGrowthConstant', 'as is'],
  ['K0', 'Method_Mesh_Weld_Properties_GrainBoundaryEnergyConstant', 'as is'],
  ['HMT0', 'Method_Mesh_Weld_ControlVolume_Depth', 'as is'],
  ['HMT1', 'Method_Mesh_Weld_ControlVolume_Thickness', 'as is'],
  ['HMX1', 'Method_Mesh_Weld_ControlVolume_XStart', 'as is'],
  ['HMX2', 'Method_Mesh_Weld_ControlVolume_XEnd', 'as is'],
  ['HMY1', 'Method_Mesh_Weld_ControlVolume_YStart', 'as is'],
  ['HMY2', 'Method_Mesh_Weld_ControlVolume_YEnd', 'as is'],
  ['HMD0', 'Method_Mesh_Weld_ControlVolume_GrainSize', 'as is'],
  ['HMD1', 'Method_Mesh_Weld_ControlVolume_Initial', 'as is']
];

/** Fields that are the option value of one select, taken over as selected. */
const SELECT_LEAVES: ReadonlyArray<readonly [NumberField, string]> = [
  ['LS', 'Method_UTTechnique_ProbeType'],
  ['NFR', 'Transmitter_Spectrum_Type'],
  ['LTTY', 'Method_TimeWindow_Type'],
  ['LDC', 'Defect_Specification_CircularProperties_Variant'],
  ['LCTY', 'Method_Calibration_Type']
];

/** Per-probe fields: the start value of the transmitter's leaf, then of the receiver's. */
const PAIR_LEAVES: ReadonlyArray<readonly [PairField, string, string, Unit]> = [
  ['COUP', 'Transmitter_Couplant', 'Receiver_Couplant', 'as is'],
  ['PGA', 'Transmitter_BeamAngles_Angle', 'Receiver_BeamAngles_Angle', 'as is'],
  ['PSI', 'Transmitter_BeamAngles_SkewAngle', 'Receiver_BeamAngles_SkewAngle', 'skew'],
  ['PA', 'Transmitter_ShapeandElements_X_Length', 'Receiver_ShapeandElements_X_Length', 'as is'],
  ['PB', 'Transmitter_ShapeandElements_Y_Length', 'Receiver_ShapeandElements_Y_Length', 'as is'],
  ['NAWX', 'Transmitter_ShapeandElements_X_Elements', 'Receiver_ShapeandElements_X_Elements', 'as is'],
  ['NAWY', 'Transmitter_ShapeandElements_Y_Elements', 'Receiver_ShapeandElements_Y_Elements', 'as is'],
  ['GAPX', 'Transmitter_ShapeandElements_X_Gap', 'Receiver_ShapeandElements_X_Gap', 'as is'],
  ['GAPY', 'Transmitter_ShapeandElements_Y_Gap', 'Receiver_ShapeandElements_Y_Gap', 'as is'],
  ['RHOW', 'Transmitter_Wedge_Density', 'Receiver_Wedge_Density', 'as is'],
  ['CPW', 'Transmitter_Wedge_LongitudinalWavespeed', 'Receiver_Wedge_LongitudinalWavespeed', 'speed'],
  ['CSW', 'Transmitter_Wedge_TransversalWavespeed', 'Receiver_Wedge_TransversalWavespeed', 'speed'],
  ['PCW', 'Transmitter_Wedge_Width', 'Receiver_Wedge_Width', 'as is'],
  ['GW', 'Transmitter_Wedge_Angle', 'Receiver_Wedge_Angle', 'as is'],
  ['FOC', 'Transmitter_Focus_FocalDistance', 'Receiver_Focus_FocalDistance', 'as is'],
  ['PD', 'Transmitter_DistanceProbeSurface', 'Receiver_DistanceProbeSurface', 'as is'],
  ['FPHI', 'Transmitter_EulerAngles_Phi', 'Receiver_EulerAngles_Phi', 'as is'],
  ['FTHE', 'Transmitter_EulerAngles_Theta', 'Receiver_EulerAngles_Theta', 'as is'],
  ['FPSI', 'Transmitter_EulerAngles_Psi', 'Receiver_EulerAngles_Psi', 'as is']
];

/** The two probe sections, transmitter first as in every pair. */
const PROBES = ['Transmitter', 'Receiver'] as const;

const SPECTRUM_TYPE = 'Transmitter_Spectrum_Type';
const DEFECT_VARIANT = 'Defect_Specification_Variant';
const BACKWALL_ENABLED = 'Defect_Surfaces_Backwall_Enabled';
const ROUGHNESS_ENABLED = 'Defect_Surfaces_Roughness_Enabled';
const DIAMETER = 'Defect_Specification_Measurement_Diameter';
const DIAMETER_PARALLEL = 'Defect_Specification_Measurement_DiameterParallel';
const HEIGHT = 'Defect_Specification_Measurement_Height';
const WELD_TYPE = 'Method_Mesh_Weld_Type';

/**
 * Reads one leaf's value from the serialised tree. Every value must be a text holding JSON of
 * the leaf's kind, and every number finite: a hand-edited or imported set-up can never put text,
 * null or a non-finite number into the engine's variables.
 */
class LeafReader {
  constructor(private readonly tree: SerializedTree) {
    if (typeof tree !== 'object' || tree === null || Array.isArray(tree)) {
      throw new Error('A serialised set-up must be an object of value texts');
    }
  }

  private parse(key: string): { text: string; value: unknown } {
    if (!Object.prototype.hasOwnProperty.call(this.tree, key)) {
      throw new Error(`The set-up has no value for ${key}`);
    }
    const text = this.tree[key];
    if (typeof text !== 'string') {
      throw new Error(`The set-up value of ${key} is not a text`);
    }
    try {
      return { text, value: JSON.parse(text) };
    } catch (error) {
      const reason = error instanceof Error ? error.message : String(error);
      throw new Error(`The set-up value of ${key} is not valid JSON (${reason}): ${text}`);
    }
  }

  /** A number leaf's start value: element 0 of its [start,end,increment] list. */
  start(key: string): number {
    const { text, value } = this.parse(key);
    if (!Array.isArray(value)) {
      throw new Error(`The set-up value of ${key} is not a list of numbers: ${text}`);
    }
    const start: unknown = value[0];
    if (typeof start !== 'number' || !Number.isFinite(start)) {
      throw new Error(`The set-up value of ${key} has no finite start value: ${text}`);
    }
    return start;
  }

  /** A select's option value. */
  option(key: string): number {
    const { text, value } = this.parse(key);
    if (typeof value !== 'number' || !Number.isFinite(value)) {
      throw new Error(`The set-up value of ${key} is not a finite number: ${text}`);
    }
    return value;
  }

  /** A toggle's flag. */
  flag(key: string): boolean {
    const { text, value } = this.parse(key);
    if (typeof value !== 'boolean') {
      throw new Error(`The set-up value of ${key} is not true or false: ${text}`);
    }
    return value;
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
   * of the project the run belongs to; without one given, that of the open project. Checks no
   * ranges and rounds nothing; fails with a text naming the key when a leaf is missing or its
   * value is of the wrong kind.
   */
  static convert(
    tree: SerializedTree,
    accuracy: unknown = projectStore.active?.data?.preprocessor?.accuracy
  ): EngineVariables {
    const leaves = new LeafReader(tree);
    const out: Partial<EngineVariables> = {};

    for (const [field, key, unit] of NUMBER_LEAVES) {
      out[field] = inUnit(leaves.start(key), unit);
    }
    for (const [field, key] of SELECT_LEAVES) {
      out[field] = leaves.option(key);
    }
    for (const [field, transmitterKey, receiverKey, unit] of PAIR_LEAVES) {
      out[field] = [inUnit(leaves.start(transmitterKey), unit), inUnit(leaves.start(receiverKey), unit)];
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
