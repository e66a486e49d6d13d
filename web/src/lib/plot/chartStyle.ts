// What the plots' charts share: tooltip look, cursor lines, hover border, hidden box zoom.

export const TOOLTIP_STYLE = 'font-size: 12px; color: #fff; background-color: rgba(44, 44, 44, 1);';

export const tooltipBase = {
  backgroundColor: 'rgba(44, 44, 44, 1)',
  borderWidth: 0,
  textStyle: { color: '#fff', fontSize: 12 },
  extraCssText: TOOLTIP_STYLE
};

/** Tooltip lines are joined by line breaks; every piece is a number text and its unit. */
export function tooltipLines(lines: readonly string[]): string {
  return lines.join('<br/>');
}

export const HOVER_BORDER = { itemStyle: { borderColor: '#333', borderWidth: 1 } };

/** Cursor lines at the named categories; a name that is no category of its axis draws none. */
export function cursorLines(
  vertical: { value: string; categories: ReadonlySet<string> } | null,
  horizontal: { value: string; categories: ReadonlySet<string> } | null
) {
  const data: Record<string, string>[] = [];
  if (vertical && vertical.categories.has(vertical.value)) data.push({ xAxis: vertical.value });
  if (horizontal && horizontal.categories.has(horizontal.value)) data.push({ yAxis: horizontal.value });
  return {
    silent: true,
    animation: false,
    symbol: ['none', 'none'],
    label: { show: false },
    lineStyle: { color: '#000', type: 'dashed', width: 1 },
    data
  };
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

/** Distinct texts of one column of a triple list, in first-occurrence order. */
export function categoriesOf(triples: readonly (readonly (number | null)[])[], column: number) {
  const names: string[] = [];
  const index = new Map<number, number>();
  for (const t of triples) {
    const v = t[column] as number;
    if (!index.has(v)) {
      index.set(v, names.length);
      names.push(String(v));
    }
  }
  return { names, index, set: new Set(names) };
}
