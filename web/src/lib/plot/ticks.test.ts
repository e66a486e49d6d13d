import { describe, expect, it } from 'vitest';
import { decimalsFor, labelCapacity, positionLabels, sampleLabels } from './ticks';
import { fixed } from './units';

const range = (start: number, end: number, step: number) =>
  Array.from({ length: Math.round((end - start) / step) + 1 }, (_, i) =>
    Number((start + i * step).toFixed(6))
  );

describe('position labels of a scan axis', () => {
  it.each([
    ['101 positions from -50, room for 11', range(-50, 50, 1), 11, range(-50, 50, 10)],
    ['101 positions from -50, room for 30', range(-50, 50, 1), 30, range(-50, 50, 5)],
    ['101 positions from 0, room for 11', range(0, 100, 1), 11, range(0, 100, 10)],
    ['101 positions from 0, room for 6', range(0, 100, 1), 6, range(0, 100, 20)],
    ['an axis running downward', range(60, 0, -2), 8, range(0, 60, 10)],
    ['few positions, room for all', range(-10, 10, 2), 100, range(-10, 10, 2)],
    ['positions by 2 from 1: no 0 to show', range(1, 99, 2), 11, [1, 11, 21, 31, 41, 51, 61, 71, 81, 91]],
    ['positions by 0.5 mm', range(-5, 5, 0.5), 5, [-4, -2, 0, 2, 4]]
  ])('%s', (_, values, capacity, shown) => {
    const shows = positionLabels(values, capacity);
    expect(values.filter(shows).sort((a, b) => a - b)).toEqual(shown);
    expect(values.filter(shows).length).toBeLessThanOrEqual(capacity);
  });

  it('shows a single position', () => {
    expect(positionLabels([7], 3)(7)).toBe(true);
  });
});

describe('decimals of labels a step apart', () => {
  it.each([
    [1, 1],
    [0.5, 1],
    [0.1, 1],
    [0.05, 2],
    [0.025, 2],
    [0.01, 2],
    [0.004, 3],
    [-0.05, 2],
    [0, 1]
  ])('step %d needs %d', (step, decimals) => {
    expect(decimalsFor(step)).toBe(decimals);
  });
});

describe('labels of a sample axis', () => {
  it.each([
    // 500 samples of 0.025 µs with room for 25 labels: every 0.5 µs, one decimal
    [0.025, 500, 25, 20, 1],
    // zoomed to 40 of them: every 0.05 µs, two decimals
    [0.025, 40, 25, 2, 2],
    // zoomed to 10: every sample
    [0.025, 10, 25, 1, 2],
    // a spacing no round step is a multiple of: the fewest samples that keep the room
    [0.0133, 500, 25, 20, 1],
    // no spacing known (nothing loaded)
    [NaN, 40, 25, 2, 1]
  ])(
    'spacing %d, %d in view, room for %d: every %d, %d decimals',
    (delta, visible, capacity, every, decimals) => {
      expect(sampleLabels(delta, visible, capacity)).toEqual({ every, decimals });
    }
  );

  it.each([
    ['start 11.5 µs, by 0.0125 µs', 11.5, 0.0125],
    ['start 0, by 0.02 mm', 0, 0.02],
    ['start 100.3 mm, by 0.037 mm', 100.3, 0.037]
  ])('no two neighbouring labels read the same when zoomed in, %s', (_, start, delta) => {
    for (const visible of [8, 20, 40, 80, 300]) {
      const { every, decimals } = sampleLabels(delta, visible, 12);
      const texts = [];
      for (let k = 0; k < visible; k += every) texts.push(fixed(start + k * delta, decimals));
      expect(texts.length).toBeLessThanOrEqual(12);
      for (let i = 1; i < texts.length; i++) expect(texts[i]).not.toBe(texts[i - 1]);
    }
  });
});

describe('room for labels', () => {
  it.each([
    [600, 24, 25],
    [23, 24, 1],
    [0, 24, 1]
  ])('%d px for labels of %d px: %d', (pixels, label, count) => {
    expect(labelCapacity(pixels, label)).toBe(count);
  });
});
