// How the plots move the cursor: the C-scan's arrow keys and maximum search, the A-scan's keys.
import { shortestText, type PlotMetadata } from './units';

type Triple = readonly (number | null)[];

interface Range {
  start: number;
  end: number;
  increment: number;
}

type Coordinates = PlotMetadata['coordinates'];

function known(r: NonNullable<Coordinates>['x']): Range | null {
  if (!r || typeof r.start !== 'number' || typeof r.end !== 'number' || typeof r.increment !== 'number')
    return null;
  return { start: r.start, end: r.end, increment: r.increment };
}

/** The C-scan cursor after an arrow key; null for other keys or while no scan range is known. */
export function topArrow(
  key: string,
  cursor: { x: string; y: string },
  coordinates: Coordinates
): { x: string; y: string } | null {
  const xr = known(coordinates?.x);
  const yr = known(coordinates?.y);
  if (!xr || !yr) return null;
  const x = Number(cursor.x);
  const y = Number(cursor.y);
  // One increment toward the axis' start or end, never past it, whichever way the axis runs.
  const toStart = (v: number, r: Range) =>
    r.increment > 0 ? Math.max(v - r.increment, r.start) : Math.min(v - r.increment, r.start);
  const toEnd = (v: number, r: Range) =>
    r.increment > 0 ? Math.min(v + r.increment, r.end) : Math.max(v + r.increment, r.end);
  switch (key) {
    case 'ArrowLeft':
      return { x: shortestText(toStart(x, xr)), y: cursor.y };
    case 'ArrowRight':
      return { x: shortestText(toEnd(x, xr)), y: cursor.y };
    case 'ArrowUp':
      return { x: cursor.x, y: shortestText(toEnd(y, yr)) };
    case 'ArrowDown':
      return { x: cursor.x, y: shortestText(toStart(y, yr)) };
    default:
      return null;
  }
}

/**
 * The A-scan's sample cursor after an arrow key; null for other keys. It stays within the
 * A-scan that is loaded (`length` samples): the factor in force follows the downsampling
 * toggle, which may have changed since the load, so floor(samples / factor) bounds the cursor
 * only while no A-scan is loaded.
 */
export function signalArrow(
  key: string,
  z: string,
  samples: number,
  factor: number,
  length: number
): string | null {
  const current = Number(z);
  const last = (length > 0 ? length : Math.floor(samples / factor)) - 1;
  if (key === 'ArrowLeft') return shortestText(Math.max(0, Math.min(current - 1, last)));
  if (key === 'ArrowRight') return shortestText(Math.max(0, Math.min(current + 1, last)));
  return null;
}

/** The element that has the focus when a key is pressed, as far as key routing reads it. */
export interface KeyTarget {
  tagName?: string;
  type?: string;
  isContentEditable?: boolean;
  getAttribute?: (name: string) => string | null;
}

// Inputs on which the arrow keys do nothing of their own.
const KEYLESS_INPUTS = new Set(['checkbox', 'button', 'submit', 'reset', 'image', 'file', 'color', 'hidden']);
const KEYED_ROLES = new Set(['textbox', 'slider', 'spinbutton', 'combobox', 'listbox', 'radiogroup']);

/**
 * Whether the arrow keys may move the plot cursor: not while the focus is in a control that
 * uses them itself (a text field, a slider, a select, editable text), where a key that edits
 * the control must not also move the cursor and reload the views.
 */
export function arrowsMoveCursor(target: KeyTarget | null | undefined): boolean {
  if (!target) return true;
  if (target.isContentEditable) return false;
  const tag = (target.tagName ?? '').toUpperCase();
  if (tag === 'TEXTAREA' || tag === 'SELECT') return false;
  if (tag === 'INPUT') return KEYLESS_INPUTS.has((target.type ?? 'text').toLowerCase());
  const role = target.getAttribute?.('role');
  return !(role && KEYED_ROLES.has(role));
}

/** The position of the first largest C-scan value; "0", "0" for an empty scan. */
export function findZero(top: readonly Triple[]): { x: string; y: string } {
  let best: Triple | null = null;
  let bestValue = -Infinity;
  for (const t of top) {
    const v = t[2];
    if (best === null || (v !== null && v > bestValue)) {
      best = t;
      bestValue = v ?? -Infinity;
    }
  }
  return best ? { x: shortestText(Number(best[0])), y: shortestText(Number(best[1])) } : { x: '0', y: '0' };
}

/** The margins of a chart's plot area, in pixels. */
export interface GridMargins {
  top: number;
  left: number;
  right: number;
  bottom: number;
}

export interface Segment {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}

/**
 * The cursor lines across the plot area of a chart this size, at the pixel of the cursor's
 * category on each axis. A category zoomed or panned out of the plot area, or none, gives no line.
 * Lines sit on half pixels so that a 1 px line stays sharp.
 */
export function cursorSegments(
  size: { width: number; height: number },
  grid: GridMargins,
  vertical: number | null,
  horizontal: number | null
): { vertical: Segment | null; horizontal: Segment | null } {
  const left = grid.left;
  const right = size.width - grid.right;
  const top = grid.top;
  const bottom = size.height - grid.bottom;
  const inside = (v: number | null, low: number, high: number): v is number =>
    v !== null && Number.isFinite(v) && v >= low - 0.5 && v <= high + 0.5 && high > low;
  const snap = (v: number) => Math.round(v - 0.5) + 0.5;
  return {
    vertical: inside(vertical, left, right)
      ? { x1: snap(vertical), y1: top, x2: snap(vertical), y2: bottom }
      : null,
    horizontal: inside(horizontal, top, bottom)
      ? { x1: left, y1: snap(horizontal), x2: right, y2: snap(horizontal) }
      : null
  };
}
