import { describe, expect, test } from 'vitest';
import { numberText } from './number';

describe('numberText', () => {
  test.each([
    [0, '0'],
    [-0, '0'],
    [-2, '-2'],
    [60, '60'],
    [5900, '5900'],
    [2.4, '2.4'],
    [9.5, '9.5'],
    [0.1, '0.1'],
    [-3.5, '-3.5'],
    [0.1 + 0.2, '0.30000000000000004'],
    [0.000001, '0.000001'],
    [0.0000001, '1e-7'],
    [1.5e-7, '1.5e-7'],
    [1e20, '100000000000000000000'],
    [1e21, '1e+21'],
    [1.5e21, '1.5e+21'],
    [-1e21, '-1e+21'],
    [Number.MAX_VALUE, '1.7976931348623157e+308'],
    [5e-324, '5e-324']
  ])('%s is written %s', (x, text) => {
    expect(numberText(x)).toBe(text);
    expect(Number(text)).toBe(x === 0 ? 0 : x);
  });

  test.each([NaN, Infinity, -Infinity])('%s has no text', (x) => {
    expect(() => numberText(x)).toThrow(RangeError);
  });
});
