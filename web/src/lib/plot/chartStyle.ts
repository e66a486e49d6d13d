// What the plots' charts share: tooltip look, cursor lines, hover border, hidden box zoom.

const TOOLTIP_STYLE = 'font-size: 12px; color: #fff; background-color: rgba(44, 44, 44, 1);';

export const tooltipBase = {
  backgroundColor: 'rgba(44, 44, 44, 1)',
  borderWidth: 0,
  textStyle: { color: '#fff', fontSize: 12 },
  extraCssText: TOOLTIP_STYLE,
  // Near the chart's edges the tooltip moves inward rather than out of the window.
  confine: true
};

/** Tooltip lines are joined by line breaks; every piece is a number text and its unit. */
export function tooltipLines(lines: readonly string[]): string {
  return lines.join('<br/>');
}

/** The border of the heat-map cell under the mouse. */
export const HOVER_BORDER_STYLE = { fill: 'none', stroke: '#333', lineWidth: 1 } as const;

/**
 * The hover border's layer, above the cursor lines' (1): drawing it repaints neither the cells
 * nor the lines.
 */
export const HOVER_ZLEVEL = 2;

/** Where the cursor lines stand: the category index on each axis, or null for no line. */
export interface CursorAt {
  x: number | null;
  y: number | null;
}

/** Cursor lines at the named categories; a name that is no category of its axis draws none. */
export function cursorAt(
  vertical: { value: string; categories: ReadonlyMap<string, number> } | null,
  horizontal: { value: string; categories: ReadonlyMap<string, number> } | null
): CursorAt {
  return {
    x: vertical?.categories.get(vertical.value) ?? null,
    y: horizontal?.categories.get(horizontal.value) ?? null
  };
}

/** The look of the cursor lines: over the data, dashed, ignoring the mouse. */
export const CURSOR_LINE_STYLE = { stroke: '#000', lineWidth: 1, lineDash: 'dashed' } as const;

/**
 * The cursor lines over a heat map: light dashes on a dark outline, so that they stand out on
 * the map's lightest and darkest cells alike, whatever the colour scale.
 */
export const HEAT_CURSOR_STROKE = 'rgb(255, 255, 255)';
export const CURSOR_OUTLINE_STYLE = { stroke: 'rgb(0, 0, 0)', lineWidth: 3 } as const;
/** The name of an outline's element on the chart, telling it from the line it outlines. */
export const CURSOR_OUTLINE_NAME = 'cursor outline';

/**
 * The cursor line's colour where it crosses the page's own background (the A-scan has no cells
 * under it): black on a light theme, white on a dark one, so that it stands out as much in both.
 */
export function cursorStroke(scheme: 'dark' | 'light'): string {
  return scheme === 'dark' ? '#fff' : CURSOR_LINE_STYLE.stroke;
}

/** The chart's own box zoom, its icons hidden: the plot's zoom tool switches it on and off. */
export const hiddenBoxZoom = {
  show: true,
  itemSize: 0,
  showTitle: false,
  feature: {
    dataZoom: {
      show: true,
      icon: { zoom: 'path://M0,0', back: 'path://M0,0' },
      brushStyle: { color: 'rgba(120,120,120,0.25)' }
    }
  }
};

export interface Categories {
  /** The texts, in first-occurrence order. */
  names: string[];
  /** Category index of each value. */
  index: Map<number, number>;
  /** Category index of each text. */
  byName: Map<string, number>;
}

/** Distinct texts of one column of a triple list, in first-occurrence order. */
export function categoriesOf(triples: readonly (readonly (number | null)[])[], column: number): Categories {
  return categorised(triples, column).categories;
}

/**
 * The categories of one column of a triple list, and the category index of each entry. A view's
 * entries run scan after scan: each one's value is mostly the one before it or the category after
 * that one's, which is tried before the map (=== where the map's SameValueZero agrees, NaN and
 * all else left to the map).
 */
export function categorised(
  triples: readonly (readonly (number | null)[])[],
  column: number
): { categories: Categories; of: Int32Array } {
  const names: string[] = [];
  const values: number[] = [];
  const index = new Map<number, number>();
  const of = new Int32Array(triples.length);
  let last = -1;
  for (let i = 0; i < triples.length; i++) {
    const v = triples[i][column] as number;
    if (last >= 0 && values[last] === v) {
      of[i] = last;
      continue;
    }
    if (last + 1 < values.length && values[last + 1] === v) last++;
    else if (values.length > 0 && values[0] === v) last = 0;
    else {
      const known = index.get(v);
      if (known === undefined) {
        last = values.length;
        index.set(v, last);
        values.push(v);
        names.push(String(v));
      } else last = known;
    }
    of[i] = last;
  }
  return { categories: { names, index, byName: new Map(names.map((n, i) => [n, i])) }, of };
}
