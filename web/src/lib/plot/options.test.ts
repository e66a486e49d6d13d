import { describe, expect, it } from 'vitest';
import { mixColor, parseRgb, COLOR_SCALES, colorRamp } from './colors';
import {
  emptySignalLook,
  heatCursor,
  signalAnimates,
  signalAxesKey,
  signalCursor,
  signalOptions,
  signalTooltip,
  signalYAxisLabel,
  signalYAxisMin,
  signalValuesOnly,
  topChart,
  topTooltip,
  viewChart,
  viewTooltip
} from './options';
import { SIGNAL_UNITS, VIEW_UNITS, type PlotMetadata } from './units';
import type { HeatCells, HeatLayout, ImagePlacement } from './heatImage';
import { DIGIT_EM, MARGIN_TABLE } from './fixtures/margins';

const meta: PlotMetadata = {
  timegate: { start: 0, end: 20, increment: 0.01 },
  wavespeeds: { compressional: 5.9, shear: 3.2 },
  probe: { trueAngle: null, waveProperties: null },
  calibration: { diameter: 0, depth: 0 },
  amplitude: 0,
  samples: 1000
};

describe('colour of a heat-map cell', () => {
  const stops = COLOR_SCALES[0].colors.map(parseRgb);
  it.each([
    [-95, [250, 252, 254]],
    [-80, [250, 252, 254]],
    [3, [141, 12, 29]],
    [0, [141, 12, 29]],
    // the fourth of seven stops stands in the middle of the range
    [-40, [68, 160, 126]],
    // half-way between the first two stops
    [-80 + 80 / 12, [185.5, 213.5, 244]]
  ])('value %d dB on the C-scan range', (value, rgb) => {
    const mixed = mixColor(stops, value, -80, 0);
    rgb.forEach((channel, i) => expect(mixed[i]).toBeCloseTo(channel, 9));
  });

  it('reads colour texts with and without blanks, and refuses others', () => {
    expect(parseRgb('rgb(250, 252, 254)')).toEqual([250, 252, 254]);
    expect(parseRgb('rgb(0,0,3)')).toEqual([0, 0, 3]);
    expect(() => parseRgb('#fff')).toThrow();
  });

  it('hands the chart a ramp through every stop of the scale', () => {
    const ramp = colorRamp(COLOR_SCALES[2].colors);
    expect(ramp).toHaveLength(61);
    expect([ramp[0], ramp[10], ramp[30], ramp[60]]).toEqual([
      'rgb(128,0,0)',
      'rgb(255,0,0)',
      'rgb(0,255,0)',
      'rgb(128,0,128)'
    ]);
  });
});

describe('A-scan', () => {
  it.each([
    ['Fullwave', 'Percentage', 0, ['0.0', '0.5', '1.0']],
    ['Fullwave', 'dB', 0.0001, ['-80', '-6', '0']],
    ['Unrectified', 'Percentage', -1, ['-1.0', '0.5', '1.0']],
    ['Unrectified', 'dB', -1, ['0', '-6', '0']]
  ] as const)('%s in %s: axis from %d to 1', (rectification, u1, min, labels) => {
    const units = { ...SIGNAL_UNITS, u1 };
    expect(signalYAxisMin(rectification, units)).toBe(min);
    expect([min, 0.5, 1].map((v) => signalYAxisLabel(v, units))).toEqual(labels);
  });

  it('tooltips a plotted 0.456 as 46 % and 0.5 as -6 dB', () => {
    expect(signalTooltip(meta, 0, 0.456, 1, SIGNAL_UNITS)[1]).toBe('46 %');
    expect(signalTooltip(meta, 0, 0.5, 1, { ...SIGNAL_UNITS, u1: 'dB' })[1]).toBe('-6 dB');
  });

  it('labels index 100 of a time axis 0.5 µs, halved', () => {
    const units = { ...SIGNAL_UNITS, u2: 'Time' as const };
    const options = signalOptions({
      signal: points(200),
      meta,
      rectification: 'Fullwave',
      factor: 1,
      units
    });
    expect(options.xAxis.axisLabel.formatter('100', 100)).toBe('0.5');
    expect(signalTooltip(meta, 100, 0.2, 1, units)[0]).toBe('0.5 μs');
  });

  /** Digits of a label: the glyphs that take the most room. */
  const digits = (text: string) => text.replace(/[^0-9]/g, '').length;

  it('keeps the margins of the margin table while it has no sample to label', () => {
    const options = signalOptions({
      signal: [],
      meta,
      rectification: 'Fullwave',
      factor: 1,
      units: SIGNAL_UNITS
    });
    expect(options.grid).toEqual(MARGIN_TABLE.signal);
  });

  it.each([
    ['a short label', 0, 0.01, 3, '0.0'],
    ['a long label', 2000, 0.01, 3, '1000.0'],
    ['a long last label after short ones', 0, 10, 300, '1495.0']
  ])('leaves room on the right for half of the last label, %s', (_, start, increment, samples, last) => {
    const units = { ...SIGNAL_UNITS, u2: 'Time' as const };
    const options = signalOptions({
      signal: points(samples),
      meta: { ...meta, timegate: { start, end: start + 20, increment } },
      rectification: 'Fullwave',
      factor: 1,
      units
    });
    expect(options.xAxis.axisLabel.formatter('', samples - 1)).toBe(last);
    const { right, ...others } = options.grid;
    const { right: tableRight, ...tableOthers } = MARGIN_TABLE.signal;
    expect(others).toEqual(tableOthers);
    expect(right).toBeGreaterThanOrEqual(tableRight);
    expect(right).toBeGreaterThanOrEqual((digits(last) * DIGIT_EM * 12) / 2);
    // and no more than half the label would take at a whole em a character
    expect(right).toBeLessThanOrEqual((last.length * 12) / 2);
  });

  it('plots the rectified, normalised values and a cursor line only at a sample', () => {
    const signal = [
      { x: 0, y: -2 },
      { x: 1, y: 1 },
      { x: 2, y: 0 }
    ];
    const at = (rectification = 'HalfwaveNeg') =>
      signalOptions({ signal, meta, rectification, factor: 1, units: SIGNAL_UNITS });
    expect(at().series[0].data).toEqual([1, 0, 0]);
    expect(at('Unrectified').series[0].data).toEqual([-1, 0.5, 0]);
    const categories = at().xAxis.data;
    expect(signalCursor(categories, '1')).toEqual({ x: 1, y: null });
    for (const z of ['3', '-1', '1.5', '01', '']) expect(signalCursor(categories, z).x).toBeNull();
  });

  it('draws no line for a scan of zeros or an empty one', () => {
    const zeros = signalOptions({
      signal: points(3, 0),
      meta,
      rectification: 'Fullwave',
      factor: 1,
      units: SIGNAL_UNITS
    });
    expect(zeros.series[0].data).toEqual([null, null, null]);
    const empty = signalOptions({
      signal: [],
      meta,
      rectification: 'Fullwave',
      factor: 1,
      units: SIGNAL_UNITS
    });
    expect(empty.series[0].data).toEqual([]);
    expect(signalCursor(empty.xAxis.data, '0').x).toBeNull();
  });

  it('animates a redraw of the same scan, and replaces a new scan at once', () => {
    const scan = points(4);
    const reply = points(4);
    // the first draw, a change of rectification or units on the scan drawn, a new reply (even
    // one of equal values), a load's emptied scan
    const cases: [readonly unknown[] | null, readonly unknown[], boolean][] = [
      [null, scan, true],
      [scan, scan, true],
      [scan, reply, false],
      [scan, [], false]
    ];
    for (const [before, next, animates] of cases) expect(signalAnimates(before, next)).toBe(animates);
    const drawn = (animate?: boolean) =>
      signalOptions({
        signal: scan,
        meta,
        rectification: 'Fullwave',
        factor: 1,
        units: SIGNAL_UNITS,
        animate
      }).animation;
    expect([drawn(), drawn(true), drawn(false)]).toEqual([true, true, false]);
  });

  it('tells two empty scans apart exactly where their charts differ', () => {
    const looks = [
      ['Fullwave', 'Percentage'],
      ['HalfwavePos', 'Percentage'],
      ['Fullwave', 'dB'],
      ['Unrectified', 'Percentage'],
      ['Unrectified', 'dB']
    ] as const;
    // What an empty chart shows: its vertical axis' range and labels, and its plot area.
    const shown = (rectification: string, u1: 'dB' | 'Percentage') => {
      const o = signalOptions({ signal: [], meta, rectification, factor: 1, units: { ...SIGNAL_UNITS, u1 } });
      const ticks = [-1, -0.5, 0, 0.0001, 0.5, 1].map((v) => o.yAxis.axisLabel.formatter(v));
      return JSON.stringify([o.yAxis.min, o.yAxis.max, ticks, o.grid, o.xAxis.data]);
    };
    for (const [r1, u1] of looks)
      for (const [r2, u2] of looks) {
        const same =
          emptySignalLook([], r1, { ...SIGNAL_UNITS, u1 }) ===
          emptySignalLook([], r2, { ...SIGNAL_UNITS, u1: u2 });
        expect(same, `${r1} ${u1} against ${r2} ${u2}`).toBe(shown(r1, u1) === shown(r2, u2));
      }
    // Other units and another metadata leave an empty chart as it is.
    expect(emptySignalLook([], 'Fullwave', { ...SIGNAL_UNITS, u2: 'Time', length: 'Full' })).toBe(
      emptySignalLook([], 'Fullwave', SIGNAL_UNITS)
    );
    expect(emptySignalLook(points(1), 'Fullwave', SIGNAL_UNITS)).toBeNull();
  });
});

describe('C-scan', () => {
  const top = [
    [-2, -1, -95],
    [0, -1, 3],
    [-2, 1, -6],
    [0, 1, -12.5]
  ];
  const paint = fakePaint();

  it('takes the positions in order of first occurrence and clamps colours to -80..0 dB', () => {
    const chart = topChart({ top, colorscale: COLOR_SCALES[0].colors, paint });
    const options = chart.options;
    expect(options.xAxis.data).toEqual(['-2', '0']);
    expect(options.yAxis.data).toEqual(['-1', '1']);
    expect(rows(chart.cells)).toEqual([
      [0, 0, -80],
      [1, 0, 0],
      [0, 1, -6],
      [1, 1, -12.5]
    ]);
    // -95 dB takes the first colour of the scale, +3 dB the last
    expect(rgbaAt(chart.cells, 0, 0)).toEqual([250, 252, 254, 255]);
    expect(rgbaAt(chart.cells, 1, 0)).toEqual([141, 12, 29, 255]);
    expect(heatCursor(chart.axes, '0', '1')).toEqual({ x: 1, y: 1 });
    // The chart shows no tooltip of its own: the plot shows the one of the cell under the mouse.
    expect(options.tooltip).toMatchObject({ trigger: 'item', triggerOn: 'none' });
    expect(options.series[0]).toMatchObject({ type: 'custom', silent: true, data: [[0, 0]] });
  });

  it('draws no cursor line on an axis the cursor does not name', () => {
    const chart = topChart({ top, colorscale: COLOR_SCALES[0].colors, paint });
    expect(heatCursor(chart.axes, '30', '-1')).toEqual({ x: null, y: 0 });
    // "-0" and "0.0" are texts no position is written as
    expect(heatCursor(chart.axes, '-0', '1.0')).toEqual({ x: null, y: null });
    const empty = topChart({ top: [], colorscale: COLOR_SCALES[0].colors, paint });
    expect(rows(empty.cells)).toEqual([]);
    expect(empty.options.series[0].data).toEqual([]);
    expect(heatCursor(empty.axes, '0', '0')).toEqual({ x: null, y: null });
  });

  it('finds the triple and tooltip of a cell, and none where a cell has no value', () => {
    const chart = topChart({
      top: [
        [-2, -1, null],
        [0, -1, -3],
        [-2, 1, -6]
      ],
      colorscale: COLOR_SCALES[0].colors,
      paint
    });
    expect(rows(chart.cells)).toEqual([
      [1, 0, -3],
      [0, 1, -6]
    ]);
    expect(chart.cell(0, 1)).toEqual([-2, 1, -6]);
    expect(chart.tooltip(1, 0)).toBe('0.0 mm<br/>-1.0 mm<br/>-3.00 dB');
    for (const [column, row] of [
      [0, 0],
      [1, 1],
      [2, 0],
      [-1, 0],
      [0.5, 0]
    ]) {
      expect(chart.cell(column, row)).toBeNull();
      expect(chart.tooltip(column, row)).toBeNull();
    }
    // No value, no colour: the grid's background shows through.
    expect(rgbaAt(chart.cells, 0, 0)[3]).toBe(0);
  });

  it('tooltips positions with one decimal and the value with two', () => {
    expect(topTooltip(-2, 1, -6.125)).toEqual(['-2.0 mm', '1.0 mm', '-6.13 dB']);
  });

  it('places its image over the axes at every render, rows upwards', () => {
    const recorded = fakePaint();
    const chart = topChart({ top, colorscale: COLOR_SCALES[0].colors, paint: recorded });
    // Two columns 100 px apart, two rows upwards 50 px apart, in a plot area of 200 x 100.
    const grid = { x: 25, y: 0, width: 200, height: 100 };
    const api = {
      coord: ([c, r]: number[]) => [75 + 100 * c, 75 - 50 * r],
      size: () => [100, 50]
    };
    const element = chart.options.series[0].renderItem({ coordSys: grid }, api);
    expect(recorded.calls).toHaveLength(1);
    const [cells, layout, placement] = recorded.calls[0];
    expect(cells).toBe(chart.cells);
    expect(layout).toMatchObject({ columns: 2, rows: 2, first: [75, 75], step: [100, -50], grid });
    expect(placement).toEqual({
      target: grid,
      source: { x: 0, y: 0, width: 2, height: 2 },
      flipX: false,
      flipY: true
    });
    expect(element).toMatchObject({ type: 'image', silent: true, style: { ...grid, image: recorded.image } });
  });
});

describe('B- and D-scans', () => {
  const view = [
    [-1, 0, 0.5],
    [-1, 1, -2],
    [3, 0, 0],
    [3, 1, 1]
  ];
  const input = {
    view,
    meta,
    factor: 1,
    units: VIEW_UNITS,
    colorscale: COLOR_SCALES[0].colors,
    tooltipAbove: false,
    paint: fakePaint()
  };

  it('colours by magnitude over the view, the largest at 1 and zero at 0', () => {
    const chart = viewChart(input);
    const options = chart.options;
    expect(rows(chart.cells)).toEqual([
      [0, 0, 0.25],
      [0, 1, 1],
      [1, 0, 0],
      [1, 1, 0.5]
    ]);
    expect(rgbaAt(chart.cells, 0, 1)).toEqual([141, 12, 29, 255]);
    expect(rgbaAt(chart.cells, 1, 0)).toEqual([250, 252, 254, 255]);
    expect(options.yAxis.inverse).toBe(true);
    expect(heatCursor(chart.axes, '3', '1')).toEqual({ x: 1, y: 1 });
    expect(chart.tooltipAbove).toBe(false);
    expect(viewChart({ ...input, tooltipAbove: true }).tooltipAbove).toBe(true);
  });

  it('tooltips the unclamped value of a cell and finds its triple, none where a cell has no value', () => {
    const calibrated = { ...meta, calibration: { diameter: 3, depth: 20 }, amplitude: 6 };
    const chart = viewChart({
      ...input,
      meta: calibrated,
      view: [
        [-1, 0, null],
        [-1, 1, 1],
        [3, 0, 0.5]
      ]
    });
    // 10^(6/20) x 0.8 = 1.595: the colour stops at 1, the tooltip tells the value
    const [first, second] = rows(chart.cells);
    expect(first).toEqual([0, 1, 1]);
    expect(second.slice(0, 2)).toEqual([1, 0]);
    expect(second[2]).toBeCloseTo(0.5 * 10 ** (6 / 20) * 0.8, 12);
    expect(chart.cell(0, 1)).toEqual([-1, 1, 1]);
    expect(chart.cell(1, 0)).toEqual([3, 0, 0.5]);
    expect(chart.cell(0, 0)).toBeNull();
    expect(chart.tooltip(0, 1)).toBe('-1.00 mm<br/>0.01 μs<br/>159.62 %');
    expect(chart.tooltip(0, 0)).toBeNull();
  });

  it('draws no cells for a view of zeros', () => {
    const chart = viewChart({
      ...input,
      view: [
        [0, 0, 0],
        [0, 1, 0]
      ]
    });
    expect(rows(chart.cells)).toEqual([]);
    expect(Array.from(chart.cells.rgba).every((c) => c === 0)).toBe(true);
  });

  it('labels sample k by its longitudinal distance, and reads downsampled indices by the factor', () => {
    const m = { ...meta, timegate: { start: 1, end: 9, increment: 0.1 } };
    const units = {
      ...VIEW_UNITS,
      u2: 'Distance' as const,
      wave: 'Longitudinal' as const,
      length: 'Full' as const
    };
    const label = viewChart({ ...input, meta: m, units }).options.yAxis.axisLabel.formatter;
    expect(label('7')).toBe(((1 + 7 * 0.1) * 5.9).toFixed(1));
    const time = viewChart({ ...input, meta: m, factor: 10, units: { ...VIEW_UNITS, length: 'Full' } })
      .options.yAxis.axisLabel.formatter;
    expect(time('50')).toBe((1 + 500 * 0.1).toFixed(1));
  });

  it('switches only the tooltip between per cent and decibels', () => {
    const dB = { ...VIEW_UNITS, u1: 'dB' as const };
    expect(viewChart({ ...input, units: dB }).cells.rgba).toEqual(viewChart(input).cells.rgba);
    expect(viewChart({ ...input, units: dB }).tooltip(1, 1)).toBe('3.00 mm<br/>0.01 μs<br/>-6.02 dB');
    expect(viewTooltip(meta, 3, 50, 0.5, 1, VIEW_UNITS)).toEqual(['3.00 mm', '0.25 μs', '50.00 %']);
    expect(viewTooltip(meta, 3, 50, 0.5, 1, dB)[2]).toBe('-6.02 dB');
    expect(viewTooltip(meta, 3, 50, 0, 1, dB)[2]).toBe('-Infinity dB');
  });

  it('draws nothing where none of its image shows', () => {
    const recorded = fakePaint();
    const chart = viewChart({ ...input, paint: recorded });
    // Zoomed and panned so far that both columns lie left of the plot area.
    const api = { coord: ([c, r]: number[]) => [-500 + 10 * c, 5 + 10 * r], size: () => [10, 10] };
    expect(
      chart.options.series[0].renderItem({ coordSys: { x: 40, y: 0, width: 100, height: 100 } }, api)
    ).toBeNull();
    // The layout is still handed over, so that the mouse finds no cell where none is drawn.
    expect(recorded.calls[0][2]).toBeNull();
    expect(recorded.calls[0][1].first).toEqual([-500, 5]);
  });
});

/** A painter that records what the series asks it to paint. */
function fakePaint() {
  const image = { painted: true };
  const calls: [HeatCells, HeatLayout, ImagePlacement | null][] = [];
  return {
    ratio: 1,
    image,
    calls,
    draw(cells: HeatCells, layout: HeatLayout, placement: ImagePlacement | null) {
      calls.push([cells, layout, placement]);
      return placement ? image : null;
    }
  };
}

/** The cells that have a value, in list order, as column, row and colour value. */
function rows(cells: HeatCells): number[][] {
  const out: [number, number[]][] = [];
  cells.source.forEach((i, at) => {
    if (i >= 0) out.push([i, [at % cells.columns, Math.floor(at / cells.columns), cells.value[at]]]);
  });
  return out.sort((a, b) => a[0] - b[0]).map(([, r]) => r);
}

function rgbaAt(cells: HeatCells, column: number, row: number): number[] {
  const at = 4 * (row * cells.columns + column);
  return Array.from(cells.rgba.subarray(at, at + 4));
}

function points(n: number, value = 1) {
  return Array.from({ length: n }, (_, i) => ({ x: i, y: value * (i % 2 ? -1 : 1) }));
}

describe('redraws that keep the axes', () => {
  // What a chart shows of its axes: everything but the series, each label function asked for
  // every category it may be asked for.
  function axesShown(options: Record<string, unknown>, categories: number): string {
    return JSON.stringify(
      Object.fromEntries(Object.entries(options).filter(([k]) => k !== 'series' && k !== 'animation')),
      (_, v: unknown) =>
        typeof v === 'function'
          ? Array.from({ length: categories }, (_, i) =>
              String((v as (a: unknown, b: number) => unknown)(String(i), i))
            )
          : v
    );
  }
  const view = (amplitude: number, positions = [-1, 0, 1]) =>
    positions.flatMap((x) => [0, 1, 2, 3].map((k) => [x, k, amplitude * (k + 1)]));
  const base = {
    view: view(1),
    meta,
    factor: 1,
    units: VIEW_UNITS,
    colorscale: COLOR_SCALES[0].colors,
    tooltipAbove: false,
    paint: fakePaint(),
    size: { width: 400, height: 300 }
  };

  it('names the same axes of a side or end view exactly when they are the same', () => {
    const variants = [
      base,
      // another row's amplitudes and another colour scale: only the cells change
      { ...base, view: view(-3) },
      { ...base, colorscale: COLOR_SCALES[2].colors },
      { ...base, view: view(1, [-2, 0, 2]) },
      { ...base, factor: 10 },
      { ...base, units: { ...VIEW_UNITS, u2: 'Distance' as const } },
      { ...base, meta: { ...meta, timegate: { start: 5, end: 25, increment: 0.01 } } },
      { ...base, size: { width: 400, height: 120 } },
      { ...base, zoom: { y: [1, 2] as const } }
    ];
    const charts = variants.map((v) => viewChart(v));
    expect(charts[1].axesKey).toBe(charts[0].axesKey);
    expect(charts[2].axesKey).toBe(charts[0].axesKey);
    for (const a of charts)
      for (const b of charts)
        if (a.axesKey === b.axesKey) expect(axesShown(a.options, 4)).toBe(axesShown(b.options, 4));
    // Each of the others lays its axes out otherwise, and says so.
    expect(new Set(charts.slice(2).map((c) => c.axesKey)).size).toBe(charts.length - 2);
    // In place, the chart is handed the new cells and nothing of its axes.
    expect(Object.keys(charts[1].cellsOnly)).toEqual(['series']);
    expect(charts[1].cellsOnly.series).toBe(charts[1].options.series);
  });

  it('names the same axes of a C-scan exactly when its positions and size are the same', () => {
    const top = (value: number, xs = [-2, 0, 2]) => xs.flatMap((x) => [0, 1].map((y) => [x, y, value - y]));
    const paint = fakePaint();
    const charts = [
      topChart({
        top: top(-10),
        colorscale: COLOR_SCALES[0].colors,
        paint,
        size: { width: 300, height: 200 }
      }),
      topChart({
        top: top(-70),
        colorscale: COLOR_SCALES[1].colors,
        paint,
        size: { width: 300, height: 200 }
      }),
      topChart({
        top: top(-10, [-2, 0]),
        colorscale: COLOR_SCALES[0].colors,
        paint,
        size: { width: 300, height: 200 }
      }),
      topChart({ top: top(-10), colorscale: COLOR_SCALES[0].colors, paint, size: { width: 300, height: 90 } })
    ];
    expect(charts.map((c) => c.axesKey === charts[0].axesKey)).toEqual([true, true, false, false]);
    expect(axesShown(charts[1].options, 3)).toBe(axesShown(charts[0].options, 3));
  });

  it('names the same A-scan axes exactly when only its values change', () => {
    const input = { signal: points(5), meta, rectification: 'Fullwave', factor: 1, units: SIGNAL_UNITS };
    const variants = [
      input,
      { ...input, signal: points(5, 0.3) },
      { ...input, signal: points(6) },
      { ...input, rectification: 'Unrectified' },
      { ...input, units: { ...SIGNAL_UNITS, u1: 'dB' as const } },
      { ...input, factor: 4 },
      { ...input, meta: { ...meta, wavespeeds: { compressional: 5.9, shear: 3.1 } } }
    ];
    const keys = variants.map((v) => signalAxesKey(v));
    expect(keys[1]).toBe(keys[0]);
    expect(new Set(keys.slice(1)).size).toBe(keys.length - 1);
    const a = signalOptions(variants[0]);
    const b = signalOptions({ ...variants[1], animate: false });
    expect(axesShown(a, 6)).toBe(axesShown(b, 6));
    expect(signalValuesOnly(b)).toEqual({ animation: false, series: b.series });
  });
});

describe('axis labels of the heat maps', () => {
  const DIGIT = DIGIT_EM * 12;
  // One column of samples 0.1 µs apart; at 3.2 mm/µs, halved, sample k lies 0.16 k mm deep.
  const column = (samples: number) => Array.from({ length: samples }, (_, k) => [0, k, 1]);
  const deep = { ...meta, timegate: { start: 0, end: 100, increment: 0.1 } };
  const distance = { ...VIEW_UNITS, u2: 'Distance' as const };
  const base = {
    meta: deep,
    factor: 1,
    units: distance,
    colorscale: COLOR_SCALES[0].colors,
    tooltipAbove: false,
    paint: fakePaint()
  };
  const shownLabels = (options: ReturnType<typeof viewChart>['options']) =>
    options.yAxis.data
      .filter((_, i) => options.yAxis.axisLabel.interval(i))
      .map((k) => options.yAxis.axisLabel.formatter(k));

  it.each([
    ['1200 × 800', { width: 560, height: 360 }],
    ['960 × 640', { width: 440, height: 270 }]
  ])('gives every depth label past 100 mm room on the left, at %s', (_, size) => {
    const options = viewChart({ ...base, view: column(701), size }).options;
    const labels = shownLabels(options);
    expect(labels.at(-1)).toMatch(/^1\d\d\.\d$/);
    const widest = Math.max(...labels.map((t) => t.replace(/[.-]/g, '').length));
    expect(options.grid.left - options.yAxis.axisLabel.margin).toBeGreaterThanOrEqual(widest * DIGIT);
    // as many labels as stand apart on the axis, none read twice
    expect(labels.length).toBeLessThanOrEqual(size.height / 14);
    expect(new Set(labels).size).toBe(labels.length);
  });

  it('keeps the margins of the margin table while depths stay below 100 mm', () => {
    const options = viewChart({ ...base, view: column(500), size: { width: 560, height: 360 } }).options;
    expect(shownLabels(options).at(-1)).toMatch(/^\d\d\.\d$/);
    expect(options.grid).toEqual(MARGIN_TABLE.view);
  });

  const topOf = (positions: number[]) =>
    topChart({
      top: positions.flatMap((x) => positions.map((y) => [x, y, -10])),
      colorscale: COLOR_SCALES[0].colors,
      paint: fakePaint(),
      size: { width: 400, height: 300 }
    }).options;

  it('gives the C-scan its margins from the table but room above for half of its top label', () => {
    const options = topOf([-2, 0, 2]);
    const { top, ...others } = options.grid;
    const { top: tableTop, ...tableOthers } = MARGIN_TABLE.top;
    expect(others).toEqual(tableOthers);
    expect(top).toBeGreaterThanOrEqual(tableTop);
    expect(top).toBeGreaterThanOrEqual(options.yAxis.axisLabel.fontSize / 2);
    // half a line, not a whole one
    expect(top).toBeLessThan(options.yAxis.axisLabel.fontSize);
  });

  it('gives wide C-scan position labels room on the left', () => {
    const options = topOf([-1250, 0, 1250]);
    const { fontSize, margin } = options.yAxis.axisLabel;
    expect(options.grid.left).toBeGreaterThan(MARGIN_TABLE.top.left);
    expect(options.grid.left - margin).toBeGreaterThanOrEqual(4 * DIGIT_EM * fontSize);
    expect(options.grid.right).toBe(MARGIN_TABLE.top.right);
  });

  it('gives zoomed labels the decimals their step needs, and the room for them', () => {
    const size = { width: 560, height: 360 };
    // samples 0.01 µs apart: 0.016 mm
    const fine = { ...deep, timegate: { start: 0, end: 100, increment: 0.01 } };
    const view = column(7001);
    const zoomed = viewChart({ ...base, meta: fine, view, size, zoom: { y: [6500, 6530] } }).options;
    const inView = zoomed.yAxis.data
      .slice(6500, 6531)
      .filter((k) => zoomed.yAxis.axisLabel.interval(Number(k)))
      .map((k) => zoomed.yAxis.axisLabel.formatter(k));
    expect(inView.length).toBeGreaterThan(3);
    for (const text of inView) expect(text).toMatch(/^10\d\.\d\d$/);
    for (let i = 1; i < inView.length; i++) expect(inView[i]).not.toBe(inView[i - 1]);
    expect(zoomed.grid.left - zoomed.yAxis.axisLabel.margin).toBeGreaterThanOrEqual(5 * DIGIT);
  });

  it('labels a 101-position C-scan on round positions with 0 among them', () => {
    const positions = Array.from({ length: 101 }, (_, i) => i - 50);
    const top = positions.flatMap((x) => positions.map((y) => [x, y, -10]));
    const options = topChart({
      top,
      colorscale: COLOR_SCALES[0].colors,
      paint: fakePaint(),
      size: { width: 400, height: 300 }
    }).options;
    for (const axis of [options.xAxis, options.yAxis]) {
      const shown = axis.data.filter((name, i) => axis.axisLabel.interval(i, name)).map(Number);
      expect(shown).toContain(0);
      expect(shown.length).toBeGreaterThan(4);
      const step = shown[1] - shown[0];
      expect([5, 10, 20, 25, 50]).toContain(step);
      for (const x of shown) expect(Math.abs(x % step)).toBe(0);
    }
  });
});
