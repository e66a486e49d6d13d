import { describe, expect, it } from 'vitest';
import { mixColor, parseRgb, COLOR_SCALES, colorRamp } from './colors';
import {
  heatCursor,
  signalCursor,
  signalOptions,
  signalTooltip,
  signalYAxisLabel,
  signalYAxisMin,
  topChart,
  topTooltip,
  viewChart,
  viewTooltip
} from './options';
import { SIGNAL_UNITS, VIEW_UNITS, type PlotMetadata } from './units';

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
});

describe('C-scan', () => {
  const top = [
    [-2, -1, -95],
    [0, -1, 3],
    [-2, 1, -6],
    [0, 1, -12.5]
  ];

  it('takes the positions in order of first occurrence and clamps colours to -80..0 dB', () => {
    const chart = topChart({ top, colorscale: COLOR_SCALES[0].colors });
    const options = chart.options;
    expect(options.xAxis.data).toEqual(['-2', '0']);
    expect(options.yAxis.data).toEqual(['-1', '1']);
    expect(rows(options.series[0].data)).toEqual([
      [0, 0, -80],
      [1, 0, 0],
      [0, 1, -6],
      [1, 1, -12.5]
    ]);
    expect(options.series[0].dimensions).toHaveLength(3);
    expect(heatCursor(chart.axes, '0', '1')).toEqual({ x: 1, y: 1 });
    expect(options.visualMap).toMatchObject({ min: -80, max: 0, dimension: 2 });
  });

  it('draws no cursor line on an axis the cursor does not name', () => {
    const chart = topChart({ top, colorscale: COLOR_SCALES[0].colors });
    expect(heatCursor(chart.axes, '30', '-1')).toEqual({ x: null, y: 0 });
    // "-0" and "0.0" are texts no position is written as
    expect(heatCursor(chart.axes, '-0', '1.0')).toEqual({ x: null, y: null });
    const empty = topChart({ top: [], colorscale: COLOR_SCALES[0].colors });
    expect(rows(empty.options.series[0].data)).toEqual([]);
    expect(heatCursor(empty.axes, '0', '0')).toEqual({ x: null, y: null });
  });

  it('finds the triple and tooltip of a cell after cells without a value', () => {
    const chart = topChart({
      top: [
        [-2, -1, null],
        [0, -1, -3],
        [-2, 1, -6]
      ],
      colorscale: COLOR_SCALES[0].colors
    });
    expect(rows(chart.options.series[0].data)).toEqual([
      [1, 0, -3],
      [0, 1, -6]
    ]);
    expect(chart.cell(1)).toEqual([-2, 1, -6]);
    expect(chart.options.tooltip.formatter({ dataIndex: 0 })).toBe('0.0 mm<br/>-1.0 mm<br/>-3.00 dB');
  });

  it('tooltips positions with one decimal and the value with two', () => {
    expect(topTooltip(-2, 1, -6.125)).toEqual(['-2.0 mm', '1.0 mm', '-6.13 dB']);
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
    tooltipAbove: false
  };

  it('colours by magnitude over the view, the largest at 1 and zero at 0', () => {
    const chart = viewChart(input);
    const options = chart.options;
    expect(rows(options.series[0].data)).toEqual([
      [0, 0, 0.25],
      [0, 1, 1],
      [1, 0, 0],
      [1, 1, 0.5]
    ]);
    expect(options.visualMap).toMatchObject({ min: 0, max: 1 });
    expect(options.yAxis.inverse).toBe(true);
    expect(heatCursor(chart.axes, '3', '1')).toEqual({ x: 1, y: 1 });
  });

  it('tooltips the unclamped value of a cell and finds its triple after cells without a value', () => {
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
    expect(rows(chart.options.series[0].data).map((r) => r.slice(0, 2))).toEqual([
      [0, 1],
      [1, 0]
    ]);
    expect(chart.options.series[0].data[2]).toBe(1);
    expect(chart.cell(0)).toEqual([-1, 1, 1]);
    expect(chart.cell(1)).toEqual([3, 0, 0.5]);
    expect(chart.options.tooltip.formatter({ dataIndex: 0 })).toBe('-1.00 mm<br/>0.01 μs<br/>159.62 %');
  });

  it('draws no cells for a view of zeros', () => {
    expect(
      rows(
        viewChart({
          ...input,
          view: [
            [0, 0, 0],
            [0, 1, 0]
          ]
        }).options.series[0].data
      )
    ).toEqual([]);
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
    expect(viewChart({ ...input, units: dB }).options.series[0].data).toEqual(
      viewChart(input).options.series[0].data
    );
    expect(viewTooltip(meta, 3, 50, 0.5, 1, VIEW_UNITS)).toEqual(['3.00 mm', '0.25 μs', '50.00 %']);
    expect(viewTooltip(meta, 3, 50, 0.5, 1, dB)[2]).toBe('-6.02 dB');
    expect(viewTooltip(meta, 3, 50, 0, 1, dB)[2]).toBe('-Infinity dB');
  });
});

/** The flat cells of a heat map as rows of column, row and colour value. */
function rows(data: Float64Array): number[][] {
  return Array.from({ length: data.length / 3 }, (_, i) => Array.from(data.subarray(3 * i, 3 * i + 3)));
}

function points(n: number, value = 1) {
  return Array.from({ length: n }, (_, i) => ({ x: i, y: value * (i % 2 ? -1 : 1) }));
}
