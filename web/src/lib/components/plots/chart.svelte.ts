// One plot's chart: made in its container once the library's chunk has arrived, resized with
// the window, released with the plot.
import type { ECharts, EChartsCoreOption } from 'echarts/core';

export type Chart = ECharts;
export type ZoomMode = 'normal' | 'zoom';

let library: Promise<typeof import('./echartsCore')> | null = null;

/** The library's chunk, fetched once, after the page that needs it has drawn. */
export function chartLibrary() {
  library ??= import('./echartsCore');
  return library;
}

/**
 * Makes the chart and hands it to `ready`; returns the release. Heat maps of whole views ask
 * for redraws of only the changed rectangles.
 */
export function mountChart(
  container: HTMLElement,
  options: { dirtyRect: boolean },
  ready: (chart: Chart) => void
): () => void {
  let chart: Chart | null = null;
  let released = false;
  const resize = () => chart?.resize();
  void chartLibrary().then(({ echarts }) => {
    if (released) return;
    chart = echarts.init(container, null, { renderer: 'canvas', useDirtyRect: options.dirtyRect });
    window.addEventListener('resize', resize);
    // Marks the container once the chart has drawn everything, progressive chunks included.
    chart.on('finished', () => {
      container.dataset.drawn = 'true';
    });
    ready(chart);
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
  chart.setOption(options);
}
