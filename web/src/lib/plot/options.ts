// Chart options of the four plots, built afresh at every redraw from what the plot reads.
import {
  categoriesOf,
  cursorAt,
  hiddenBoxZoom,
  HEAT_EMPHASIS,
  tooltipBase,
  tooltipLines,
  type Categories,
  type CursorAt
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
        clip: true
      }
    ]
  };
}

/** The A-scan's cursor line: at sample z, when the scan has that sample. */
export function signalCursor(signal: readonly unknown[], z: string): CursorAt {
  const index = Number(z);
  const named =
    z !== '' && Number.isInteger(index) && index >= 0 && index < signal.length && String(index) === z;
  return { x: named ? index : null, y: null };
}

export interface TopInput {
  top: readonly Triple[];
  colorscale: readonly string[];
}

export function topTooltip(x: number, y: number, value: number): string[] {
  return [`${fixed(x, 1)} mm`, `${fixed(y, 1)} mm`, `${fixed(value, 2)} dB`];
}

export const TOP_RANGE = [-80, 0] as const;

/**
 * A heat map's chart options and what the plot needs besides: the category axes for the cursor
 * lines, and the triple under each drawn cell for its clicks.
 */
export interface HeatChart<O> {
  options: O;
  axes: { x: Categories; y: Categories };
  /** The triple of the list that drawn cell `index` shows. */
  cell(index: number): Triple;
}

/** Cells as the chart takes them: flat, column index, row index and colour value per cell. */
export const HEAT_DIMENSIONS = ['column', 'row', 'colour'];

function heatCells(
  list: readonly Triple[],
  values: ArrayLike<number>,
  axes: { x: Categories; y: Categories },
  low: number,
  high: number
) {
  const data = new Float64Array(list.length * 3);
  const source = new Uint32Array(list.length);
  let n = 0;
  for (let i = 0; i < list.length; i++) {
    const v = values[i];
    // A value that is not a number has no colour: no cell.
    if (typeof v !== 'number' || Number.isNaN(v)) continue;
    const t = list[i];
    data[3 * n] = axes.x.index.get(t[0] as number)!;
    data[3 * n + 1] = axes.y.index.get(t[1] as number)!;
    data[3 * n + 2] = clamp(v, low, high);
    source[n++] = i;
  }
  return { data: data.subarray(0, 3 * n), source: source.subarray(0, n) };
}

export function topChart(input: TopInput): HeatChart<ReturnType<typeof topOptionsOf>> {
  const axes = { x: categoriesOf(input.top, 0), y: categoriesOf(input.top, 1) };
  const values = input.top.map((t) => t[2] as number);
  const cells = heatCells(input.top, values, axes, TOP_RANGE[0], TOP_RANGE[1]);
  const cell = (index: number) => input.top[cells.source[index]];
  return { options: topOptionsOf(axes, cells.data, input.colorscale, cell), axes, cell };
}

function topOptionsOf(
  axes: { x: Categories; y: Categories },
  data: Float64Array,
  colorscale: readonly string[],
  cell: (index: number) => Triple
) {
  const [low, high] = TOP_RANGE;
  return {
    animation: false,
    grid: { top: 0, left: 25, right: 5, bottom: 25 },
    toolbox: hiddenBoxZoom,
    xAxis: { type: 'category', data: axes.x.names, splitArea: { show: false } },
    // Narrow margin: the position labels are set small and close to the axis.
    yAxis: {
      type: 'category',
      data: axes.y.names,
      splitArea: { show: false },
      axisLabel: { fontSize: 10, margin: 3 }
    },
    visualMap: colourMap(colorscale, low, high),
    tooltip: {
      ...tooltipBase,
      trigger: 'item',
      formatter: (p: { dataIndex: number }) => {
        const [x, y, v] = cell(p.dataIndex) as number[];
        return tooltipLines(topTooltip(x, y, v));
      }
    },
    series: [
      {
        type: 'heatmap',
        dimensions: HEAT_DIMENSIONS,
        data,
        progressive: 1000,
        progressiveThreshold: 3000,
        emphasis: HEAT_EMPHASIS
      }
    ]
  };
}

/** A heat map's cursor lines at these texts of its across and down axes. */
export function heatCursor(axes: { x: Categories; y: Categories }, x: string, y: string): CursorAt {
  return cursorAt({ value: x, categories: axes.x.byName }, { value: y, categories: axes.y.byName });
}

export interface ViewInput {
  /** [position, sample index, amplitude], position outer. */
  view: readonly Triple[];
  meta: PlotMetadata;
  factor: number;
  units: Units;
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

export function viewChart(input: ViewInput): HeatChart<ReturnType<typeof viewOptionsOf>> {
  const axes = { x: categoriesOf(input.view, 0), y: categoriesOf(input.view, 1) };
  const values = viewCells(input.view, input.meta);
  const cells = heatCells(input.view, values, axes, 0, 1);
  const cell = (index: number) => input.view[cells.source[index]];
  const tooltip = (index: number) => {
    const [p, k] = cell(index) as number[];
    return tooltipLines(
      viewTooltip(input.meta, p, k, values[cells.source[index]], input.factor, input.units)
    );
  };
  return { options: viewOptionsOf(input, axes, cells.data, tooltip), axes, cell };
}

function viewOptionsOf(
  input: ViewInput,
  axes: { x: Categories; y: Categories },
  data: Float64Array,
  tooltip: (index: number) => string
) {
  const { meta, factor, units } = input;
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
      data: axes.x.names,
      splitLine: { show: false },
      splitArea: { show: false }
    },
    yAxis: {
      type: 'category',
      inverse: true,
      data: axes.y.names,
      splitLine: { show: false },
      splitArea: { show: false },
      axisLabel: { formatter: (k: string) => fixed(sampleAxisValue(meta, Number(k), factor, units), 1) }
    },
    visualMap: colourMap(input.colorscale, 0, 1),
    tooltip: {
      ...tooltipBase,
      trigger: 'item',
      position: input.tooltipAbove ? 'top' : undefined,
      formatter: (p: { dataIndex: number }) => tooltip(p.dataIndex)
    },
    series: [
      {
        type: 'heatmap',
        dimensions: HEAT_DIMENSIONS,
        data,
        // All cells in one go: drawn in chunks, a view of 200,000 cells took several times as
        // long until its last cell was on the screen, the canvas painting only a slice of each
        // frame and rebuilding its list of cells at every chunk.
        progressive: 0,
        emphasis: HEAT_EMPHASIS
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
