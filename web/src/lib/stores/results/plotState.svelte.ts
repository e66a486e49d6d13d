// Plot settings, cursor and layouts shared by the results page and its plots.
import { COLOR_SCALES } from '$lib/plot/colors';
import type { PlotSheet, Sheets } from '$lib/plot/sheets';
import type { Rectification } from '$lib/plot/units';

export class PlotSettings {
  /** The chart container of the plot that last received a click on its data. */
  activePlot = $state.raw<HTMLElement | null>(null);
  rectification = $state<Rectification>('Fullwave');
  colorscale = $state.raw<readonly string[]>(COLOR_SCALES[0].colors);
  downsampleEnabled = $state(false);
  downsample = $state(20);
}

/** Members are number texts: scan positions x and y, and z a sample of the downsampled A-scan. */
export class PlotCursor {
  x = $state('30');
  y = $state('0');
  z = $state('0');
}

export class PlotSheets {
  currentSheetIndex = $state<number | null>(null);
  sheets = $state<PlotSheet[]>([]);

  /** Starts without layouts, or with those kept from before the page was loaded again. */
  constructor(kept: Sheets | null = null) {
    if (kept === null) return;
    // A copy: the store's edits stay out of the caller's record.
    this.sheets = kept.sheets.map((s) => ({ name: s.name, plots: [...s.plots] }));
    this.currentSheetIndex = kept.currentSheetIndex;
  }
}
