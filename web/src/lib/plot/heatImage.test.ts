import { describe, expect, it } from 'vitest';
import { COLOR_SCALES, colorRamp, mixColor, parseRgb } from './colors';
import {
  cellBox,
  cellUnder,
  heatCells,
  heatLayout,
  imagePlacement,
  rampColour,
  type HeatLayout
} from './heatImage';

const scale = COLOR_SCALES[0].colors;

describe('cell colours', () => {
  const ramp = colorRamp(scale).map(parseRgb);

  it('mixes the ramp as the chart colour map does: a ramp step exactly, between steps rounded', () => {
    // t = 1/12 is ramp step 5: half-way between the first two stops of the scale, rounded.
    expect(rampColour(ramp, 1 / 12)).toEqual([186, 214, 244]);
    expect(rampColour(ramp, 0)).toEqual([250, 252, 254]);
    expect(rampColour(ramp, 1)).toEqual([141, 12, 29]);
    // Beyond the ends, the colour of the nearer end.
    expect(rampColour(ramp, -3)).toEqual([250, 252, 254]);
    expect(rampColour(ramp, 7)).toEqual([141, 12, 29]);
  });

  it('stays within one step of the exact mix of the scale everywhere', () => {
    const stops = scale.map(parseRgb);
    for (let i = 0; i <= 1000; i++) {
      const exact = mixColor(stops, i / 1000, 0, 1);
      rampColour(ramp, i / 1000).forEach((c, k) => expect(Math.abs(c - exact[k])).toBeLessThanOrEqual(1));
    }
  });

  it.each(COLOR_SCALES.map((s) => [s.key, s.colors] as const))(
    'colours every cell as rampColour mixes its value (%s scale), in any range',
    (_, colors) => {
      const ramp = colorRamp(colors).map(parseRgb);
      for (const [low, high] of [
        [0, 1],
        [-80, 0]
      ]) {
        // Beyond both ends too, and every ramp step on the way.
        const values = Array.from({ length: 1203 }, (_, i) => low + ((i - 100) / 1000) * (high - low));
        const place = values.map((_, i) => i);
        const cells = heatCells(
          values.length,
          values.length,
          1,
          place,
          new Array(values.length).fill(0),
          values,
          colors,
          low,
          high
        );
        values.forEach((v, i) => {
          const t = (Math.min(high, Math.max(low, v)) - low) / (high - low);
          expect(Array.from(cells.rgba.subarray(4 * i, 4 * i + 4))).toEqual([...rampColour(ramp, t), 255]);
        });
      }
    }
  );

  it('lays out one transparent pixel per missing cell, the later of two entries for one cell winning', () => {
    const list = [
      [0, 0, 0.5],
      [1, 0, NaN],
      [0, 1, 2],
      [0, 0, -1],
      [1, 1, null]
    ];
    const cells = heatCells(
      list.length,
      2,
      2,
      list.map((t) => t[0] as number),
      list.map((t) => t[1] as number),
      list.map((t) => t[2]),
      scale,
      0,
      1
    );
    expect(Array.from(cells.source)).toEqual([3, -1, 2, -1]);
    // Clamped into the range: -1 to 0, 2 to 1.
    expect(Array.from(cells.value)).toEqual([0, NaN, 1, NaN]);
    expect(Array.from(cells.rgba)).toEqual([
      ...[250, 252, 254, 255],
      ...[0, 0, 0, 0],
      ...[141, 12, 29, 255],
      ...[0, 0, 0, 0]
    ]);
  });
});

describe('cells on the chart', () => {
  const grid = { x: 40, y: 0, width: 100, height: 50 };
  // Four columns of 25 px rightwards, ten rows of 5 px downwards: the image fills the plot area.
  const down = heatLayout(4, 10, [52.5, 2.5], [127.5, 47.5], [25, 5], grid, true);
  // The same rows upwards, as on the C-scan.
  const up = heatLayout(4, 10, [52.5, 47.5], [127.5, 2.5], [25, 5], grid, false);

  it.each([
    ['first cell', down, 41, 1, { column: 0, row: 0 }],
    ['last cell', down, 139, 49, { column: 3, row: 9 }],
    ['a band edge belongs to the next cell', down, 65, 5, { column: 1, row: 1 }],
    ['rows upwards: the bottom row is row 0', up, 41, 49, { column: 0, row: 0 }],
    ['rows upwards: the top row is the last', up, 41, 1, { column: 0, row: 9 }],
    ['left of the plot area', down, 39, 10, null],
    ['below the plot area', down, 60, 51, null]
  ])('%s', (_, layout: HeatLayout, x: number, y: number, cell) => {
    expect(cellUnder(layout, x, y)).toEqual(cell);
  });

  it('finds no cell where the plot area shows none of them', () => {
    // Zoomed out of the view: the cells stand right of where the pointer is.
    const shifted = heatLayout(4, 10, [112.5, 2.5], [187.5, 47.5], [25, 5], grid, true);
    expect(cellUnder(shifted, 60, 10)).toBeNull();
    expect(cellUnder(shifted, 110, 10)).toEqual({ column: 0, row: 2 });
  });

  it('borders a cell by its bands around its centre, whichever way the rows run', () => {
    expect(cellBox(down, 1, 2)).toEqual({ x: 65, y: 10, width: 25, height: 5 });
    expect(cellBox(up, 1, 2)).toEqual({ x: 65, y: 35, width: 25, height: 5 });
    for (const layout of [down, up]) {
      const box = cellBox(layout, 2, 7);
      expect(cellUnder(layout, box.x + box.width / 2, box.y + box.height / 2)).toEqual({ column: 2, row: 7 });
    }
  });

  it('takes the direction of a single column or row from the axis', () => {
    const single = heatLayout(1, 1, [90, 25], [90, 25], [100, 50], grid, false);
    expect(single.step).toEqual([100, -50]);
    expect(cellUnder(single, 139, 1)).toEqual({ column: 0, row: 0 });
    expect(heatLayout(1, 1, [90, 25], [90, 25], [100, 50], grid, true).step).toEqual([100, 50]);
  });
});

describe('the image in the plot area', () => {
  const grid = { x: 40, y: 0, width: 100, height: 50 };

  it('fills the plot area with the whole image when not zoomed', () => {
    const layout = heatLayout(4, 10, [52.5, 2.5], [127.5, 47.5], [25, 5], grid, true);
    expect(imagePlacement(layout, 1)).toEqual({
      target: grid,
      source: { x: 0, y: 0, width: 4, height: 10 },
      flipX: false,
      flipY: false
    });
  });

  it('shows only the part inside the plot area when zoomed, rows flipped when they run upwards', () => {
    // Zoomed in twice: columns of 50 px, rows of 10 px upwards; columns 1 and 2 and rows 3 to 7 show.
    const layout = heatLayout(4, 10, [15, 75], [165, -15], [50, 10], grid, false);
    expect(imagePlacement(layout, 1)).toEqual({
      target: grid,
      source: { x: 1, y: 3, width: 2, height: 5 },
      flipX: false,
      flipY: true
    });
  });

  it('puts the edges of the part shown on whole device pixels', () => {
    // Bands of 12.3 px: the image's right edge, at 76.9 px, falls inside a device pixel of 0.5 px.
    const layout = heatLayout(3, 1, [46.15, 25], [70.75, 25], [12.3, 50], grid, true);
    const placed = imagePlacement(layout, 2)!;
    expect(placed.target).toEqual({ x: 40, y: 0, width: 37, height: 50 });
    expect(placed.source).toEqual({ x: 0, y: 0, width: 3, height: 1 });
  });

  it('shows nothing when the image lies outside the plot area', () => {
    const layout = heatLayout(4, 10, [152.5, 2.5], [227.5, 47.5], [25, 5], grid, true);
    expect(imagePlacement(layout, 1)).toBeNull();
    expect(imagePlacement(heatLayout(4, 10, [NaN, 2.5], [NaN, 47.5], [25, 5], grid, true), 1)).toBeNull();
  });
});
