// Under WebDriver automation the end-to-end suite and the benchmarks reach the shared stores of
// the results page and the open project, as a user's menus would: they open projects and read
// the stores; the benchmarks' bare page takes the same charting library, and they wait for the
// page's idle preparation before a first load, as a user's first click comes after it.
import { projectStore } from '$lib/stores/project';
import { chartLibrary, prepareCharts } from '$lib/components/plots/chart.svelte';
import { loadedResults, plotCursor, plotSettings, plotSheets } from '$lib/stores/results/index';

declare global {
  interface Window {
    __kelvaraResults?: unknown;
  }
}

export function exposeToAutomation(): void {
  if (typeof navigator === 'undefined' || !navigator.webdriver) return;
  window.__kelvaraResults = {
    projectStore,
    loadedResults,
    plotCursor,
    plotSettings,
    plotSheets,
    chartLibrary,
    prepareCharts
  };
}
