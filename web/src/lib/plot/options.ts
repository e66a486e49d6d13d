// Chart options of the four plots, built afresh at every redraw from what the plot reads.
import {
  categoriesOf,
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
    animation: true,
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
export interface HeatChart<O> {
  options: O;
  axes: { x: Categories; y: Categories };
  cells: HeatCells;
  /** The triple of the list that the cell at this column and row shows, or null for no cell. */
  cell(column: number, row: number): Triple | null;
  /** The tooltip of the cell at this column and row, or null for no cell. */
  tooltip(column: number, row: number): string | null;
  /** The tooltip stands above its cell rather than next to the pointer. */
  tooltipAbove: boolean;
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

function cellsOf(
  list: readonly Triple[],
  values: ArrayLike<number | null>,
  axes: { x: Categories; y: Categories },
  colorscale: readonly string[],
  low: number,
  high: number
): HeatCells {
  return heatCells(
    list.length,
    axes.x.names.length,
    axes.y.names.length,
    (i) => axes.x.index.get(list[i][0] as number)!,
    (i) => axes.y.index.get(list[i][1] as number)!,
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

export function topChart(input: TopInput): HeatChart<ReturnType<typeof topOptionsOf>> {
  const axes = { x: categoriesOf(input.top, 0), y: categoriesOf(input.top, 1) };
  const values = input.top.map((t) => t[2]);
  const cells = cellsOf(input.top, values, axes, input.colorscale, TOP_RANGE[0], TOP_RANGE[1]);
  const at = lookup(cells);
  const cell = (column: number, row: number) => {
    const i = at(column, row);
    return i === null ? null : input.top[i];
  };
  const tooltip = (column: number, row: number) => {
    const t = cell(column, row);
    return t ? tooltipLines(topTooltip(t[0] as number, t[1] as number, t[2] as number)) : null;
  };
  return {
    options: topOptionsOf(axes, heatSeries(cells, input.paint, false)),
    axes,
    cells,
    cell,
    tooltip,
    tooltipAbove: false
  };
}

function topOptionsOf(axes: { x: Categories; y: Categories }, series: ReturnType<typeof heatSeries>) {
  return {
    animation: false,
    // Room above for half of the top row's label (set at 10 px), centred on its row at the edge.
    grid: { top: 6, left: 25, right: 5, bottom: 25 },
    toolbox: heatBoxZoom,
    xAxis: { type: 'category', data: axes.x.names, splitArea: { show: false } },
    // Narrow margin: the position labels are set small and close to the axis.
    yAxis: {
      type: 'category',
      data: axes.y.names,
      splitArea: { show: false },
      axisLabel: { fontSize: 10, margin: 3 }
    },
    tooltip: heatTooltip,
    series: [series]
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

/** Cell values of a side or end view: normalised over the view, then their magnitude. */
function viewCells(view: readonly Triple[], meta: PlotMetadata): number[] {
  return normalizeAmplitudes(
    meta,
    view.map((t) => t[2])
  ).map((v) => rectify(v, 'Fullwave'));
}

export function viewChart(input: ViewInput): HeatChart<ReturnType<typeof viewOptionsOf>> {
  const axes = { x: categoriesOf(input.view, 0), y: categoriesOf(input.view, 1) };
  const values = viewCells(input.view, input.meta);
  const cells = cellsOf(input.view, values, axes, input.colorscale, 0, 1);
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
  return {
    options: viewOptionsOf(input, axes, heatSeries(cells, input.paint, true)),
    axes,
    cells,
    cell,
    tooltip,
    tooltipAbove: input.tooltipAbove
  };
}

function viewOptionsOf(
  input: ViewInput,
  axes: { x: Categories; y: Categories },
  series: ReturnType<typeof heatSeries>
) {
  const { meta, factor, units } = input;
  return {
    animation: false,
    grid: { top: 0, left: 40, right: 5, bottom: 25 },
    toolbox: heatBoxZoom,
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
      // The first sample's label hangs below its row at the top edge, so it is not cut in half.
      axisLabel: {
        formatter: (k: string) => fixed(sampleAxisValue(meta, Number(k), factor, units), 1),
        verticalAlignMinLabel: 'top'
      }
    },
    tooltip: heatTooltip,
    series: [series]
  };
}
