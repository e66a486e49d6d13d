// A plot's title row in a narrow frame: its control groups stay in the row, in their order, as
// far as they fit; the rest move into the row's menu. The title and the zoom tool always stay.

export interface TitleRowWidths {
  /** The room inside the row, in px. */
  available: number;
  /** What always stays: the title at its full width, the active dot, the zoom tool. */
  fixed: number;
  /** Each movable group's width with its divider, in row order. */
  groups: readonly number[];
  /** The menu button with its divider, shown once any group has moved. */
  menu: number;
  /** The row's gap between neighbouring items. */
  gap: number;
}

/** How many of the groups, from the first, stay in the row. */
export function groupsInRow({ available, fixed, groups, menu, gap }: TitleRowWidths): number {
  let used = fixed;
  const widths: number[] = [];
  for (const group of groups) {
    used += gap + group;
    widths.push(used);
  }
  if (widths.length === 0 || widths[widths.length - 1] <= available) return groups.length;
  // With a group moved, the menu button takes its place in the row.
  for (let kept = groups.length - 1; kept > 0; kept--) {
    if (widths[kept - 1] + gap + menu <= available) return kept;
  }
  return 0;
}
