// What a heat map's axes are laid out for: its chart's size and the categories in view.
import type { AxisLayout } from '$lib/plot/options';
import type { GridMargins } from '$lib/plot/cursor';
import type { Chart } from './chart.svelte';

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
