// The loaded result and the results page's shared plot state: one instance each per window.
import { HeldViews } from './heldViews.svelte';
import { LoadedResults } from './loadedResults.svelte';
import { PlotCursor, PlotSettings, PlotSheets } from './plotState.svelte';
import { sheetsToRestore } from './keptSheets';

export { HeldViews, viewsMoved, type HeldView } from './heldViews.svelte';
export { LoadedResults, startMetadata, type SignalPoint } from './loadedResults.svelte';
export { PlotCursor, PlotSettings, PlotSheets } from './plotState.svelte';

export const loadedResults = new LoadedResults();
export const plotSettings = new PlotSettings();
export const plotCursor = new PlotCursor();
export const plotSheets = new PlotSheets(sheetsToRestore(globalThis.sessionStorage));
export const heldViews = new HeldViews();
