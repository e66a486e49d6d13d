// One plot's chart: made in its container once the library's chunk has arrived, resized with
// the window, released with the plot.
import type { ECharts, EChartsCoreOption } from 'echarts/core';
import {
  CURSOR_LINE_STYLE,
  CURSOR_OUTLINE_NAME,
  CURSOR_OUTLINE_STYLE,
  HEAT_CURSOR_STROKE,
  HOVER_BORDER_STYLE,
  HOVER_ZLEVEL,
  type CursorAt
} from '$lib/plot/chartStyle';
import { cursorSegments, type GridMargins, type Segment } from '$lib/plot/cursor';
import {
  cellBox,
  cellUnder,
  type HeatCells,
  type HeatLayout,
  type ImagePlacement
} from '$lib/plot/heatImage';
import type { HeatPaint } from '$lib/plot/options';
import { onIdle } from '$lib/plot/prepare';
import { LatestInFrame } from './latestDraw';

export type Chart = ECharts;
export type ZoomMode = 'normal' | 'zoom';

let library: Promise<typeof import('./echartsCore')> | null = null;

/** The library's chunk, fetched once, after the page that needs it has drawn. */
export function chartLibrary() {
  library ??= import('./echartsCore');
  return library;
}

let prepared: Promise<void> | null = null;

/**
 * Fetches the library's chunk while the page is idle, so that the plots of the first layout
 * shown are made without waiting for it. Resolves once it is there (or failed to come: the
 * plots then fetch it themselves).
 */
export function prepareCharts(): Promise<void> {
  prepared ??= new Promise<void>((resolve) => onIdle(resolve))
    .then(() => chartLibrary())
    .then(
      () => undefined,
      () => undefined
    );
  return prepared;
}

type Graphic = (typeof import('./echartsCore'))['echarts']['graphic'];
type Line = InstanceType<Graphic['Line']>;
type Rect = InstanceType<Graphic['Rect']>;

/**
 * The cursor lines of one chart, drawn on a layer of their own above the data: moving the
 * cursor repaints two lines, not the series under them. They follow the axes as the chart
 * redraws, zooms, pans and resizes. Over a heat map each line has a dark outline under it.
 */
export class CursorLines {
  #chart: Chart;
  #vertical: Line;
  #horizontal: Line;
  #outlines: [Line, Line] | null = null;
  #grid: GridMargins | null = null;
  #at: CursorAt = { x: null, y: null };
  #stroke: string;

  constructor(chart: Chart, graphic: Graphic, outlined = false) {
    this.#chart = chart;
    this.#stroke = outlined ? HEAT_CURSOR_STROKE : CURSOR_LINE_STYLE.stroke;
    const line = (style: object, z2: number, name = '') =>
      new graphic.Line({ silent: true, zlevel: 1, z2, name, invisible: true, style: { ...style } });
    if (outlined) {
      const outline = () => line(CURSOR_OUTLINE_STYLE, 0, CURSOR_OUTLINE_NAME);
      this.#outlines = [outline(), outline()];
      for (const o of this.#outlines) chart.getZr().add(o);
    }
    this.#vertical = line({ ...CURSOR_LINE_STYLE, stroke: this.#stroke }, 1);
    this.#horizontal = line({ ...CURSOR_LINE_STYLE, stroke: this.#stroke }, 1);
    chart.getZr().add(this.#vertical);
    chart.getZr().add(this.#horizontal);
    chart.on('rendered', () => this.place());
  }

  /**
   * The lines at these category indices of the chart's axes; `grid` is its plot area margins and
   * `stroke` the lines' colour where it is not their usual one.
   */
  show(grid: GridMargins, at: CursorAt, stroke: string = this.#stroke): void {
    for (const line of [this.#vertical, this.#horizontal]) {
      if (line.style.stroke !== stroke) line.setStyle({ stroke });
    }
    this.#grid = grid;
    this.#at = at;
    this.place();
  }

  place(): void {
    const chart = this.#chart;
    if (!this.#grid || chart.isDisposed()) return;
    const pixel = (axis: 'xAxisIndex' | 'yAxisIndex', index: number | null) =>
      index === null ? null : Number(chart.convertToPixel({ [axis]: 0 }, index));
    let at: [number | null, number | null];
    try {
      at = [pixel('xAxisIndex', this.#at.x), pixel('yAxisIndex', this.#at.y)];
    } catch {
      // A chart made a moment ago has no axes until it takes its first options, in the next
      // frame (the library throws then): its first render places the lines.
      return;
    }
    const lines = cursorSegments({ width: chart.getWidth(), height: chart.getHeight() }, this.#grid, ...at);
    setLine(this.#vertical, lines.vertical);
    setLine(this.#horizontal, lines.horizontal);
    if (this.#outlines) {
      setLine(this.#outlines[0], lines.vertical);
      setLine(this.#outlines[1], lines.horizontal);
    }
  }
}

/** What the mouse over a heat map asks of the chart drawn now. */
export interface HeatTarget {
  cells: HeatCells;
  cell(column: number, row: number): readonly (number | null)[] | null;
  tooltip(column: number, row: number): string | null;
  tooltipAbove: boolean;
}

/**
 * A heat map's cells on the chart and the mouse over them. It paints the one image of the cells
 * where the series places it, on whole device pixels and without smoothing, so that every cell
 * keeps its own colour up to its edges. From the same layout it finds the cell under the mouse:
 * its border is drawn on a layer of its own (a hover repaints one rectangle, not the cells), its
 * tooltip is shown through the chart's own, and clicks ask it for the cell's triple.
 */
export class HeatLayer implements HeatPaint {
  #chart: Chart;
  #box: Rect;
  #heat: HeatTarget | null = null;
  #layout: { cells: HeatCells; layout: HeatLayout } | null = null;
  #image: { cells: HeatCells; canvas: HTMLCanvasElement } | null = null;
  // Two canvases in turn: each render hands the chart another one, so that it always sees a new
  // image to paint even where nothing else on the layer changed.
  #targets = [document.createElement('canvas'), document.createElement('canvas')];
  #turn = 0;
  #tip = false;

  constructor(chart: Chart, graphic: Graphic) {
    this.#chart = chart;
    this.#box = new graphic.Rect({
      silent: true,
      zlevel: HOVER_ZLEVEL,
      invisible: true,
      shape: { x: 0, y: 0, width: 0, height: 0 },
      style: { ...HOVER_BORDER_STYLE }
    });
    const zr = chart.getZr();
    zr.add(this.#box);
    heatLayers.set(chart, this);
    zr.on('mousemove', (event) => this.#point(event.offsetX, event.offsetY));
    zr.on('globalout', () => this.hide());
    chart.on('datazoom', () => this.hide());
  }

  get ratio(): number {
    return this.#chart.getDevicePixelRatio() || 1;
  }

  /** The chart now drawn; the border and tooltip wait for the mouse to reach one of its cells. */
  show(heat: HeatTarget): void {
    this.#heat = heat;
    this.hide();
  }

  draw(cells: HeatCells, layout: HeatLayout, placement: ImagePlacement | null): HTMLCanvasElement | null {
    this.#layout = { cells, layout };
    if (!placement) return null;
    if (this.#image?.cells !== cells) {
      const canvas = document.createElement('canvas');
      canvas.width = cells.columns;
      canvas.height = cells.rows;
      canvas.getContext('2d')!.putImageData(new ImageData(cells.rgba, cells.columns, cells.rows), 0, 0);
      this.#image = { cells, canvas };
    }
    const ratio = this.ratio;
    const width = Math.max(1, Math.round(placement.target.width * ratio));
    const height = Math.max(1, Math.round(placement.target.height * ratio));
    this.#turn = 1 - this.#turn;
    const target = this.#targets[this.#turn];
    if (target.width !== width) target.width = width;
    if (target.height !== height) target.height = height;
    const ctx = target.getContext('2d')!;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, width, height);
    ctx.imageSmoothingEnabled = false;
    ctx.setTransform(
      placement.flipX ? -1 : 1,
      0,
      0,
      placement.flipY ? -1 : 1,
      placement.flipX ? width : 0,
      placement.flipY ? height : 0
    );
    const s = placement.source;
    ctx.drawImage(this.#image.canvas, s.x, s.y, s.width, s.height, 0, 0, width, height);
    return target;
  }

  /** The triple of the cell at this pixel of the chart, or null where there is none. */
  tripleAt(x: number, y: number): readonly (number | null)[] | null {
    const found = this.#cellAt(x, y);
    return found && this.#heat ? this.#heat.cell(found.column, found.row) : null;
  }

  hide(): void {
    if (!this.#box.invisible) this.#box.attr('invisible', true);
    if (this.#tip) {
      this.#tip = false;
      this.#chart.dispatchAction({ type: 'hideTip' });
    }
  }

  #cellAt(x: number, y: number) {
    const heat = this.#heat;
    const placed = this.#layout;
    // Between a new chart and its first render the layout is the old cells'.
    if (!heat || !placed || placed.cells !== heat.cells) return null;
    return cellUnder(placed.layout, x, y);
  }

  #point(x: number, y: number): void {
    const found = this.#cellAt(x, y);
    const tip = found && this.#heat ? this.#heat.tooltip(found.column, found.row) : null;
    if (!found || tip === null || this.#chart.isDisposed()) return this.hide();
    const box = cellBox(this.#layout!.layout, found.column, found.row);
    this.#box.attr({ invisible: false, shape: box });
    this.#chart.getZr().setCursorStyle('pointer');
    this.#tip = true;
    const above = this.#heat!.tooltipAbove;
    this.#chart.dispatchAction({
      type: 'showTip',
      x: above ? box.x + box.width / 2 : x,
      y: above ? box.y : y,
      tooltip: above ? { content: tip, position: 'top' } : { content: tip }
    });
  }
}

const heatLayers = new WeakMap<Chart, HeatLayer>();

// Touches the line only when it moved, so that following a repaint causes no other one.
function setLine(line: Line, segment: Segment | null): void {
  if (segment === null) {
    if (!line.invisible) line.attr('invisible', true);
    return;
  }
  const s = line.shape;
  if (
    !line.invisible &&
    s.x1 === segment.x1 &&
    s.y1 === segment.y1 &&
    s.x2 === segment.x2 &&
    s.y2 === segment.y2
  )
    return;
  line.attr({ invisible: false, shape: segment });
}

/**
 * Makes the chart, its cursor lines and, on a heat map, its cell layer, and hands them to `ready`;
 * returns the release. Dirty-rectangle redraws stay off: the cursor lines and the hover border,
 * on layers of their own, never repaint the cells anyway.
 */
export function mountChart(
  container: HTMLElement,
  options: { heatMap: boolean },
  ready: (chart: Chart, cursor: CursorLines, heat: HeatLayer | null) => void
): () => void {
  let chart: Chart | null = null;
  let released = false;
  const resize = () => {
    if (chart) heatLayers.get(chart)?.hide();
    chart?.resize();
  };
  void chartLibrary().then(({ echarts }) => {
    if (released) return;
    chart = echarts.init(container, null, { renderer: 'canvas', useDirtyRect: false });
    sleepWhenStill(chart);
    window.addEventListener('resize', resize);
    // Marks the container once the chart reports it has drawn.
    chart.on('finished', () => {
      container.dataset.drawn = 'true';
    });
    const heat = options.heatMap ? new HeatLayer(chart, echarts.graphic) : null;
    ready(chart, new CursorLines(chart, echarts.graphic, options.heatMap), heat);
  });
  return () => {
    released = true;
    window.removeEventListener('resize', resize);
    if (chart) pendingDraws.get(chart)?.cancel();
    chart?.dispose();
    chart = null;
  };
}

// The chart's painter asks the web view for every frame, drawn or not, for as long as the chart
// lives: a page of still plots would keep the web process busy. It stops after a few frames with
// nothing to draw; every change wakes it, and so is a hover drawn on the hover layer.
const STILL_FRAMES = 10;
function sleepWhenStill(chart: Chart): void {
  const zr = chart.getZr();
  zr.setSleepAfterStill(STILL_FRAMES);
  const refreshHover = zr.refreshHover.bind(zr);
  zr.refreshHover = () => {
    refreshHover();
    zr.wakeUp();
  };
}

/** Box zoom on or off; the chart's own toolbox icons stay hidden. */
export function setBoxZoom(chart: Chart, on: boolean): void {
  chart.dispatchAction({ type: 'takeGlobalCursor', key: 'dataZoomSelect', dataZoomSelectActive: on });
}

/** Every zoom of the chart back to the full range of both axes. */
export function resetZoom(chart: Chart): void {
  chart.dispatchAction({ type: 'dataZoom', start: 0, end: 100 });
}

/** Whether a click at this pixel of the chart falls inside its plot area. */
export function inPlotArea(chart: Chart, x: number, y: number): boolean {
  return chart.containPixel({ gridIndex: 0 }, [x, y]);
}

/**
 * What of a chart's options changes with its data alone: `key` names all the rest is made from,
 * and `part` is what to hand over where the chart's last options had the same key.
 */
export interface InPlace {
  key: string;
  part: EChartsCoreOption;
}

/**
 * Hands the chart a full new set of options, merged into the previous ones so that zoom stays; a
 * heat map also gives what its cells answer to the mouse. The chart takes them in the next frame,
 * and of several handed over before it only the last. With `inPlace`, a chart whose axes stay as
 * they are is handed only its new data: its axes of thousands of categories are not made again.
 */
export function draw(chart: Chart, options: EChartsCoreOption, heat?: HeatTarget, inPlace?: InPlace): void {
  // Undrawn from now: what the chart shows is no longer what it was handed.
  delete chart.getDom().dataset.drawn;
  let waiting = pendingDraws.get(chart);
  if (!waiting) {
    waiting = new LatestInFrame(({ options, heat, inPlace }) => {
      if (chart.isDisposed()) return;
      // The cells are laid out anew: the border waits for the mouse to reach one of them.
      const layer = heatLayers.get(chart);
      if (layer && heat) layer.show(heat);
      else layer?.hide();
      // Compared with what was drawn, not with what was handed over: a draw replaced before its
      // frame never reached the chart.
      const same = inPlace !== undefined && drawnKeys.get(chart) === inPlace.key;
      chart.setOption(same ? inPlace.part : options);
      if (inPlace) drawnKeys.set(chart, inPlace.key);
      else drawnKeys.delete(chart);
    });
    pendingDraws.set(chart, waiting);
  }
  waiting.put({ options, heat, inPlace });
}

// Each chart's content waiting for the next frame; only the latest is drawn.
const pendingDraws = new WeakMap<
  Chart,
  LatestInFrame<{ options: EChartsCoreOption; heat?: HeatTarget; inPlace?: InPlace }>
>();
// The key of the options each chart last took in full or in place.
const drawnKeys = new WeakMap<Chart, string>();
