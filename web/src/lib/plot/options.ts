// Chart options of the four plots, built afresh at every redraw from what the plot reads.
import {
  categoriesOf,
  cursorLines,
  hiddenBoxZoom,
  HOVER_BORDER,
  tooltipBase,
  tooltipLines
} from './chartStyle';
import { colorRamp } from './colors';
import {
  fixed,
  normalizeAmplitudes,
  rectify,
  sampleAxisValue,
  sampleUnitText,
  toDecibel,
  type PlotMetadata,
  type Units
} from './units';

type Triple = readonly (number | null)[];

export interface SignalInput {
  signal: readonly { x: number; y: number }[];
  meta: PlotMetadata;
  rectification: string;
  factor: number;
  units: Units;
  z: string;
}

/** The plotted values of the A-scan: normalised over the whole scan, then rectified. */
export function signalValues(
  signal: readonly { y: number }[],
  meta: PlotMetadata,
  rectification: string
): number[] {
  return normalizeAmplitudes(
    meta,
    signal.map((p) => p.y)
  ).map((v) => rectify(v, rectification));
}

export function signalYAxisMin(rectification: string, units: Units): number {
  if (rectification === 'Unrectified') return -1;
  return units.u1 === 'dB' ? 0.0001 : 0;
}

export function signalYAxisLabel(value: number, units: Units): string {
  return units.u1 === 'dB' ? String(toDecibel(value)) : fixed(value, 1);
}

export function signalTooltip(
  meta: PlotMetadata,
  index: number,
  value: number,
  factor: number,
  units: Units
): string[] {
  const position = `${fixed(sampleAxisValue(meta, index, factor, units), 1)} ${sampleUnitText(units)}`;
  const amplitude =
    units.u1 === 'dB' ? `${fixed(toDecibel(value), 0)} dB` : `${fixed(Number(fixed(value, 2)) * 100, 0)} %`;
  return [position, amplitude];
}

export function signalOptions(input: SignalInput) {
  const { meta, factor, units } = input;
  const values = signalValues(input.signal, meta, input.rectification);
  const categories = input.signal.map((p) => String(p.x));
  return {
    animation: true,
    grid: { top: 10, left: 40, right: 5, bottom: 25 },
    toolbox: hiddenBoxZoom,
    xAxis: {
      type: 'category',
      data: categories,
      axisTick: { alignWithLabel: true },
      axisLabel: {
        formatter: (_: string, index: number) => fixed(sampleAxisValue(meta, index, factor, units), 1)
      }
    },
    yAxis: {
      type: 'value',
      min: signalYAxisMin(input.rectification, units),
      max: 1,
      axisLabel: { formatter: (value: number) => signalYAxisLabel(value, units) }
    },
    tooltip: {
      ...tooltipBase,
      trigger: 'axis',
      axisPointer: { type: 'line', snap: true, animation: false },
      formatter: (params: { dataIndex: number; value: number }[]) => {
        const p = params[0];
        return p ? tooltipLines(signalTooltip(meta, p.dataIndex, p.value, factor, units)) : '';
      }
    },
    series: [
      {
        type: 'line',
        data: values.map((v) => (Number.isNaN(v) ? null : v)),
        showSymbol: false,
        clip: true,
        markLine: cursorLines({ value: input.z, categories: new Set(categories) }, null)
      }
    ]
  };
}

export interface TopInput {
  top: readonly Triple[];
  x: string;
  y: string;
  colorscale: readonly string[];
}

export function topTooltip(x: number, y: number, value: number): string[] {
  return [`${fixed(x, 1)} mm`, `${fixed(y, 1)} mm`, `${fixed(value, 2)} dB`];
}

export const TOP_RANGE = [-80, 0] as const;

export function topOptions(input: TopInput) {
  const xs = categoriesOf(input.top, 0);
  const ys = categoriesOf(input.top, 1);
  const [low, high] = TOP_RANGE;
  const data: number[][] = [];
  for (const [x, y, v] of input.top as readonly number[][]) {
    // A value the native side could not write as a number has no colour: no cell.
    if (typeof v !== 'number') continue;
    data.push([xs.index.get(x)!, ys.index.get(y)!, clamp(v, low, high), x, y, v]);
  }
  return {
    animation: false,
    grid: { top: 0, left: 25, right: 5, bottom: 25 },
    toolbox: hiddenBoxZoom,
    xAxis: { type: 'category', data: xs.names, splitArea: { show: false } },
    // Narrow margin: the position labels are set small and close to the axis.
    yAxis: {
      type: 'category',
      data: ys.names,
      splitArea: { show: false },
      axisLabel: { fontSize: 10, margin: 3 }
    },
    visualMap: colourMap(input.colorscale, low, high),
    tooltip: {
      ...tooltipBase,
      trigger: 'item',
      formatter: (p: { data: number[] }) => tooltipLines(topTooltip(p.data[3], p.data[4], p.data[5]))
    },
    series: [
      {
        type: 'heatmap',
        data,
        progressive: 1000,
        progressiveThreshold: 3000,
        emphasis: HOVER_BORDER,
        markLine: cursorLines({ value: input.x, categories: xs.set }, { value: input.y, categories: ys.set })
      }
    ]
  };
}

export interface ViewInput {
  /** [position, sample index, amplitude], position outer. */
  view: readonly Triple[];
  meta: PlotMetadata;
  factor: number;
  units: Units;
  /** The cursor member at the position axis (x for the side view, y for the end view) and z. */
  position: string;
  z: string;
  colorscale: readonly string[];
  /** The end view's tooltip stands above its cell. */
  tooltipAbove: boolean;
}

export function viewTooltip(
  meta: PlotMetadata,
  position: number,
  k: number,
  cell: number,
  factor: number,
  units: Units
): string[] {
  const amplitude = units.u1 === 'dB' ? `${fixed(20 * Math.log10(cell), 2)} dB` : `${fixed(cell * 100, 2)} %`;
  return [
    `${fixed(position, 2)} mm`,
    `${fixed(sampleAxisValue(meta, k, factor, units), 2)} ${sampleUnitText(units)}`,
    amplitude
  ];
}

/** Cell values of a side or end view: normalised over the view, then their magnitude. */
export function viewCells(view: readonly Triple[], meta: PlotMetadata): number[] {
  return normalizeAmplitudes(
    meta,
    view.map((t) => t[2])
  ).map((v) => rectify(v, 'Fullwave'));
}

export function viewOptions(input: ViewInput) {
  const { meta, factor, units } = input;
  const positions = categoriesOf(input.view, 0);
  const samples = categoriesOf(input.view, 1);
  const cells = viewCells(input.view, meta);
  const data: number[][] = [];
  for (let i = 0; i < input.view.length; i++) {
    const c = cells[i];
    if (Number.isNaN(c)) continue;
    const [p, k] = input.view[i] as readonly number[];
    data.push([positions.index.get(p)!, samples.index.get(k)!, clamp(c, 0, 1), p, k, c]);
  }
  return {
    animation: false,
    grid: { top: 0, left: 40, right: 5, bottom: 25 },
    toolbox: hiddenBoxZoom,
    dataZoom: [
      { type: 'inside', xAxisIndex: 0, filterMode: 'none' },
      { type: 'inside', yAxisIndex: 0, filterMode: 'none' }
    ],
    xAxis: {
      type: 'category',
      data: positions.names,
      splitLine: { show: false },
      splitArea: { show: false }
    },
    yAxis: {
      type: 'category',
      inverse: true,
      data: samples.names,
      splitLine: { show: false },
      splitArea: { show: false },
      axisLabel: { formatter: (k: string) => fixed(sampleAxisValue(meta, Number(k), factor, units), 1) }
    },
    visualMap: colourMap(input.colorscale, 0, 1),
    tooltip: {
      ...tooltipBase,
      trigger: 'item',
      position: input.tooltipAbove ? 'top' : undefined,
      formatter: (p: { data: number[] }) =>
        tooltipLines(viewTooltip(meta, p.data[3], p.data[4], p.data[5], factor, units))
    },
    series: [
      {
        type: 'heatmap',
        data,
        progressive: 20000,
        progressiveThreshold: 3000,
        emphasis: HOVER_BORDER,
        markLine: cursorLines(
          { value: input.position, categories: positions.set },
          { value: input.z, categories: samples.set }
        )
      }
    ]
  };
}

function colourMap(scale: readonly string[], low: number, high: number) {
  return {
    show: false,
    type: 'continuous',
    dimension: 2,
    seriesIndex: 0,
    min: low,
    max: high,
    calculable: false,
    inRange: { color: colorRamp(scale) }
  };
}

function clamp(v: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, v));
}
