import { describe, expect, it } from 'vitest';
import { categoriesOf } from './chartStyle';
import { signalOptions, topChart, viewChart } from './options';
import { practiceRun } from './prepare';
import { SIGNAL_UNITS, VIEW_UNITS } from './units';

const paint = { ratio: 1, draw: () => null };

describe('the practice run drawn while the page is idle', () => {
  const run = practiceRun(5, 3, 40);

  it('has the shapes of a loaded run: grid, views and scan agree with the metadata', () => {
    expect(run.meta.coordinates).toEqual({
      x: { start: -2, end: 2, increment: 1 },
      y: { start: -1, end: 1, increment: 1 }
    });
    expect(run.top).toHaveLength(15);
    expect(categoriesOf(run.top, 0).names).toEqual(['-2', '-1', '0', '1', '2']);
    expect(categoriesOf(run.top, 1).names).toEqual(['-1', '0', '1']);
    expect(run.view).toHaveLength(5 * 40);
    expect(run.view.slice(0, 2).map(([x, k]) => [x, k])).toEqual([
      [-2, 0],
      [-2, 1]
    ]);
    expect(run.signal.map((p) => p.x)).toEqual([...Array(40).keys()]);
  });

  it('fills every cell of the heat maps with colours across the scale', () => {
    const top = topChart({ top: run.top, colorscale: ['rgb(0,0,0)', 'rgb(255,255,255)'], paint });
    const view = viewChart({
      view: run.view,
      meta: run.meta,
      factor: 1,
      units: { ...VIEW_UNITS },
      colorscale: ['rgb(0,0,0)', 'rgb(255,255,255)'],
      tooltipAbove: false,
      paint
    });
    for (const cells of [top.cells, view.cells]) {
      expect([...cells.source].every((i) => i >= 0)).toBe(true);
      const greys = new Set(Array.from({ length: cells.columns * cells.rows }, (_, i) => cells.rgba[4 * i]));
      expect(Math.min(...greys)).toBeLessThan(30);
      expect(Math.max(...greys)).toBeGreaterThan(200);
    }
    const line = signalOptions({
      signal: run.signal,
      meta: run.meta,
      rectification: 'Fullwave',
      factor: 1,
      units: { ...SIGNAL_UNITS }
    });
    expect(Math.max(...line.series[0].data.map(Number))).toBe(1);
  });
});
