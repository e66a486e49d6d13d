import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { EngineInputConverter } from './converter';
import { engineInputText } from './inputFile';
import type { EngineVariables } from './variables';
import { serializedSetUp, type SetUpChanges } from './testing';

// The engine input files shared with the native suites.
const fixture = (name: string) =>
  readFileSync(new URL(`../../../../../tests/fixtures/engine/${name}`, import.meta.url), 'utf8');

const variablesOf = (changes: SetUpChanges = {}, accuracy = '1') =>
  EngineInputConverter.convert(serializedSetUp(changes), accuracy);

/** The second reference set-up (its input file is tests/fixtures/engine/separate-probes-strip-crack-regular-weld.quordat): separate probes, input spectrum, strip-like crack, regular weld. */
const SEPARATE_PROBES_SET_UP: SetUpChanges = {
  Method_UTTechnique_ProbeType: 3,
  Transmitter_Spectrum_Type: 0,
  Method_TimeWindow_Type: 3,
  Method_TimeWindow_Start: 5,
  Method_TimeWindow_Depth: 20,
  Transmitter_Focus_Type: 10,
  Transmitter_Wave_Type: 3,
  Transmitter_Focus_FocalDistance: 25,
  Transmitter_ShapeandElements_AutoNumElements: false,
  Receiver_Focus_Type: 20,
  Receiver_Focus_FocalDistance: 30,
  Receiver_BeamAngles_SkewAngle: -90,
  Transmitter_Position_X: -5,
  Receiver_Separation_X: 25,
  Defect_Specification_Variant: 7,
  Defect_Specification_Angles_TiltCrack: 15,
  Defect_Surfaces_Backwall_Enabled: true,
  Defect_Surfaces_Backwall_Depth: 40,
  Defect_Surfaces_Roughness_Enabled: true,
  Defect_Surfaces_Roughness_RMSHeight: 0.05,
  Defect_Surfaces_Roughness_CorrelationLength: 0.5,
  Method_Calibration_Type: 1,
  Method_Mesh_Weld_Type: 1
};

describe('the engine input text of the reference set-ups', () => {
  it.each([
    ['defaults.quordat', {}, '1', 18],
    ['separate-probes-strip-crack-regular-weld.quordat', SEPARATE_PROBES_SET_UP, '3', 38]
  ])('writes %s byte for byte', (name, changes, accuracy, lineCount) => {
    const text = engineInputText(variablesOf(changes, accuracy));
    const expected = fixture(name);
    expect(expected).not.toContain('\r');
    expect(expected.split('\n')).toHaveLength(lineCount + 1);
    expect(text).toBe(expected);
  });

  it('leaves the record unchanged', () => {
    const variables = variablesOf(SEPARATE_PROBES_SET_UP);
    const copy = structuredClone(variables);
    engineInputText(variables);
    expect(variables).toEqual(copy);
  });
});

/**
 * The lines a change takes out of and adds to a file, in file order: what is left after the
 * longest common run of lines is matched up.
 */
function lineChanges(before: string, after: string): { removed: string[]; added: string[] } {
  const a = before.split('\n');
  const b = after.split('\n');
  const common: number[][] = Array.from({ length: a.length + 1 }, () =>
    new Array<number>(b.length + 1).fill(0)
  );
  for (let i = a.length - 1; i >= 0; i--) {
    for (let j = b.length - 1; j >= 0; j--) {
      common[i][j] = a[i] === b[j] ? common[i + 1][j + 1] + 1 : Math.max(common[i + 1][j], common[i][j + 1]);
    }
  }
  const removed: string[] = [];
  const added: string[] = [];
  let i = 0;
  let j = 0;
  while (i < a.length || j < b.length) {
    if (i < a.length && j < b.length && a[i] === b[j]) {
      i++;
      j++;
    } else if (j < b.length && (i === a.length || common[i][j + 1] >= common[i + 1][j])) {
      added.push(b[j++]);
    } else {
      removed.push(a[i++]);
    }
  }
  return { removed, added };
}

interface BranchCase {
  name: string;
  /** Leaves changed in the default set-up before it is converted. */
  setUp?: SetUpChanges;
  /** Changes made to the converted record, for forms the set-up cannot express. */
  record?: (v: EngineVariables) => void;
  removed: string[];
  added: string[];
}

const DEFAULT_LSTY = ' 11   UT Technique (LSTY)';
const DEFAULT_DEFECT = [' 1 , 30   Defect Type and Centre Depth (LDTY, DZ)', ' 5   Defect Diameter (DA)'];
const SEPARATE = ' 31   UT Technique (LSTY)';
const DEFAULT_RECEIVER = [
  ' 2 , 0 , 0   Focus, Suppression and Coupling for Receiver (IMODE, INSTY, COUP)',
  ' 45 , 180 , ',
  ' -1 , 9.5 ,  , 9.5',
  ' 16 , 16'
];
const DEFAULT_TRANSMITTER = [
  ' 2 , 0 , 0   Focus, Suppression and Coupling (IMODE, INSTY, COUP)',
  ' 45 , 180   Probe Angle and Skew (PGA, PSI)',
  ' 1 , 9.5 , 9.5   Probe Type, Length in X, and Y Direction (ISHA, PA, PB)'
];
const defects: SetUpChanges = {
  Defect_Specification_Measurement_DiameterParallel: 11,
  Defect_Specification_Measurement_Height: 6,
  Defect_Specification_Measurement_Length: 7,
  Defect_Specification_Angles_TiltCrack: 15,
  Defect_Surfaces_Backwall_Depth: 40,
  Defect_Surfaces_Backwall_TiltHorizontal: 3,
  Defect_Surfaces_Roughness_RMSHeight: 0.05,
  Defect_Surfaces_Roughness_CorrelationLength: 0.5
};
const defect = (
  variant: number,
  backwall: boolean,
  roughness: boolean,
  extra: SetUpChanges = {}
): SetUpChanges => ({
  ...defects,
  Defect_Specification_Variant: variant,
  Defect_Surfaces_Backwall_Enabled: backwall,
  Defect_Surfaces_Roughness_Enabled: roughness,
  ...extra
});
const BACKWALL = ' 40   Backwall Depth (BZ)';
const ROUGHNESS = ' 0.05 , 0.5   RMS Height, Roughness Corr Length (PSI, LZ)';
const defectType = (ldty: number) => ` ${ldty} , 30   Defect Type and Centre Depth (LDTY, DZ)`;

const BRANCHES: BranchCase[] = [
  // Spectrum forms.
  {
    name: 'monochromatic spectrum: frequency line, no time window',
    setUp: { Transmitter_Spectrum_Type: 1 },
    removed: [DEFAULT_LSTY, ' -1   Spectrum (NFR)', ' 1   Time Window Type (LTTY)'],
    added: [' 13   UT Technique (LSTY)', ' 1   Spectrum (NFR)']
  },
  {
    name: 'input spectrum: the four frequencies and their heights',
    setUp: { Transmitter_Spectrum_Type: 0 },
    removed: [' -1   Spectrum (NFR)', ' 1.25 , 1   Frequency & Bandwidth (FREQ, BANDW)'],
    added: [
      ' 0   Spectrum (NFR)',
      ' 0 , -3.5 , 4.75 , 6.5   Frequencies (F1, F2, F3, F4)',
      ' 100 , 100   Height of F2 and F3 (AF, BF)'
    ]
  },
  {
    name: 'exponent form for a tiny bandwidth',
    setUp: { Transmitter_Spectrum_Bandwidth: 0.0000001 },
    removed: [' 1.25 , 1   Frequency & Bandwidth (FREQ, BANDW)'],
    added: [' 1.25 , 1e-7   Frequency & Bandwidth (FREQ, BANDW)']
  },
  {
    name: 'negative longitudinal velocity: damping line',
    setUp: {
      Method_Material_MetalProperties_LongitudinalVelocity: -5900,
      Method_Material_MetalProperties_Damping: 0.25
    },
    removed: [' 5.9 , 3.23   Longitudinal Wavespeed & Transversal Wavespeed (CP, CS)'],
    added: [
      ' -5.9 , 3.23   Longitudinal Wavespeed & Transversal Wavespeed (CP, CS)',
      ' 0.25   Dampening (DBA)'
    ]
  },
  // Time-window types.
  {
    name: 'time window over all positions',
    setUp: { Method_TimeWindow_Type: 2, Method_TimeWindow_Start: 2 },
    removed: [' 1   Time Window Type (LTTY)'],
    added: [
      ' 2   Time Window Type (LTTY)',
      ' 2 , 50 , 0.1   Time Window: Start, End, and Increment (TS, TE, TI)'
    ]
  },
  {
    name: 'time window at a diffraction point',
    setUp: {
      Method_TimeWindow_Type: 3,
      Method_TimeWindow_X: 4,
      Method_TimeWindow_Y: -4,
      Method_TimeWindow_Depth: 20
    },
    removed: [' 1   Time Window Type (LTTY)'],
    added: [
      ' 3   Time Window Type (LTTY)',
      ' 4 , -4 , 20   Time Window: X Depth, Y Depth, Depth of Diffraction (XD, YD, ZD)',
      ' 0 , 0.1   Time Window: Start and Increment (TS, TI)'
    ]
  },
  {
    name: 'no probe arrangement: no time window',
    record: (v) => (v.LS = 0),
    removed: [DEFAULT_LSTY, ' 1   Time Window Type (LTTY)'],
    added: [' 1   UT Technique (LSTY)']
  },
  // Probe types.
  {
    name: 'tandem (and TOFD): receiver block',
    setUp: { Method_UTTechnique_ProbeType: 2 },
    removed: [DEFAULT_LSTY],
    added: [' 21   UT Technique (LSTY)', ...DEFAULT_RECEIVER, ' 0 , 0']
  },
  {
    name: 'separate probes: receiver block with the summed offset',
    setUp: { Method_UTTechnique_ProbeType: 3, Transmitter_Position_X: 0.1, Receiver_Separation_X: 0.2 },
    removed: [DEFAULT_LSTY],
    added: [SEPARATE, ...DEFAULT_RECEIVER, ' 0.30000000000000004 , 0']
  },
  // Receiver forms.
  {
    name: 'receiver with automatic element count: no counts',
    setUp: { Method_UTTechnique_ProbeType: 3, Receiver_ShapeandElements_AutoNumElements: true },
    removed: [DEFAULT_LSTY],
    added: [SEPARATE, ...DEFAULT_RECEIVER.slice(0, 2), ' 1 , 9.5 ,  , 9.5', ' 0 , 0']
  },
  {
    name: 'line-focused receiver: focus line',
    setUp: { Method_UTTechnique_ProbeType: 3, Receiver_Focus_Type: 10, Receiver_Focus_FocalDistance: 30 },
    removed: [DEFAULT_LSTY],
    added: [
      SEPARATE,
      ' 12 , 0 , 0   Focus, Suppression and Coupling for Receiver (IMODE, INSTY, COUP)',
      ...DEFAULT_RECEIVER.slice(1),
      ' 30',
      ' 0 , 0'
    ]
  },
  {
    name: 'immersion receiver 14: no focus line',
    setUp: {
      Method_UTTechnique_ProbeType: 3,
      Receiver_DistanceProbeSurface: 12,
      Receiver_EulerAngles_Theta: 5
    },
    record: (v) => {
      v.IMODE[1] = 14;
      v.FOC[1] = 30;
    },
    removed: [DEFAULT_LSTY],
    added: [
      SEPARATE,
      ' 14 , 0 , 0   Focus, Suppression and Coupling for Receiver (IMODE, INSTY, COUP)',
      ' 12 , 9.5 , 9.5',
      ' 0 , 5 , 0',
      ' 0 , 0'
    ]
  },
  {
    name: 'immersion receiver 24: focus line',
    setUp: { Method_UTTechnique_ProbeType: 3 },
    record: (v) => {
      v.IMODE[1] = 24;
      v.FOC[1] = 30;
    },
    removed: [DEFAULT_LSTY],
    added: [
      SEPARATE,
      ' 24 , 0 , 0   Focus, Suppression and Coupling for Receiver (IMODE, INSTY, COUP)',
      ' 0 , 9.5 , 9.5',
      ' 0 , 0 , 0',
      ' 30',
      ' 0 , 0'
    ]
  },
  {
    name: 'phased-array receiver: gap, wedge and focus lines',
    setUp: { Method_UTTechnique_ProbeType: 3, Receiver_ShapeandElements_X_Gap: 0.5 },
    record: (v) => (v.IMODE[1] = -12),
    removed: [DEFAULT_LSTY],
    added: [
      SEPARATE,
      ' -12 , 0 , 0   Focus, Suppression and Coupling for Receiver (IMODE, INSTY, COUP)',
      ...DEFAULT_RECEIVER.slice(1),
      ' 0.5 , 0 , 2.7',
      ' 6.32 , 3.13',
      ' 2 , 49',
      ' 0',
      ' 0 , 0'
    ]
  },
  {
    name: 'phased-array receiver without wedge density: no wedge lines',
    setUp: { Method_UTTechnique_ProbeType: 3, Receiver_Wedge_Density: 0 },
    record: (v) => (v.IMODE[1] = -2),
    removed: [DEFAULT_LSTY],
    added: [
      SEPARATE,
      ' -2 , 0 , 0   Focus, Suppression and Coupling for Receiver (IMODE, INSTY, COUP)',
      ...DEFAULT_RECEIVER.slice(1),
      ' 0 , 0 , 0',
      ' 0 , 0'
    ]
  },
  // Transmitter forms.
  {
    name: 'immersion transmitter 4: shape in the mode line, fluid lines',
    setUp: {
      Transmitter_DistanceProbeSurface: 20,
      Transmitter_FluidSpecification_DensityRatio: 0.9,
      Transmitter_FluidSpecification_FluidWavespeed: 1480,
      Transmitter_EulerAngles_Phi: 10
    },
    record: (v) => (v.IMODE[0] = 4),
    removed: DEFAULT_TRANSMITTER,
    added: [
      ' 4 , 1 , 0   Focus, Shape and Coupling (IMODE, ISHA, COUP)',
      ' 20 , 9.5 , 9.5   Height, Shape X, Shape Y (PD, PA, PB)',
      ' 0.9 , 1.48   Immersion Density and Wavespeed (RF, CF)',
      ' 10 , 0 , 0   Immersion Euler Angles, Phi, Theta and Psi (FPHI, FTHE, FPSI)'
    ]
  },
  {
    name: 'focused immersion transmitter 24 with given counts and negative fluid speed',
    setUp: {
      Transmitter_ShapeandElements_AutoNumElements: false,
      Transmitter_Focus_FocalDistance: 25,
      Transmitter_FluidSpecification_FluidWavespeed: -1480,
      Transmitter_FluidSpecification_Damping: 0.3
    },
    record: (v) => (v.IMODE[0] = 24),
    removed: DEFAULT_TRANSMITTER,
    added: [
      ' 24 , -1 , 0   Focus, Shape and Coupling (IMODE, ISHA, COUP)',
      ' 16 , 16   Probe Separation (NAWX, NAWY)',
      ' 0 , 9.5 , 9.5   Height, Shape X, Shape Y (PD, PA, PB)',
      ' 0 , -1.48   Immersion Density and Wavespeed (RF, CF)',
      ' 0 , 0 , 0   Immersion Euler Angles, Phi, Theta and Psi (FPHI, FTHE, FPSI)',
      ' 0.3',
      ' 25   Focus (FOC)'
    ]
  },
  {
    name: 'phased-array transmitter -12 with given counts and a wedge',
    setUp: { Transmitter_ShapeandElements_AutoNumElements: false, Transmitter_Focus_FocalDistance: 25 },
    record: (v) => (v.IMODE[0] = -12),
    removed: [DEFAULT_TRANSMITTER[0], DEFAULT_TRANSMITTER[2]],
    added: [
      ' -12 , 0 , 0   Focus, Suppression and Coupling (IMODE, INSTY, COUP)',
      ' -1 , 9.5 , 9.5   Probe Type, Length in X, and Y Direction (ISHA, PA, PB)',
      ' 16 , 16   Probe Separation (NAWX, NAWY)',
      ' 0 , 0 , 2.7   Gap of X, Y and Density (GAPX, GAPY, RHOW)',
      ' 6.32 , 3.13   Wedge Longitudinal and Transversal (CPW, CSW)',
      ' 2 , 49   Wedge Width and Gradient (PCW, GW)',
      ' 25   Focus (FOC)'
    ]
  },
  {
    name: 'phased-array transmitter with automatic count: no counts, no gaps',
    record: (v) => (v.IMODE[0] = -12),
    removed: [DEFAULT_TRANSMITTER[0]],
    added: [' -12 , 0 , 0   Focus, Suppression and Coupling (IMODE, INSTY, COUP)', ' 0   Focus (FOC)']
  },
  {
    name: 'phased-array transmitter hands its elements to the receiver with a band spectrum',
    setUp: {
      Method_UTTechnique_ProbeType: 3,
      Transmitter_ShapeandElements_AutoNumElements: false,
      Transmitter_ShapeandElements_X_Elements: 8,
      Transmitter_ShapeandElements_X_Gap: 0.25,
      Transmitter_Wedge_Angle: 30,
      Transmitter_Focus_FocalDistance: 25,
      Receiver_Focus_FocalDistance: 40,
      Receiver_Separation_X: 25
    },
    record: (v) => {
      v.IMODE = [-12, -12];
    },
    removed: [DEFAULT_LSTY, DEFAULT_TRANSMITTER[0], DEFAULT_TRANSMITTER[2]],
    added: [
      SEPARATE,
      ' -12 , 0 , 0   Focus, Suppression and Coupling (IMODE, INSTY, COUP)',
      ' -1 , 9.5 , 9.5   Probe Type, Length in X, and Y Direction (ISHA, PA, PB)',
      ' 8 , 16   Probe Separation (NAWX, NAWY)',
      ' 0.25 , 0 , 2.7   Gap of X, Y and Density (GAPX, GAPY, RHOW)',
      ' 6.32 , 3.13   Wedge Longitudinal and Transversal (CPW, CSW)',
      ' 2 , 30   Wedge Width and Gradient (PCW, GW)',
      ' 25   Focus (FOC)',
      ' -12 , 0 , 0   Focus, Suppression and Coupling for Receiver (IMODE, INSTY, COUP)',
      ' 45 , 180 , ',
      ' -1 , 9.5 ,  , 9.5',
      ' 8 , 16',
      ' 0.25 , 0 , 2.7',
      ' 6.32 , 3.13',
      ' 2 , 30',
      ' 25',
      ' 0 , 0'
    ]
  },
  {
    name: 'phased-array transmitter keeps the receiver its own with a monochromatic spectrum',
    setUp: {
      Method_UTTechnique_ProbeType: 3,
      Transmitter_Spectrum_Type: 1,
      Transmitter_ShapeandElements_AutoNumElements: false,
      Transmitter_ShapeandElements_X_Elements: 8,
      Receiver_Separation_X: 25
    },
    record: (v) => (v.IMODE[0] = -2),
    removed: [
      DEFAULT_LSTY,
      ' -1   Spectrum (NFR)',
      ' 1   Time Window Type (LTTY)',
      DEFAULT_TRANSMITTER[0],
      DEFAULT_TRANSMITTER[2]
    ],
    added: [
      ' 33   UT Technique (LSTY)',
      ' 1   Spectrum (NFR)',
      ' -2 , 0 , 0   Focus, Suppression and Coupling (IMODE, INSTY, COUP)',
      ' -1 , 9.5 , 9.5   Probe Type, Length in X, and Y Direction (ISHA, PA, PB)',
      ' 8 , 16   Probe Separation (NAWX, NAWY)',
      ' 0 , 0 , 2.7   Gap of X, Y and Density (GAPX, GAPY, RHOW)',
      ' 6.32 , 3.13   Wedge Longitudinal and Transversal (CPW, CSW)',
      ' 2 , 49   Wedge Width and Gradient (PCW, GW)',
      ...DEFAULT_RECEIVER,
      ' 25 , 0'
    ]
  },
  // Every defect kind with the surface lines it earns.
  { name: 'spherical cavity with roughness only', setUp: defect(1, false, true), removed: [], added: [] },
  {
    name: 'spherical cavity with backwall (11)',
    setUp: defect(1, true, true),
    removed: [DEFAULT_DEFECT[0]],
    added: [defectType(11), BACKWALL]
  },
  {
    name: 'elastic inclusion (2)',
    setUp: defect(2, false, false, { Defect_Specification_InclusionProperties_RelativeDensity: 0.5 }),
    removed: DEFAULT_DEFECT,
    added: [
      defectType(2),
      ' 5 , 0.5 , 0 , 0   Defect Diameter, Relative Density, Inclusion Longitudinal and Inclusion Transversal Wavespeed (DA, DRR, CPI, CSI)'
    ]
  },
  {
    name: 'elastic inclusion with backwall and negative wave speed (12)',
    setUp: defect(2, true, false, {
      Defect_Specification_InclusionProperties_LongitudinalWavespeed: -2500,
      Defect_Specification_InclusionProperties_Damping: 0.75
    }),
    removed: DEFAULT_DEFECT,
    added: [
      defectType(12),
      ' 5 , 0 , -2.5 , 0   Defect Diameter, Relative Density, Inclusion Longitudinal and Inclusion Transversal Wavespeed (DA, DRR, CPI, CSI)',
      ' 0.75   Inclusion Dampening (DBI)',
      BACKWALL
    ]
  },
  {
    name: 'open circular crack (3)',
    setUp: defect(3, false, false, { Defect_Specification_Angles_Tilt: 30 }),
    removed: DEFAULT_DEFECT,
    added: [
      defectType(3),
      ' 5 , 30 , 0   Defect Diameter, Euler Angles Phi and Theta (DA, ETHA, PHI)',
      ' 1   Circular variant (LDC)'
    ]
  },
  {
    name: 'partly closed circular crack with backwall (13)',
    setUp: defect(3, true, false, {
      Defect_Specification_CircularProperties_Variant: 3,
      Defect_Specification_CircularProperties_ContactDiameter: 1.5
    }),
    removed: DEFAULT_DEFECT,
    added: [
      defectType(13),
      ' 5 , 0 , 0   Defect Diameter, Euler Angles Phi and Theta (DA, ETHA, PHI)',
      ' 3   Circular variant (LDC)',
      ' 0.5 , 1.5   Stress Quotient, Contact Diameter (DC, DAC)',
      BACKWALL
    ]
  },
  {
    name: 'spheroidal cavity (4)',
    setUp: defect(4, false, true),
    removed: DEFAULT_DEFECT,
    added: [
      defectType(4),
      ' 11 , 10 , 0 , 0   Defect Diameter, Defect Height, Euler Angles Phi and Theta (DA, DB, ETHA, PHI)'
    ]
  },
  {
    name: 'spheroidal cavity with backwall (14)',
    setUp: defect(4, true, false),
    removed: DEFAULT_DEFECT,
    added: [
      defectType(14),
      ' 11 , 10 , 0 , 0   Defect Diameter, Defect Height, Euler Angles Phi and Theta (DA, DB, ETHA, PHI)',
      BACKWALL
    ]
  },
  {
    name: 'rectangular crack (5)',
    setUp: defect(5, false, false),
    removed: DEFAULT_DEFECT,
    added: [defectType(5), ' 7 , 6 , 15   Defect Length, Defect Height, Tilt of Crack (A, B, PS)']
  },
  {
    name: 'rectangular crack with backwall (15)',
    setUp: defect(5, true, false),
    removed: DEFAULT_DEFECT,
    added: [
      defectType(15),
      ' 7 , 6 , 15 , 3   Defect Length, Defect Height, Tilt of Crack, Tilt from Horizontal (A, B, PS, ET)',
      BACKWALL
    ]
  },
  {
    name: 'rectangular crack with roughness (25): no surface lines',
    setUp: defect(5, false, true),
    removed: DEFAULT_DEFECT,
    added: [defectType(25), ' 7 , 6 , 15   Defect Length, Defect Height, Tilt of Crack (A, B, PS)']
  },
  {
    name: 'rectangular crack with backwall and roughness (35): roughness only',
    setUp: defect(5, true, true),
    removed: DEFAULT_DEFECT,
    added: [
      defectType(35),
      ' 7 , 6 , 15 , 3   Defect Length, Defect Height, Tilt of Crack, Tilt from Horizontal (A, B, PS, ET)',
      ROUGHNESS
    ]
  },
  {
    name: 'strip-like crack (7)',
    setUp: defect(7, false, false),
    removed: DEFAULT_DEFECT,
    added: [defectType(7), ' 6 , 15   Defect Diameter, Tilt of Crack (DA, PS)']
  },
  {
    name: 'strip-like crack with backwall (17)',
    setUp: defect(7, true, false),
    removed: DEFAULT_DEFECT,
    added: [
      defectType(17),
      ' 6 , 15 , 3   Defect Diameter, Tilt of Crack, Tilt from Horizontal (DA, PS, ET)',
      BACKWALL
    ]
  },
  {
    name: 'strip-like crack with roughness (27)',
    setUp: defect(7, false, true),
    removed: DEFAULT_DEFECT,
    added: [defectType(27), ' 6 , 15   Defect Diameter, Tilt of Crack (DA, PS)', ROUGHNESS]
  },
  {
    name: 'strip-like crack with backwall and roughness (37)',
    setUp: defect(7, true, true),
    removed: DEFAULT_DEFECT,
    added: [
      defectType(37),
      ' 6 , 15 , 3   Defect Diameter, Tilt of Crack, Tilt from Horizontal (DA, PS, ET)',
      BACKWALL,
      ROUGHNESS
    ]
  },
  {
    name: 'side-drilled hole (8) whatever the surfaces',
    setUp: defect(8, true, true),
    removed: [DEFAULT_DEFECT[0]],
    added: [defectType(8)]
  },
  {
    name: 'surface-breaking crack (19) whatever the surfaces',
    setUp: defect(19, true, true),
    removed: DEFAULT_DEFECT,
    added: [defectType(19), ' 6 , 15 , 3   Defect Diameter, Tilt of Crack, Tilt from Horizontal (DA, PS, ET)']
  },
  {
    name: 'negative diameter: no further line',
    setUp: { Defect_Specification_Measurement_Diameter: -5 },
    removed: [DEFAULT_DEFECT[1]],
    added: [' -5   Defect Diameter (DA)']
  },
  // Calibration types.
  {
    name: 'side-drilled hole calibration',
    setUp: { Method_Calibration_Type: 1 },
    removed: [' 0   Calibration Type (LCTY)'],
    added: [' 1   Calibration Type (LCTY)', ' 2.4 , 30   Calibration Diameter and Depth (CA, CZ)']
  },
  {
    name: 'flat-bottomed hole calibration',
    setUp: { Method_Calibration_Type: 2, Method_Calibration_Diameter: 3 },
    removed: [' 0   Calibration Type (LCTY)'],
    added: [' 2   Calibration Type (LCTY)', ' 3 , 30   Calibration Diameter and Depth (CA, CZ)']
  },
  {
    name: 'calibration by depth alone',
    record: (v) => (v.LCTY = 3),
    removed: [' 0   Calibration Type (LCTY)'],
    added: [' 3   Calibration Type (LCTY)', ' 30   Calibration Depth (CZ)']
  },
  // Weld types.
  {
    name: 'regular weld',
    setUp: {
      Method_Mesh_Weld_Type: 1,
      Method_Mesh_Weld_SNRatio_ofSDH: 50,
      Method_Mesh_Weld_Properties_ActivationEnergy: 1.5
    },
    removed: [' No Weld Specified'],
    added: [
      ' Welding_Parameters',
      ' 10 , 3 , 6',
      ' 10 , 4',
      ' 50 , 0 , 0',
      ' 0 , 0 , 0',
      ' 0 , 0 , 0 , 0',
      ' 0 , 1.5 , 0 , 0'
    ]
  },
  {
    name: 'control-volume weld',
    setUp: {
      Method_Mesh_Weld_Type: 2,
      Method_Mesh_Weld_ControlVolume_Depth: 1,
      Method_Mesh_Weld_ControlVolume_Thickness: 2,
      Method_Mesh_Weld_ControlVolume_XStart: 3,
      Method_Mesh_Weld_ControlVolume_XEnd: 4,
      Method_Mesh_Weld_ControlVolume_YStart: 5,
      Method_Mesh_Weld_ControlVolume_YEnd: 6,
      Method_Mesh_Weld_SNRatio_Depth: 7,
      Method_Mesh_Weld_ControlVolume_GrainSize: 8,
      Method_Mesh_Weld_ControlVolume_Initial: 9
    },
    removed: [' No Weld Specified'],
    added: [' Hard_Measurement', ' 1 , 2', ' 3 , 4 , 5 , 6', ' 0 , 0 , 7', ' 8 , 9']
  }
];

describe('the engine input text, line by line', () => {
  const base = engineInputText(variablesOf());

  it.each(BRANCHES.map((branch) => [branch.name, branch] as const))('%s', (_name, branch) => {
    const variables = variablesOf(branch.setUp);
    branch.record?.(variables);
    const text = engineInputText(variables);
    expect(text.endsWith('\n')).toBe(true);
    expect(text).not.toMatch(/\r|\n\n/);
    expect(lineChanges(base, text)).toEqual({ removed: branch.removed, added: branch.added });
  });
});

describe('the engine input text refused', () => {
  it.each<[string, (v: EngineVariables) => void, RegExp]>([
    ['NaN', (v) => (v.XS = Number.NaN), /XS is not a finite number: NaN/],
    ['infinity', (v) => (v.CZ = Number.POSITIVE_INFINITY), /CZ is not a finite number/],
    [
      'a text number',
      (v) => ((v as unknown as Record<string, unknown>).DA = '5'),
      /DA is not a finite number: "5"/
    ],
    [
      'a missing field',
      (v) => delete (v as unknown as Record<string, unknown>).LDTY,
      /LDTY is not a finite number/
    ],
    ['a value not written for this set-up', (v) => (v.HMD1 = Number.NaN), /HMD1 is not a finite number/],
    ['NaN in a pair', (v) => (v.PGA[1] = Number.NaN), /PGA\[1\] is not a finite number/],
    [
      'a pair of the wrong length',
      (v) => ((v as unknown as Record<string, unknown>).FOC = [1]),
      /FOC is not a pair/
    ],
    ['a weld name with a line break', (v) => (v.WELD = 'Welding_Parameters\n 1'), /WELD is not one line/],
    [
      'a weld name that is not a text',
      (v) => ((v as unknown as Record<string, unknown>).WELD = 1),
      /WELD is not one line/
    ]
  ])('refuses %s', (_name, spoil, message) => {
    const variables = variablesOf();
    spoil(variables);
    expect(() => engineInputText(variables)).toThrow(message);
  });
});
