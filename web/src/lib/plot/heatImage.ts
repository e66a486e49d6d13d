// A heat map as one image: one pixel per cell, coloured as the chart's continuous colour map
// colours a value, and the geometry that lays the image, the cell under the mouse and its border
// over the chart's category axes. Drawing the cells as one element each made every view hold
// hundreds of thousands of graphic objects and leave as many behind at every redraw.
import { colorRamp, parseRgb, type Rgb } from './colors';

/** The cells of one heat map: colours, values and the list entry behind each cell. */
export interface HeatCells {
  columns: number;
  rows: number;
  /** RGBA per cell, row by row from row 0, column 0 first; a cell without a value is transparent. */
  rgba: Uint8ClampedArray<ArrayBuffer>;
  /** The colour value of each cell (clamped into the range), NaN where there is no cell. */
  value: Float64Array;
  /** Index into the list of the triple each cell shows, -1 where there is no cell. */
  source: Int32Array;
}

/**
 * Lays the cells out: `column` and `row` give each list entry's category indices, `values` its
 * colour value (a value that is not a number has no cell); values are clamped into [low, high]
 * and coloured through the ramp of the scale. A later entry for the same cell takes its place.
 */
export function heatCells(
  count: number,
  columns: number,
  rows: number,
  column: ArrayLike<number>,
  row: ArrayLike<number>,
  values: ArrayLike<number | null | undefined>,
  scale: readonly string[],
  low: number,
  high: number
): HeatCells {
  const rgba = new Uint8ClampedArray(columns * rows * 4);
  const value = new Float64Array(columns * rows).fill(NaN);
  const source = new Int32Array(columns * rows).fill(-1);
  const ramp = colorRamp(scale).map(parseRgb);
  for (let i = 0; i < count; i++) {
    const v = values[i];
    if (typeof v !== 'number' || Number.isNaN(v)) continue;
    const at = row[i] * columns + column[i];
    const clamped = Math.min(high, Math.max(low, v));
    value[at] = clamped;
    source[at] = i;
    rampColour(ramp, (clamped - low) / (high - low), rgba, 4 * at);
    rgba[4 * at + 3] = 255;
  }
  return { columns, rows, rgba, value, source };
}

/**
 * The colour of t in [0, 1] along the ramp, as the chart's continuous colour map mixes it: the
 * two neighbouring ramp colours mixed linearly, each channel rounded, into `out` from `at` on
 * (an image's pixels, written in place).
 */
export function rampColour<Out extends { [channel: number]: number } = number[]>(
  ramp: readonly Rgb[],
  t: number,
  out: Out = [0, 0, 0] as unknown as Out,
  at = 0
): Out {
  const position = Math.min(1, Math.max(0, t)) * (ramp.length - 1);
  const left = ramp[Math.floor(position)];
  const right = ramp[Math.ceil(position)];
  const f = position - Math.floor(position);
  for (let c = 0; c < 3; c++)
    out[at + c] = Math.min(255, Math.max(0, Math.round(left[c] + (right[c] - left[c]) * f)));
  return out;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * Where the cells stand on the chart: the pixel centre of cell (0, 0), the signed pixel step from
 * one column (row) to the next, and the plot area. Rows may run upwards (a negative step).
 */
export interface HeatLayout {
  columns: number;
  rows: number;
  first: readonly [number, number];
  step: readonly [number, number];
  grid: Rect;
}

/**
 * The layout from the chart's pixels of the first and the last cell and its band sizes. With one
 * column (row) there is no second centre to tell the direction: it then runs rightwards (down
 * when `rowsDown`).
 */
export function heatLayout(
  columns: number,
  rows: number,
  first: readonly [number, number],
  last: readonly [number, number],
  band: readonly [number, number],
  grid: Rect,
  rowsDown: boolean
): HeatLayout {
  const step = (n: number, a: number, b: number, size: number, forward: boolean) =>
    n > 1 ? (b - a) / (n - 1) : forward ? size : -size;
  return {
    columns,
    rows,
    first,
    step: [step(columns, first[0], last[0], band[0], true), step(rows, first[1], last[1], band[1], rowsDown)],
    grid
  };
}

/** The cell under a pixel of the chart, or null outside the plot area or the cells. */
export function cellUnder(layout: HeatLayout, x: number, y: number): { column: number; row: number } | null {
  const { grid } = layout;
  if (!(x >= grid.x && x <= grid.x + grid.width && y >= grid.y && y <= grid.y + grid.height)) return null;
  const column = Math.floor((x - layout.first[0]) / layout.step[0] + 0.5);
  const row = Math.floor((y - layout.first[1]) / layout.step[1] + 0.5);
  if (!(column >= 0 && column < layout.columns && row >= 0 && row < layout.rows)) return null;
  return { column, row };
}

/** The pixel box of a cell: its band on either axis, around its centre. */
export function cellBox(layout: HeatLayout, column: number, row: number): Rect {
  const w = Math.abs(layout.step[0]);
  const h = Math.abs(layout.step[1]);
  return {
    x: layout.first[0] + column * layout.step[0] - w / 2,
    y: layout.first[1] + row * layout.step[1] - h / 2,
    width: w,
    height: h
  };
}

/**
 * The part of the cell image that shows in the plot area: `target`, in chart pixels and on whole
 * device pixels of this ratio, and `source`, the same part in cell units of the image (cell c
 * spans c to c + 1); `flipX` / `flipY` when the image's columns (rows) run against the screen's.
 * Null when nothing of it shows.
 */
export interface ImagePlacement {
  target: Rect;
  source: Rect;
  flipX: boolean;
  flipY: boolean;
}

export function imagePlacement(layout: HeatLayout, ratio: number): ImagePlacement | null {
  const axis = (first: number, step: number, n: number, low: number, high: number) => {
    // The image's edges on the screen, and the part of them inside the plot area.
    const a = first - step / 2;
    const b = first + (n - 0.5) * step;
    const snap = (v: number) => Math.round(v * ratio) / ratio;
    const from = snap(Math.max(Math.min(a, b), low));
    const to = snap(Math.min(Math.max(a, b), high));
    if (!(to > from) || !Number.isFinite(from) || !Number.isFinite(to)) return null;
    const unit = (p: number) => Math.min(n, Math.max(0, (p - a) / step));
    const u1 = unit(from);
    const u2 = unit(to);
    return { from, to, source: Math.min(u1, u2), size: Math.abs(u2 - u1), flip: step < 0 };
  };
  const { grid } = layout;
  const x = axis(layout.first[0], layout.step[0], layout.columns, grid.x, grid.x + grid.width);
  const y = axis(layout.first[1], layout.step[1], layout.rows, grid.y, grid.y + grid.height);
  if (!x || !y || x.size <= 0 || y.size <= 0) return null;
  return {
    target: { x: x.from, y: y.from, width: x.to - x.from, height: y.to - y.from },
    source: { x: x.source, y: y.source, width: x.size, height: y.size },
    flipX: x.flip,
    flipY: y.flip
  };
}
