/**
 * The engine's input variables under the engine's own names, made from one run's serialised
 * tree by `EngineInputConverter` and written as `quordat` (`engineInputText` makes its text).
 *
 * Units are those of the tree's leaves (mm, degrees, MHz, µs), except that wave speeds are in
 * km/s (the leaves' m/s divided by 1000) and the skew angles `PSI` are shifted by +180 degrees.
 */

/** A per-probe value: element 0 for the transmitter, element 1 for the receiver. */
export type Pair = [number, number];

export interface EngineVariables {
  // Technique, scan grid, material.
  LS: number;
  LP: number;
  XS: number;
  XE: number;
  XI: number;
  YS: number;
  YE: number;
  YI: number;
  CP: number;
  CS: number;
  DBA: number;

  // Spectrum.
  NFR: number;
  FREQ: number;
  BANDW: number;
  F1: number;
  F2: number;
  F3: number;
  F4: number;
  AF: number;
  BF: number;

  // Time window.
  LTTY: number;
  TS: number;
  TE: number;
  TI: number;
  XD: number;
  YD: number;
  ZD: number;

  // Probes.
  IMODE: Pair;
  ISHA: Pair;
  INSTY: Pair;
  COUP: Pair;
  PGA: Pair;
  PSI: Pair;
  PA: Pair;
  PB: Pair;
  NAWX: Pair;
  NAWY: Pair;
  GAPX: Pair;
  GAPY: Pair;
  RHOW: Pair;
  CPW: Pair;
  CSW: Pair;
  PCW: Pair;
  GW: Pair;
  FOC: Pair;
  XSEP: number;
  YSEP: number;
  PD: Pair;
  RF: number;
  CF: number;
  FPHI: Pair;
  FTHE: Pair;
  FPSI: Pair;
  DBF: number;

  // Defect and surfaces.
  LDTY: number;
  DZ: number;
  DA: number;
  DB: number;
  A: number;
  B: number;
  DRR: number;
  CPI: number;
  CSI: number;
  DBI: number;
  ETHA: number;
  PHI: number;
  LDC: number;
  DC: number;
  DAC: number;
  PS: number;
  ET: number;
  BZ: number;
  EPSI: number;
  LZ: number;

  // Calibration, accuracy, defect position.
  LCTY: number;
  CA: number;
  CZ: number;
  IA: number;
  XDEF: number;
  YDEF: number;

  // Weld.
  WELD: string;
  B1: number;
  B2: number;
  B3: number;
  T1: number;
  T2: number;
  CALB2A: number;
  CALB2D: number;
  CALB2Z: number;
  LQ: number;
  T0: number;
  NN: number;
  CC: number;
  D0: number;
  RA: number;
  TMP: number;
  KK: number;
  Q: number;
  AA: number;
  K0: number;
  HMT0: number;
  HMT1: number;
  HMX1: number;
  HMX2: number;
  HMY1: number;
  HMY2: number;
  HMD0: number;
  HMD1: number;

  // Dead elements: fixed, no leaf feeds them and no line of the file depends on them.
  DET: boolean;
  DER: boolean;
  DEIXYT: number[];
  DEIXYR: number[];
  NDE: Pair;
}

/** The three weld names that `WELD` can hold. */
export const WELD_NONE = 'No Weld Specified';
export const WELD_REGULAR = 'Welding_Parameters';
export const WELD_CONTROL_VOLUME = 'Hard_Measurement';

/** The fields that hold one number. */
export const NUMBER_FIELDS = [
  'LS',
  'LP',
  'XS',
  'XE',
  'XI',
  'YS',
  'YE',
  'YI',
  'CP',
  'CS',
  'DBA',
  'NFR',
  'FREQ',
  'BANDW',
  'F1',
  'F2',
  'F3',
  'F4',
  'AF',
  'BF',
  'LTTY',
  'TS',
  'TE',
  'TI',
  'XD',
  'YD',
  'ZD',
  'XSEP',
  'YSEP',
  'RF',
  'CF',
  'DBF',
  'LDTY',
  'DZ',
  'DA',
  'DB',
  'A',
  'B',
  'DRR',
  'CPI',
  'CSI',
  'DBI',
  'ETHA',
  'PHI',
  'LDC',
  'DC',
  'DAC',
  'PS',
  'ET',
  'BZ',
  'EPSI',
  'LZ',
  'LCTY',
  'CA',
  'CZ',
  'IA',
  'XDEF',
  'YDEF',
  'B1',
  'B2',
  'B3',
  'T1',
  'T2',
  'CALB2A',
  'CALB2D',
  'CALB2Z',
  'LQ',
  'T0',
  'NN',
  'CC',
  'D0',
  'RA',
  'TMP',
  'KK',
  'Q',
  'AA',
  'K0',
  'HMT0',
  'HMT1',
  'HMX1',
  'HMX2',
  'HMY1',
  'HMY2',
  'HMD0',
  'HMD1'
] as const satisfies ReadonlyArray<keyof EngineVariables>;

/** The per-probe fields. */
export const PAIR_FIELDS = [
  'IMODE',
  'ISHA',
  'INSTY',
  'COUP',
  'PGA',
  'PSI',
  'PA',
  'PB',
  'NAWX',
  'NAWY',
  'GAPX',
  'GAPY',
  'RHOW',
  'CPW',
  'CSW',
  'PCW',
  'GW',
  'FOC',
  'PD',
  'FPHI',
  'FTHE',
  'FPSI',
  'NDE'
] as const satisfies ReadonlyArray<keyof EngineVariables>;

// Every number and pair field is listed above (the check fails to compile otherwise).
type Listed = (typeof NUMBER_FIELDS)[number] | (typeof PAIR_FIELDS)[number];
type NumericField = {
  [F in keyof EngineVariables]: EngineVariables[F] extends number | Pair ? F : never;
}[keyof EngineVariables];
const everyFieldListed: Exclude<NumericField, Listed> extends never ? true : false = true;
void everyFieldListed;
