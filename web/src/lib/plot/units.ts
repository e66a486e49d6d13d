// Conversions shared by the plots: sample indices to times and distances, rectification,
// decibels, amplitude normalisation, the cursor's start position and the number texts.

import type { Float, ResultsMetadata } from '$lib/host/commands';

/** Any part of a record may be missing, at any depth. */
type Partly<T> = T extends object ? { [K in keyof T]?: Partly<T[K]> } : T;

/**
 * A loaded result's metadata as the conversions read it: the native record, every part of which
 * may be missing (nothing is loaded yet, or a caller passes only what a conversion reads). No
 * plot reads the defect, whose shape before the first load is not a reply's.
 */
export type PlotMetadata = Partly<Omit<ResultsMetadata, 'defect'>>;

/** A number of a reply; null where the native side had no finite value. */
export type Num = Float;

export type Rectification = 'Unrectified' | 'Fullwave' | 'HalfwavePos' | 'HalfwaveNeg';
export type AmplitudeUnit = 'dB' | 'Percentage';
export type SampleUnit = 'Time' | 'Distance';
export type PathLength = 'Half' | 'Full';
export type Wave = 'Shear' | 'Longitudinal';
export type SoundPath = 'Soundpath' | 'True';

/** The unit toolbar's values of one plot. */
export interface Units {
  u1: AmplitudeUnit;
  u2: SampleUnit;
  length: PathLength;
  wave: Wave;
  path: SoundPath;
}

export const SIGNAL_UNITS: Readonly<Units> = {
  u1: 'Percentage',
  u2: 'Distance',
  length: 'Half',
  wave: 'Shear',
  path: 'Soundpath'
};
export const VIEW_UNITS: Readonly<Units> = {
  u1: 'Percentage',
  u2: 'Time',
  length: 'Half',
  wave: 'Shear',
  path: 'Soundpath'
};

/**
 * The decimal text with exactly `decimals` digits after the point, rounded half away from zero
 * on the number's exact binary value (0.125 gives 0.13, while 1.005, just below, gives 1.00).
 * A number that is not finite is written as the page writes it ("-Infinity", "NaN").
 */
export function fixed(value: number, decimals: number): string {
  if (!Number.isFinite(value)) return String(value);
  // toFixed rounds on the exact value and picks the larger magnitude on a tie.
  return value.toFixed(decimals);
}

/** The number's shortest decimal text, as the cursor keeps its members. */
export function shortestText(value: number): string {
  return String(value);
}

export function rectify(value: number, mode: string): number {
  switch (mode) {
    case 'Fullwave':
      return Math.abs(value);
    case 'HalfwavePos':
      return value >= 0 ? value : 0;
    case 'HalfwaveNeg':
      return value < 0 ? -value : 0;
    default:
      return value;
  }
}

/** Decibels of an amplitude to one decimal; 0 gives -80. */
export function toDecibel(value: number): number {
  if (value === 0) return -80;
  return Number(fixed(20 * Math.log10(Math.abs(value)), 1));
}

/** Microseconds of a sample index counted before downsampling. */
function sampleToTime(meta: PlotMetadata, index: number): number {
  return num(meta.timegate?.start) + index * num(meta.timegate?.increment);
}

/** Degrees of the probe angle: the true angle, else the beam angle, else 90. */
function probeAngle(meta: PlotMetadata): number {
  const trueAngle = meta.probe?.trueAngle;
  if (typeof trueAngle === 'number') return trueAngle;
  const wave = meta.probe?.waveProperties;
  if (wave !== null && wave !== undefined) return num(wave.angle);
  return 90;
}

/** Millimetres along the sound path (or across, for "True") of a sample index before downsampling. */
export function sampleToDistance(meta: PlotMetadata, wave: Wave, path: SoundPath, index: number): number {
  const speed = wave === 'Shear' ? num(meta.wavespeeds?.shear) : num(meta.wavespeeds?.compressional);
  const g = path === 'True' ? Math.sin(Math.abs((probeAngle(meta) * Math.PI) / 180)) : 1;
  return sampleToTime(meta, index) * speed * g;
}

/** The value shown on a sample axis for a downsampled view's sample index. */
export function sampleAxisValue(meta: PlotMetadata, index: number, factor: number, units: Units): number {
  const i = index * factor;
  const value =
    units.u2 === 'Time' ? sampleToTime(meta, i) : sampleToDistance(meta, units.wave, units.path, i);
  return units.length === 'Half' ? value / 2 : value;
}

export function sampleUnitText(units: Units): string {
  return units.u2 === 'Time' ? 'μs' : 'mm';
}

/**
 * One view's amplitudes over their largest magnitude; a calibrated result is scaled by its
 * header amplitude. An all-zero view gives NaN everywhere: there is nothing to draw. `out` may
 * be `values` itself (a view's cells are normalised in place).
 */
export function normalizeAmplitudes<Out extends { [i: number]: number } = number[]>(
  meta: PlotMetadata,
  values: ArrayLike<Num>,
  out: Out = new Array<number>(values.length) as unknown as Out
): Out {
  let m = 0;
  for (let i = 0; i < values.length; i++) {
    const a = Math.abs(values[i] ?? NaN);
    if (a > m) m = a;
  }
  const calibrated = num(meta.calibration?.diameter) !== 0 && num(meta.calibration?.depth) !== 0;
  const k = calibrated ? 10 ** (num(meta.amplitude) / 20) * 0.8 : 1;
  // A sample the native side could not write as a number (null) stays without one.
  for (let i = 0; i < values.length; i++) out[i] = m === 0 ? NaN : ((values[i] ?? NaN) / m) * k;
  return out;
}

/**
 * The cursor's start position on one scan axis: the largest multiple of |increment| not above
 * the axis midpoint. With no increment there is nothing to snap to and the midpoint is kept.
 */
export function gridCentre(start: number, end: number, increment: number): number {
  const c = start + (end - start) / 2;
  const step = Math.abs(increment);
  if (step === 0 || !Number.isFinite(step)) return c;
  const q = c / step;
  // A midpoint on the grid stays there, also when the division leaves a rounding error.
  const nearest = Math.round(q);
  return (Math.abs(q - nearest) < 1e-9 ? nearest : Math.floor(q)) * step;
}

/** The downsampling factor a load asks for, as the controls stand. */
export function factorInForce(settings: { downsampleEnabled: boolean; downsample: number }): number {
  return settings.downsampleEnabled ? settings.downsample : 1;
}

/** A missing metadata number reads as NaN, so that the conversions give no number. */
function num(value: Num | undefined): number {
  return typeof value === 'number' ? value : NaN;
}
