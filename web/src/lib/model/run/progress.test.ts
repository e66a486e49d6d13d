import { describe, expect, it } from 'vitest';
import { readProgress } from './progress';

describe('reading the progress file', () => {
  it.each([
    ['x 25 100\r\n', 0.25],
    ['x 25 100\r\nx 50 1', 0.25],
    [' 30 60\r\n', 0.5],
    ['x 10 100\r\nx 20 100\r\n', 0.2],
    ['x\t3e1\u00a0\u00a0 6.0e1 trailing\r\n', 0.5],
    ['x 25abc 100mm\r\n', 0.25],
    ['x -.5 1\r\n', -0.5],
    ['x 5 2\r\n', 2.5],
    ['x 1 0\r\n', Infinity],
    ['a b c\r\n', NaN],
    ['x 5\r\n', NaN],
    ['\r\n', NaN],
    ['x 25 100', null],
    ['', null],
    ['x 25 100\n', null]
  ])('%j reads as %s', (text, expected) => {
    expect(readProgress(text)).toBe(expected);
  });
});
