// A heat map plot's chart: made in its container, drawn, and its axes laid out again for the
// chart's size and the categories in view as it is resized or zoomed.
import type { AxisLayout, HeatChart } from '$lib/plot/options';
import type { GridMargins } from '$lib/plot/cursor';
import { draw, mountChart, type Chart, type CursorLines, type HeatLayer } from './chart.svelte';

/**
 * The size of the chart's container and, once a chart is drawn with these plot area margins, the
 * first and last category in view on each axis, read at the plot area's edges.
 */
export function axisLayoutOf(
  container: HTMLElement,
  chart: Chart | null,
  grid: GridMargins | null
): AxisLayout {
  const size = { width: container.clientWidth, height: container.clientHeight };
  if (!chart || !grid || chart.isDisposed()) return { size };
  const at = (axis: 'xAxisIndex' | 'yAxisIndex', pixels: number[]) => {
    const pair = pixels.map((p) => Number(chart.convertFromPixel({ [axis]: 0 }, p)));
    return pair.every(Number.isFinite) ? ([pair[0], pair[1]] as const) : undefined;
  };
  return {
    size,
    zoom: {
      x: at('xAxisIndex', [grid.left, size.width - grid.right]),
      y: at('yAxisIndex', [grid.top, size.height - grid.bottom])
    }
  };
}

/**
 * A heat map plot's chart, its cursor lines and cells, what is drawn and the plot area now in
 * force. The plot area and axes follow the chart's size and zoom: a resize or a zoom lays them
 * out again and merges them into the options drawn, without building the cells anew.
 */
export class HeatPlot<C extends HeatChart<unknown, { grid: GridMargins }>> {
  chart = $state.raw<Chart | null>(null);
  heat = $state.raw<HeatLayer | null>(null);
  cursor: CursorLines | null = null;
  /** What is drawn now: its axes place the cursor lines. */
  drawn = $state.raw<C | null>(null);
  /** The plot area margins now in force. */
  grid = $state.raw<GridMargins | null>(null);
  #container: HTMLElement | null = null;

  /**
   * Makes the chart in the container; a click on a cell hands its triple to `onclick`. Returns
   * the release.
   */
  mount(container: HTMLElement, onclick: (triple: readonly (number | null)[]) => void): () => void {
    this.#container = container;
    return mountChart(container, { heatMap: true }, (made, lines, layer) => {
      made.getZr().on('click', (event) => {
        const triple = layer?.tripleAt(event.offsetX, event.offsetY);
        if (triple) onclick(triple);
      });
      // Zoom and pan change which labels are shown, their decimals and the room they need.
      made.on('datazoom', () => this.relayout());
      this.cursor = lines;
      this.heat = layer;
      this.chart = made;
    });
  }

  /** The size and zoom that a chart built now is to be laid out for. */
  layout(): AxisLayout {
    return axisLayoutOf(this.#container!, this.chart, this.grid);
  }

  /** Hands a newly built chart to the chart for drawing: only its cells where its axes stay. */
  draw(built: C): void {
    if (!this.chart) return;
    draw(this.chart, built.options, built, { key: built.axesKey, part: built.cellsOnly });
    this.drawn = built;
    this.grid = built.options.grid;
  }

  /** The plot area and axes laid out again for the chart's size and zoom now. */
  relayout(): void {
    const chart = this.chart;
    if (!chart || !this.drawn) return;
    const next = this.drawn.relayout(this.layout());
    chart.setOption(next);
    this.grid = next.grid;
  }

  /** For the window's resize: the chart takes its new size first. */
  readonly onresize = (): void => {
    requestAnimationFrame(() => this.relayout());
  };
}
