// Chart options of the four plots, built afresh at every redraw from what the plot reads.
import {
  categorised,
  cursorAt,
  hiddenBoxZoom,
  tooltipBase,
  tooltipLines,
  type Categories,
  type CursorAt
} from './chartStyle';
import {
  heatCells,
  heatLayout,
  imagePlacement,
  type HeatCells,
  type HeatLayout,
  type ImagePlacement,
  type Rect
} from './heatImage';
import { labelCapacity, labelWidth, positionLabels, sampleLabels } from './ticks';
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
  /** Whether the line moves to its new shape as the chart animates it (by default it does). */
  animate?: boolean;
}

/** The plotted values of the A-scan: normalised over the whole scan, then rectified. */
function signalValues(signal: readonly { y: number }[], meta: PlotMetadata, rectification: string): number[] {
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

/**
 * How far an axis label of this text may reach to each side of its tick, in pixels: 0.64 em a
 * character is at least as wide as a digit of the usual sans-serif faces.
 */
export function labelHalfWidth(text: string, fontSize = 12): number {
  return Math.ceil((text.length * 0.64 * fontSize) / 2);
}

export function signalOptions(input: SignalInput) {
  const { meta, factor, units } = input;
  const values = signalValues(input.signal, meta, input.rectification);
  const categories = input.signal.map((p) => String(p.x));
  const label = (index: number) => fixed(sampleAxisValue(meta, index, factor, units), 1);
  // Room on the right for half of the last sample's label, centred on its tick at the edge.
  const right = Math.max(5, categories.length ? labelHalfWidth(label(categories.length - 1)) : 0);
  return {
    animation: input.animate ?? true,
    grid: { top: 10, left: 40, right, bottom: 25 },
    toolbox: hiddenBoxZoom,
    xAxis: {
      type: 'category',
      data: categories,
      axisTick: { alignWithLabel: true },
      axisLabel: { formatter: (_: string, index: number) => label(index) }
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

/**
 * Whether a redraw of the A-scan animates its line: a new scan (the reply for another position,
 * or the store emptied by a load) replaces the line at once, for the chart's morph of thousands of
 * samples into an unrelated scan costs more than drawing it and shows nothing; a change of the
 * rectification or the units on the same scan animates as the chart does by default.
 */
export function signalAnimates(before: readonly unknown[] | null, next: readonly unknown[]): boolean {
  return before === null || before === next;
}

/**
 * What an A-scan without samples shows: only its vertical axis, which the rectification and the
 * amplitude unit set. Null for a scan with samples. Two equal texts draw the same chart.
 */
export function emptySignalLook(
  signal: readonly unknown[],
  rectification: string,
  units: Units
): string | null {
  return signal.length > 0 ? null : `${signalYAxisMin(rectification, units)} ${units.u1}`;
}

/**
 * Names all that the A-scan's plot area, axes and tooltip are made from besides its values: a
 * redraw with the same text as the chart's last one need hand over only `signalValuesOnly`.
 */
export function signalAxesKey(input: SignalInput): string {
  return JSON.stringify([input.signal.length, input.meta, input.rectification, input.factor, input.units]);
}

/** The part of the A-scan's options that changes when only its values do. */
export function signalValuesOnly(options: ReturnType<typeof signalOptions>) {
  return { animation: options.animation, series: options.series };
}

/** The A-scan's cursor line: at sample z, when the scan has that sample. */
export function signalCursor(signal: readonly unknown[], z: string): CursorAt {
  const index = Number(z);
  const named =
    z !== '' && Number.isInteger(index) && index >= 0 && index < signal.length && String(index) === z;
  return { x: named ? index : null, y: null };
}

/**
 * Where a heat map's axes stand: the chart's size in pixels and, on each axis, the first and last
 * category index in view (all of them while not zoomed). Without it a chart of 600 × 400 is assumed.
 */
export interface AxisLayout {
  size?: { width: number; height: number };
  zoom?: { x?: readonly [number, number]; y?: readonly [number, number] };
}

const ASSUMED_SIZE = { width: 600, height: 400 };

/** The first and last category index in view of an axis with `count` categories. */
function inView(count: number, zoom: readonly [number, number] | undefined): [number, number] {
  if (!zoom) return [0, count - 1];
  const from = Math.max(0, Math.min(count - 1, Math.round(Math.min(zoom[0], zoom[1]))));
  const to = Math.max(from, Math.min(count - 1, Math.round(Math.max(zoom[0], zoom[1]))));
  return [from, to];
}

/**
 * A position axis' labels: round values, 0 among them where the axis holds it, as many as fit
 * beside each other (`across`) or above each other along the axis.
 */
function positionAxisLabels(
  names: readonly string[],
  zoom: readonly [number, number] | undefined,
  axisPixels: number,
  fontSize: number,
  across: boolean
) {
  const [from, to] = inView(names.length, zoom);
  const values = names.slice(from, to + 1).map(Number);
  const widest = Math.max(0, ...names.map((n) => labelWidth(n, fontSize)));
  // A label and a gap of its font size beside or above the next one.
  const extent = (across ? widest : fontSize) + fontSize;
  const shows = positionLabels(values, labelCapacity(axisPixels, extent));
  return (index: number, name: string) => shows(Number(name));
}

export interface TopInput extends AxisLayout {
  top: readonly Triple[];
  colorscale: readonly string[];
  paint: HeatPaint;
}

export function topTooltip(x: number, y: number, value: number): string[] {
  return [`${fixed(x, 1)} mm`, `${fixed(y, 1)} mm`, `${fixed(value, 2)} dB`];
}

const TOP_RANGE = [-80, 0] as const;

/**
 * A heat map's chart options and what the plot needs besides: the category axes for the cursor
 * lines, and the cells with the triple and tooltip behind each for the mouse.
 */
export interface HeatChart<O, A> {
  options: O & A;
  /** The plot area and axes for another size or zoom, to be merged into the options drawn. */
  relayout(layout: AxisLayout): A;
  axes: { x: Categories; y: Categories };
  cells: HeatCells;
  /** The triple of the list that the cell at this column and row shows, or null for no cell. */
  cell(column: number, row: number): Triple | null;
  /** The tooltip of the cell at this column and row, or null for no cell. */
  tooltip(column: number, row: number): string | null;
  /** The tooltip stands above its cell rather than next to the pointer. */
  tooltipAbove: boolean;
  /**
   * Names all that the plot area and axes are laid out from: a redraw with the same text as the
   * chart's last one has the same axes and need hand over only `cellsOnly`.
   */
  axesKey: string;
  /** The part of the options that changes when only the cells do. */
  cellsOnly: { series: unknown[] };
}

/**
 * Paints a heat map's cell image into the chart: told the layout at every render of the chart (so
 * that the mouse finds its cells), it gives the image of the placed part, sized to the target on
 * device pixels of `ratio`, or null to draw nothing.
 */
export interface HeatPaint {
  ratio: number;
  draw(cells: HeatCells, layout: HeatLayout, placement: ImagePlacement | null): unknown;
}

/** What a heat map's series asks of the chart at each render. */
export interface HeatRenderApi {
  coord(data: number[]): number[];
  size(data: number[]): number[];
}

/** The category axes of a triple list and the category indices of each of its entries. */
function axesOf(list: readonly Triple[]) {
  const x = categorised(list, 0);
  const y = categorised(list, 1);
  return { axes: { x: x.categories, y: y.categories }, columns: x.of, rows: y.of };
}

function cellsOf(
  list: readonly Triple[],
  values: ArrayLike<number | null>,
  placed: ReturnType<typeof axesOf>,
  colorscale: readonly string[],
  low: number,
  high: number
): HeatCells {
  const { axes, columns, rows } = placed;
  return heatCells(
    list.length,
    axes.x.names.length,
    axes.y.names.length,
    columns,
    rows,
    values,
    colorscale,
    low,
    high
  );
}

/** The list index behind the cell at a column and row, or null for no cell. */
function lookup(cells: HeatCells) {
  return (column: number, row: number): number | null => {
    if (!(Number.isInteger(column) && Number.isInteger(row))) return null;
    if (!(column >= 0 && column < cells.columns && row >= 0 && row < cells.rows)) return null;
    const i = cells.source[row * cells.columns + column];
    return i >= 0 ? i : null;
  };
}

/**
 * The one series of a heat map: its cells as one image laid over the category axes, placed anew
 * at every render, so that it follows zoom, pan and resize. It takes no mouse events: the plot
 * finds the cell under the mouse from the layout.
 */
function heatSeries(cells: HeatCells, paint: HeatPaint, rowsDown: boolean) {
  return {
    type: 'custom',
    data: cells.columns > 0 && cells.rows > 0 ? [[0, 0]] : [],
    silent: true,
    animation: false,
    renderItem: (params: { coordSys: unknown }, api: HeatRenderApi) => {
      const grid = params.coordSys as Rect;
      const first = api.coord([0, 0]);
      const last = api.coord([cells.columns - 1, cells.rows - 1]);
      const band = api.size([1, 1]);
      const layout = heatLayout(
        cells.columns,
        cells.rows,
        [first[0], first[1]],
        [last[0], last[1]],
        [band[0], band[1]],
        { x: grid.x, y: grid.y, width: grid.width, height: grid.height },
        rowsDown
      );
      const placement = imagePlacement(layout, paint.ratio);
      const image = paint.draw(cells, layout, placement);
      if (!placement || !image) return null;
      return { type: 'image', silent: true, style: { image, ...placement.target } };
    }
  };
}

/** A heat map's tooltip: shown by the plot for the cell under the mouse, never by the chart itself. */
const heatTooltip = { ...tooltipBase, trigger: 'item', triggerOn: 'none' };

/** Box zoom of a heat map: it narrows the axes only, the one image of the cells stays in. */
const heatBoxZoom = {
  ...hiddenBoxZoom,
  feature: { dataZoom: { ...hiddenBoxZoom.feature.dataZoom, filterMode: 'none' } }
};

export function topChart(
  input: TopInput
): HeatChart<ReturnType<typeof topOptionsOf>, ReturnType<typeof topAxes>> {
  const placed = axesOf(input.top);
  const axes = placed.axes;
  const values = input.top.map((t) => t[2]);
  const cells = cellsOf(input.top, values, placed, input.colorscale, TOP_RANGE[0], TOP_RANGE[1]);
  const at = lookup(cells);
  const cell = (column: number, row: number) => {
    const i = at(column, row);
    return i === null ? null : input.top[i];
  };
  const tooltip = (column: number, row: number) => {
    const t = cell(column, row);
    return t ? tooltipLines(topTooltip(t[0] as number, t[1] as number, t[2] as number)) : null;
  };
  const options = { ...topOptionsOf(heatSeries(cells, input.paint, false)), ...topAxes(axes, input) };
  return {
    options,
    axes,
    cells,
    cell,
    tooltip,
    tooltipAbove: false,
    axesKey: JSON.stringify([axes.x.names, axes.y.names, input.size ?? null, input.zoom ?? null]),
    cellsOnly: { series: options.series },
    relayout: (layout: AxisLayout) => topAxes(axes, layout)
  };
}

function topOptionsOf(series: ReturnType<typeof heatSeries>) {
  return {
    animation: false,
    toolbox: heatBoxZoom,
    tooltip: heatTooltip,
    series: [series]
  };
}

const TOP_LABEL_SIZE = 10;
const TOP_LABEL_MARGIN = 3;

/** The C-scan's plot area and axes for this size and zoom. */
export function topAxes(axes: { x: Categories; y: Categories }, layout: AxisLayout) {
  const size = layout.size ?? ASSUMED_SIZE;
  // Room on the left for the widest position label, set small and close to the axis.
  const widest = Math.max(0, ...axes.y.names.map((n) => labelWidth(n, TOP_LABEL_SIZE)));
  // Room above for half of the top row's label (set at 10 px), centred on its row at the edge.
  const grid = { top: 6, left: Math.max(25, widest + TOP_LABEL_MARGIN + 2), right: 5, bottom: 25 };
  const width = size.width - grid.left - grid.right;
  const height = size.height - grid.top - grid.bottom;
  return {
    grid,
    xAxis: {
      type: 'category',
      data: axes.x.names,
      splitArea: { show: false },
      axisLabel: { interval: positionAxisLabels(axes.x.names, layout.zoom?.x, width, 12, true) }
    },
    yAxis: {
      type: 'category',
      data: axes.y.names,
      splitArea: { show: false },
      axisLabel: {
        fontSize: TOP_LABEL_SIZE,
        margin: TOP_LABEL_MARGIN,
        interval: positionAxisLabels(axes.y.names, layout.zoom?.y, height, TOP_LABEL_SIZE, false)
      }
    }
  };
}

/** A heat map's cursor lines at these texts of its across and down axes. */
export function heatCursor(axes: { x: Categories; y: Categories }, x: string, y: string): CursorAt {
  return cursorAt({ value: x, categories: axes.x.byName }, { value: y, categories: axes.y.byName });
}

export interface ViewInput extends AxisLayout {
  /** [position, sample index, amplitude], position outer. */
  view: readonly Triple[];
  meta: PlotMetadata;
  factor: number;
  units: Units;
  colorscale: readonly string[];
  /** The front view's tooltip stands above its cell. */
  tooltipAbove: boolean;
  paint: HeatPaint;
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

/**
 * Cell values of a side or front view: normalised over the view, then their magnitude. Plain
 * loops over one typed list: a view holds hundreds of thousands of cells, and it is made again
 * at every click.
 */
function viewCells(view: readonly Triple[], meta: PlotMetadata): Float64Array {
  const values = new Float64Array(view.length);
  for (let i = 0; i < view.length; i++) values[i] = view[i][2] ?? NaN;
  normalizeAmplitudes(meta, values, values);
  for (let i = 0; i < values.length; i++) values[i] = rectify(values[i], 'Fullwave');
  return values;
}

export function viewChart(
  input: ViewInput
): HeatChart<ReturnType<typeof viewOptionsOf>, ReturnType<typeof viewAxes>> {
  const placed = axesOf(input.view);
  const axes = placed.axes;
  const values = viewCells(input.view, input.meta);
  const cells = cellsOf(input.view, values, placed, input.colorscale, 0, 1);
  const at = lookup(cells);
  const cell = (column: number, row: number) => {
    const i = at(column, row);
    return i === null ? null : input.view[i];
  };
  const tooltip = (column: number, row: number) => {
    const i = at(column, row);
    if (i === null) return null;
    const [p, k] = input.view[i] as number[];
    return tooltipLines(viewTooltip(input.meta, p, k, values[i], input.factor, input.units));
  };
  const options = { ...viewOptionsOf(heatSeries(cells, input.paint, true)), ...viewAxes(input, axes, input) };
  return {
    options,
    axes,
    cells,
    cell,
    tooltip,
    tooltipAbove: input.tooltipAbove,
    // The sample labels read the time gate, the wave speeds and the probe's angles.
    axesKey: JSON.stringify([
      axes.x.names,
      axes.y.names,
      input.size ?? null,
      input.zoom ?? null,
      input.factor,
      input.units,
      input.meta
    ]),
    cellsOnly: { series: options.series },
    relayout: (layout: AxisLayout) => viewAxes(input, axes, layout)
  };
}

function viewOptionsOf(series: ReturnType<typeof heatSeries>) {
  return {
    animation: false,
    toolbox: heatBoxZoom,
    dataZoom: [
      { type: 'inside', xAxisIndex: 0, filterMode: 'none' },
      { type: 'inside', yAxisIndex: 0, filterMode: 'none' }
    ],
    tooltip: heatTooltip,
    series: [series]
  };
}

/** Pixels between a sample label and the axis, the library's default. */
const VIEW_LABEL_MARGIN = 8;
/** A sample label's line and the gap to the next one along the axis. */
const VIEW_LABEL_PITCH = 24;

/**
 * A side or front view's plot area and axes for this size and zoom. The sample labels get as many
 * decimals as the step between two shown labels needs, and the left margin grows with the widest
 * of them, so that a depth past 100 keeps its first digit.
 */
export function viewAxes(
  input: Pick<ViewInput, 'meta' | 'factor' | 'units'>,
  axes: { x: Categories; y: Categories },
  layout: AxisLayout
) {
  const { meta, factor, units } = input;
  const size = layout.size ?? ASSUMED_SIZE;
  const value = (k: number) => sampleAxisValue(meta, k, factor, units);
  const rows = axes.y.names.length;
  const [from, to] = inView(rows, layout.zoom?.y);
  const grid = { top: 0, left: 40, right: 5, bottom: 25 };
  const height = size.height - grid.top - grid.bottom;
  // The rows are the samples 0, 1, 2, ... of the view, evenly spaced in time and distance.
  const { every, decimals } = sampleLabels(
    value(1) - value(0),
    to - from + 1,
    labelCapacity(height, VIEW_LABEL_PITCH)
  );
  const label = (k: number) => fixed(value(k), decimals);
  let widest = 0;
  for (let i = Math.ceil(from / every) * every; i <= to; i += every) {
    widest = Math.max(widest, labelWidth(label(Number(axes.y.names[i]))));
  }
  grid.left = Math.max(grid.left, widest + VIEW_LABEL_MARGIN + 1);
  const width = size.width - grid.left - grid.right;
  return {
    grid,
    xAxis: {
      type: 'category',
      data: axes.x.names,
      splitLine: { show: false },
      splitArea: { show: false },
      axisLabel: { interval: positionAxisLabels(axes.x.names, layout.zoom?.x, width, 12, true) }
    },
    yAxis: {
      type: 'category',
      inverse: true,
      data: axes.y.names,
      splitLine: { show: false },
      splitArea: { show: false },
      // The first sample's label hangs below its row at the top edge, so it is not cut in half.
      axisLabel: {
        formatter: (k: string) => label(Number(k)),
        interval: (index: number) => index % every === 0,
        margin: VIEW_LABEL_MARGIN,
        verticalAlignMinLabel: 'top'
      }
    }
  };
}
