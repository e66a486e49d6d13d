// The results page's plot layouts, kept for this window's session in session storage: when the
// web process under the page ends, the shell loads the page again in a new one, and the layouts
// come back with it. A program started afresh has an empty session and starts with none.
import { MAX_PLOTS, PLOT_KINDS, type PlotKind, type PlotSheet, type Sheets } from '$lib/plot/sheets';

export const SHEETS_KEY = 'plotLayouts';
// Marks the value as ours, so that anything else under the key is left alone.
const FORMAT = 'kelvara plot layouts 1';

type Session = Pick<Storage, 'getItem' | 'setItem'>;

const KINDS: ReadonlySet<string> = new Set(PLOT_KINDS.map((k) => k.kind));

/** The stored text of the layouts: names, plots in order and the current one. */
export function encodeSheets(state: Sheets): string {
  return JSON.stringify({
    format: FORMAT,
    currentSheetIndex: state.currentSheetIndex,
    sheets: state.sheets.map((s) => ({ name: s.name, plots: [...s.plots] }))
  });
}

function decodeSheet(value: unknown): PlotSheet | null {
  if (typeof value !== 'object' || value === null) return null;
  const { name, plots } = value as Record<string, unknown>;
  if (typeof name !== 'string' || !Array.isArray(plots) || plots.length > MAX_PLOTS) return null;
  if (!plots.every((p) => typeof p === 'string' && KINDS.has(p))) return null;
  return { name, plots: plots as PlotKind[] };
}

// No layout current, or one of the layouts.
function pickable(index: unknown, count: number): index is number | null {
  return (
    index === null || (typeof index === 'number' && Number.isInteger(index) && index >= 0 && index < count)
  );
}

/**
 * The layouts a stored text holds, or null for anything the page could not have written: then
 * the page starts without layouts, as on a fresh start, rather than with part of them.
 */
export function decodeSheets(text: string | null): Sheets | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const { format, currentSheetIndex: current, sheets } = value as Record<string, unknown>;
  if (format !== FORMAT || !Array.isArray(sheets)) return null;
  const decoded: PlotSheet[] = [];
  for (const sheet of sheets) {
    const one = decodeSheet(sheet);
    if (one === null) return null;
    decoded.push(one);
  }
  if (!pickable(current, decoded.length)) return null;
  return { currentSheetIndex: current, sheets: decoded };
}

/** Notes the layouts as they stand, to come back after a reload of the page. */
export function keepSheets(storage: Session | undefined, state: Sheets): void {
  try {
    storage?.setItem(SHEETS_KEY, encodeSheets(state));
  } catch (error) {
    // A session that cannot be written only loses the layouts after a crash.
    console.error('The plot layouts could not be noted for a reload:', error);
  }
}

/** The layouts noted in this session, if any and if they are whole. */
export function sheetsToRestore(storage: Session | undefined): Sheets | null {
  try {
    return decodeSheets(storage?.getItem(SHEETS_KEY) ?? null);
  } catch {
    return null;
  }
}
