// What a heat map's axes are laid out for, its chart's size and the categories in view, and the
// axes laid out again as the chart is resized or zoomed.
import type { AxisLayout, HeatChart } from '$lib/plot/options';
import type { GridMargins } from '$lib/plot/cursor';
import { draw, type Chart } from './chart.svelte';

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
 * A heat map plot's drawn chart and the plot area now in force. The plot area and axes follow
 * the chart's size and zoom: a resize or a zoom lays them out again and merges them into the
 * options drawn, without building the cells anew.
 */
export class HeatAxes<C extends HeatChart<unknown, { grid: GridMargins }>> {
  /** What is drawn now: its axes place the cursor lines. */
  drawn = $state.raw<C | null>(null);
  /** The plot area margins now in force. */
  grid = $state.raw<GridMargins | null>(null);
  #container: () => HTMLElement | undefined;
  #chart: () => Chart | null;

  constructor(container: () => HTMLElement | undefined, chart: () => Chart | null) {
    this.#container = container;
    this.#chart = chart;
  }

  /** The size and zoom that a chart built now is to be laid out for. */
  layout(): AxisLayout {
    return axisLayoutOf(this.#container()!, this.#chart(), this.grid);
  }

  /** Hands a newly built chart to the chart for drawing. */
  draw(chart: Chart, built: C): void {
    draw(chart, built.options, built);
    this.drawn = built;
    this.grid = built.options.grid;
  }

  /** The plot area and axes laid out again for the chart's size and zoom now. */
  relayout(): void {
    const chart = this.#chart();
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
