import { describe, expect, it } from 'vitest';
import {
  factorInForce,
  fixed,
  gridCentre,
  normalizeAmplitudes,
  rectify,
  sampleAxisValue,
  sampleToDistance,
  SIGNAL_UNITS,
  toDecibel,
  VIEW_UNITS,
  type PlotMetadata,
  type Units
} from './units';

describe('rectify', () => {
  it.each([
    [-0.4, 'Fullwave', 0.4],
    [-0.4, 'HalfwavePos', 0],
    [0.4, 'HalfwavePos', 0.4],
    [-0.4, 'HalfwaveNeg', 0.4],
    [0.4, 'HalfwaveNeg', 0],
    [-0.4, 'Unrectified', -0.4],
    [-0.4, 'anything else', -0.4]
  ])('rectify(%d, %s) = %d', (value, mode, expected) => {
    expect(rectify(value, mode)).toBe(expected);
  });
});

describe('toDecibel', () => {
  it.each([
    [0, -80],
    [1, 0],
    [-1, 0],
    [0.0001, -80],
    [0.3, -10.5],
    [0.5, -6]
  ])('toDecibel(%d) = %d', (value, expected) => {
    expect(toDecibel(value)).toBe(expected);
  });
});

describe('fixed', () => {
  it.each([
    [0.125, 2, '0.13'],
    [-0.125, 2, '-0.13'],
    [1.005, 2, '1.00'], // just below 1.005 in binary
    [2.5, 0, '3'],
    [-2.5, 0, '-3'],
    [0.456, 0, '0'],
    [Number.NEGATIVE_INFINITY, 2, '-Infinity']
  ])('fixed(%d, %d) = %s', (value, decimals, expected) => {
    expect(fixed(value, decimals)).toBe(expected);
  });
});

describe('gridCentre', () => {
  it.each([
    [-30, 30, 2, 0],
    [-30, 30, 1, 0],
    [0, 60, 1, 30],
    [0, 15, 2, 6],
    [-20, -5, 2, -14],
    [0, 60, -2, 30],
    [0, 0.9, 0.3, 0.3],
    // no increment: the midpoint, not NaN
    [0, 15, 0, 7.5],
    [-10, 10, 0, 0]
  ])('gridCentre(%d, %d, %d) = %d', (start, end, increment, expected) => {
    expect(gridCentre(start, end, increment)).toBeCloseTo(expected, 12);
  });
});

const meta = (extra: PlotMetadata = {}): PlotMetadata => ({
  timegate: { start: 2, end: 100, increment: 0.5 },
  wavespeeds: { compressional: 5.9, shear: 3.2 },
  probe: { trueAngle: null, waveProperties: null },
  calibration: { diameter: 0, depth: 0 },
  amplitude: 0,
  ...extra
});

describe('sample axis', () => {
  const time: Units = { ...VIEW_UNITS, length: 'Full' };
  it('halves times too, and multiplies the index by the factor', () => {
    expect(sampleAxisValue(meta(), 10, 4, time)).toBe(22);
    expect(sampleAxisValue(meta(), 10, 4, { ...time, length: 'Half' })).toBe(11);
  });

  it('labels index 100 of a 0.01 µs gate halfway at 0.5', () => {
    const m = meta({ timegate: { start: 0, end: 10, increment: 0.01 } });
    expect(fixed(sampleAxisValue(m, 100, 1, { ...VIEW_UNITS, u2: 'Time', length: 'Half' }), 1)).toBe('0.5');
  });

  it('turns time into distance with the chosen wave speed', () => {
    const units: Units = {
      u1: 'dB',
      u2: 'Distance',
      length: 'Full',
      wave: 'Longitudinal',
      path: 'Soundpath'
    };
    expect(sampleAxisValue(meta(), 3, 1, units)).toBeCloseTo((2 + 3 * 0.5) * 5.9, 12);
    expect(sampleAxisValue(meta(), 3, 1, { ...units, wave: 'Shear' })).toBeCloseTo((2 + 3 * 0.5) * 3.2, 12);
  });

  it.each([
    ['no known angle: True equals Soundpath', meta(), 1],
    ['true angle -45', meta({ probe: { trueAngle: -45, waveProperties: { angle: 70 } } }), Math.SQRT1_2],
    [
      'beam angle when no true angle',
      meta({ probe: { trueAngle: null, waveProperties: { angle: 30 } } }),
      0.5
    ],
    ['angle 0', meta({ probe: { trueAngle: 0, waveProperties: null } }), 0]
  ])('"True" distance, %s', (_, m, g) => {
    expect(sampleToDistance(m, 'Shear', 'True', 4)).toBeCloseTo(
      sampleToDistance(m, 'Shear', 'Soundpath', 4) * g,
      12
    );
  });

  it('gives no number while the metadata is empty during a load', () => {
    expect(sampleAxisValue({}, 3, 1, SIGNAL_UNITS)).toBeNaN();
  });

  it('uses factor 1 while downsampling is off', () => {
    expect(factorInForce({ downsampleEnabled: false, downsample: 20 })).toBe(1);
    expect(factorInForce({ downsampleEnabled: true, downsample: 20 })).toBe(20);
  });
});

describe('normalizeAmplitudes', () => {
  it('divides by the largest magnitude when uncalibrated', () => {
    expect(normalizeAmplitudes(meta(), [0.5, -2, 1])).toEqual([0.25, -1, 0.5]);
    expect(normalizeAmplitudes(meta({ calibration: { diameter: 3, depth: 0 } }), [2, -4])).toEqual([0.5, -1]);
  });

  it('scales a calibrated result by its header amplitude', () => {
    const calibrated = meta({ calibration: { diameter: 3, depth: 20 } });
    expect(normalizeAmplitudes(calibrated, [1, -2])).toEqual([0.4, -0.8]);
    const loud = normalizeAmplitudes({ ...calibrated, amplitude: 6 }, [2]);
    expect(loud[0]).toBeCloseTo(10 ** 0.3 * 0.8, 12);
    expect(loud[0]).toBeGreaterThan(1);
  });

  it('gives no number for a view of zeros', () => {
    expect(normalizeAmplitudes(meta(), [0, 0])).toEqual([NaN, NaN]);
    expect(normalizeAmplitudes(meta(), [])).toEqual([]);
  });
});
