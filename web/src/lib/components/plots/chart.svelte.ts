// One plot's chart: made in its container once the library's chunk has arrived, resized with
// the window, released with the plot.
import type { ECharts, EChartsCoreOption } from 'echarts/core';
import { CURSOR_LINE_STYLE, HOVER_BORDER_STYLE, HOVER_ZLEVEL, type CursorAt } from '$lib/plot/chartStyle';
import { cursorSegments, type GridMargins, type Segment } from '$lib/plot/cursor';

export type Chart = ECharts;
export type ZoomMode = 'normal' | 'zoom';

let library: Promise<typeof import('./echartsCore')> | null = null;

/** The library's chunk, fetched once, after the page that needs it has drawn. */
export function chartLibrary() {
  library ??= import('./echartsCore');
  return library;
}

type Graphic = (typeof import('./echartsCore'))['echarts']['graphic'];
type Line = InstanceType<Graphic['Line']>;
type Rect = InstanceType<Graphic['Rect']>;

/**
 * The cursor lines of one chart, drawn on a layer of their own above the data: moving the
 * cursor repaints two lines, not the series under them. They follow the axes as the chart
 * redraws, zooms, pans and resizes.
 */
export class CursorLines {
  #chart: Chart;
  #vertical: Line;
  #horizontal: Line;
  #grid: GridMargins | null = null;
  #at: CursorAt = { x: null, y: null };

  constructor(chart: Chart, graphic: Graphic) {
    this.#chart = chart;
    const line = () =>
      new graphic.Line({ silent: true, zlevel: 1, invisible: true, style: { ...CURSOR_LINE_STYLE } });
    this.#vertical = line();
    this.#horizontal = line();
    chart.getZr().add(this.#vertical);
    chart.getZr().add(this.#horizontal);
    chart.on('rendered', () => this.place());
  }

  /** The lines at these category indices of the chart's axes; `grid` is its plot area margins. */
  show(grid: GridMargins, at: CursorAt): void {
    this.#grid = grid;
    this.#at = at;
    this.place();
  }

  place(): void {
    const chart = this.#chart;
    if (!this.#grid || chart.isDisposed()) return;
    const pixel = (axis: 'xAxisIndex' | 'yAxisIndex', index: number | null) =>
      index === null ? null : Number(chart.convertToPixel({ [axis]: 0 }, index));
    const lines = cursorSegments(
      { width: chart.getWidth(), height: chart.getHeight() },
      this.#grid,
      pixel('xAxisIndex', this.#at.x),
      pixel('yAxisIndex', this.#at.y)
    );
    setLine(this.#vertical, lines.vertical);
    setLine(this.#horizontal, lines.horizontal);
  }
}

/**
 * The border of the heat-map cell under the mouse, drawn on a layer of its own: a hover repaints
 * one rectangle, not the hundreds of thousands of cells under it (the series' own emphasis is
 * off). It takes the cell's shape from the element the mouse is over, so it covers the cell
 * exactly as the series draws it; a redraw, zoom or resize lays the cells out anew and takes the
 * border away until the mouse reaches a cell again.
 */
export class HoverBorder {
  #box: Rect;

  constructor(chart: Chart, graphic: Graphic) {
    this.#box = new graphic.Rect({
      silent: true,
      zlevel: HOVER_ZLEVEL,
      invisible: true,
      shape: { x: 0, y: 0, width: 0, height: 0 },
      style: { ...HOVER_BORDER_STYLE }
    });
    chart.getZr().add(this.#box);
    hoverBorders.set(chart, this);
    chart.on('mouseover', { seriesType: 'heatmap' }, (params) => {
      const target = (params as { event?: { target?: { shape?: Partial<CellShape> } } }).event?.target;
      this.show(target?.shape);
    });
    chart.on('mouseout', { seriesType: 'heatmap' }, () => this.hide());
    chart.on('globalout', () => this.hide());
    chart.on('datazoom', () => this.hide());
  }

  show(shape: Partial<CellShape> | undefined): void {
    const { x, y, width, height } = shape ?? {};
    if (![x, y, width, height].every((v) => typeof v === 'number' && Number.isFinite(v))) return this.hide();
    this.#box.attr({ invisible: false, shape: { x, y, width, height } as CellShape });
  }

  hide(): void {
    if (!this.#box.invisible) this.#box.attr('invisible', true);
  }
}

const hoverBorders = new WeakMap<Chart, HoverBorder>();

interface CellShape {
  x: number;
  y: number;
  width: number;
  height: number;
}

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
 * Makes the chart, its cursor lines and, on a heat map, its hover border, and hands the chart and
 * the lines to `ready`; returns the release. Dirty-rectangle redraws stay off: in this web view
 * they make every full draw of a heat map several times slower, while the cursor lines and the
 * hover border, on layers of their own, never repaint the cells anyway.
 */
export function mountChart(
  container: HTMLElement,
  options: { heatMap: boolean },
  ready: (chart: Chart, cursor: CursorLines) => void
): () => void {
  let chart: Chart | null = null;
  let released = false;
  const resize = () => {
    if (chart) hoverBorders.get(chart)?.hide();
    chart?.resize();
  };
  void chartLibrary().then(({ echarts }) => {
    if (released) return;
    chart = echarts.init(container, null, { renderer: 'canvas', useDirtyRect: false });
    window.addEventListener('resize', resize);
    // Marks the container once the chart reports it has drawn. A heat map drawn in chunks (the
    // C-scan) may still be painting its last chunks then.
    chart.on('finished', () => {
      container.dataset.drawn = 'true';
    });
    if (options.heatMap) new HoverBorder(chart, echarts.graphic);
    ready(chart, new CursorLines(chart, echarts.graphic));
  });
  return () => {
    released = true;
    window.removeEventListener('resize', resize);
    chart?.dispose();
    chart = null;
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

/** Hands the chart a full new set of options, merged into the previous ones so that zoom stays. */
export function draw(chart: Chart, options: EChartsCoreOption): void {
  delete chart.getDom().dataset.drawn;
  // The cells are laid out anew: the border waits for the mouse to reach one of them.
  hoverBorders.get(chart)?.hide();
  chart.setOption(options);
}
