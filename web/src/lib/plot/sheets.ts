// Plot layouts of the results page: presets, adding plots, closing a tab, paging and the grid.

export type PlotKind = 'SignalPlot' | 'SidePlot' | 'TopPlot' | 'EndPlot';

export interface PlotSheet {
  name: string;
  plots: PlotKind[];
}

export interface Sheets {
  currentSheetIndex: number | null;
  sheets: PlotSheet[];
}

/** The most plots one layout holds. */
export const MAX_PLOTS = 9;

export const PLOT_KINDS: readonly { kind: PlotKind; name: string }[] = [
  { kind: 'SignalPlot', name: 'A Plot (Signal)' },
  { kind: 'SidePlot', name: 'B Plot (Cross-section, side)' },
  { kind: 'TopPlot', name: 'C Plot (Cross-section, top)' },
  { kind: 'EndPlot', name: 'D Plot (Cross-section, front)' }
];

export const PRESETS: readonly { entry: string; name: string; plots: readonly PlotKind[] }[] = [
  { entry: 'Add empty layout', name: 'Plot Layout', plots: [] },
  { entry: 'Add CB layout', name: 'CB', plots: ['TopPlot', 'SidePlot'] },
  { entry: 'Add CABD layout', name: 'CABD', plots: ['TopPlot', 'SignalPlot', 'SidePlot', 'EndPlot'] }
];

/** Appends a layout made from a preset and makes it current. */
export function addPreset(state: Sheets, preset: (typeof PRESETS)[number]): void {
  state.sheets.push({ name: preset.name, plots: [...preset.plots] });
  state.currentSheetIndex = state.sheets.length - 1;
}

/** Adds a plot to the current layout while it holds fewer than nine; false when refused. */
export function addPlot(state: Sheets, kind: PlotKind): boolean {
  const sheet = state.currentSheetIndex === null ? undefined : state.sheets[state.currentSheetIndex];
  if (!sheet || sheet.plots.length >= MAX_PLOTS) return false;
  sheet.plots.push(kind);
  return true;
}

/**
 * Closes the layout at k: the current one passes to its neighbour (the next when it was the
 * first, else the previous), and the page turns back when it is left without a tab.
 * Returns the page index to show.
 */
export function closeSheet(state: Sheets, k: number, pageIndex: number, tabsPerPage: number): number {
  const current = state.currentSheetIndex;
  if (current === k) {
    state.currentSheetIndex = state.sheets.length === 1 ? null : k === 0 ? 0 : k - 1;
  } else if (current !== null && current > k) {
    state.currentSheetIndex = current - 1;
  }
  state.sheets.splice(k, 1);
  const shown = state.sheets.length - pageIndex * tabsPerPage;
  if (shown <= 0 && state.currentSheetIndex !== null && pageIndex > 0) return pageIndex - 1;
  return pageIndex;
}

export function tabsPerPage(innerWidth: number): number {
  const n = Math.floor((innerWidth - 160) / 160);
  return n < 1 ? 1 : n;
}

function pageCount(layouts: number, perPage: number): number {
  return Math.floor((layouts - 1) / perPage) + 1;
}

export function pageLabel(pageIndex: number, layouts: number, perPage: number): string {
  return `${pageIndex + 1}/${pageCount(layouts, perPage)}`;
}

export function canGoNext(pageIndex: number, layouts: number, perPage: number): boolean {
  return layouts > 0 && pageIndex !== Math.floor((layouts - 1) / perPage);
}

/** The page whose tabs hold the layout at this index of `sheets`. */
export function pageOf(index: number, perPage: number): number {
  return Math.floor(index / perPage);
}

/** The indices in `sheets` of the tabs one page shows. */
export function pageTabs(pageIndex: number, layouts: number, perPage: number): number[] {
  const out: number[] = [];
  for (let i = pageIndex * perPage; i < Math.min(layouts, (pageIndex + 1) * perPage); i++) out.push(i);
  return out;
}

/** Columns and rows of the plot grid for a number of plots. */
export function gridShape(plots: number): { columns: number; rows: number } {
  if (plots <= 0) return { columns: 0, rows: 0 };
  if (plots === 1) return { columns: 1, rows: 1 };
  if (plots === 2) return { columns: 2, rows: 1 };
  if (plots <= 4) return { columns: 2, rows: 2 };
  return { columns: 3, rows: 3 };
}
