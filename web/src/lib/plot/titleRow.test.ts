import { describe, expect, it } from 'vitest';
import { groupsInRow } from './titleRow';

describe('groupsInRow', () => {
  // fixed 100, groups 80 and 120, gap 4, menu 30: all of them need 100 + 84 + 124 = 308.
  const widths = { fixed: 100, groups: [80, 120], menu: 30, gap: 4 };
  it.each([
    ['every group fits exactly', 308, 2],
    ['one px short moves the last group', 307, 1],
    ['the first group and the menu fit exactly', 100 + 84 + 34, 1],
    ['one px less moves both', 100 + 84 + 34 - 1, 0],
    ['too little even for the menu keeps none', 50, 0]
  ])('%s', (_, available, kept) => {
    expect(groupsInRow({ ...widths, available })).toBe(kept);
  });

  it('keeps a row without movable groups as it is', () => {
    expect(groupsInRow({ available: 10, fixed: 100, groups: [], menu: 30, gap: 4 })).toBe(0);
  });

  it('a wide menu button never replaces a group it is wider than', () => {
    // Moving the last group (20) in favour of a 40 px menu would not fit where the group did.
    expect(
      groupsInRow({ available: 100 + 24 + 24 - 1, fixed: 100, groups: [20, 20], menu: 40, gap: 4 })
    ).toBe(0);
    expect(groupsInRow({ available: 100 + 24 + 24, fixed: 100, groups: [20, 20], menu: 40, gap: 4 })).toBe(2);
  });
});
