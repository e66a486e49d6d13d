import { describe, expect, it } from 'vitest';
import { categorised, CURSOR_OUTLINE_STYLE, cursorStroke, HEAT_CURSOR_STROKE } from './chartStyle';
import { COLOR_SCALES, colorRamp, parseRgb, scaleKeyOf, type Rgb } from './colors';
import { colorScheme, THEMES } from '$lib/stores/settings.svelte';

describe("the A-scan cursor line's colour", () => {
  it.each([
    ['light', '#000'],
    ['corporate', '#000'],
    ['retro', '#000'],
    ['dark', '#fff'],
    ['forest', '#fff'],
    ['dracula', '#fff']
  ])('stands out on the %s theme: %s', (theme, stroke) => {
    expect(THEMES).toContain(theme);
    expect(cursorStroke(colorScheme(theme))).toBe(stroke);
  });
});

// Contrast ratio of two colours by their relative luminance, as readability guidelines define it.
function contrast(a: Rgb, b: Rgb): number {
  const lum = (c: Rgb) => {
    const [r, g, bl] = c.map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

describe('the cursor lines over a heat map', () => {
  it.each(COLOR_SCALES.map((s) => [s.key, s.colors] as const))(
    'stand out on every colour of the %s scale, by the line or by its outline',
    (_key, colors) => {
      const line = parseRgb(HEAT_CURSOR_STROKE);
      const outline = parseRgb(CURSOR_OUTLINE_STYLE.stroke);
      for (const cell of colorRamp(colors).map(parseRgb)) {
        expect(Math.max(contrast(line, cell), contrast(outline, cell))).toBeGreaterThanOrEqual(4.5);
      }
    }
  );
});

describe('the colour list', () => {
  it('marks the scale in force, told by its colours', () => {
    for (const scale of COLOR_SCALES) expect(scaleKeyOf([...scale.colors])).toBe(scale.key);
    expect(scaleKeyOf(['rgb(1,2,3)'])).toBeNull();
  });
});

describe('the categories of a column and the category of each entry', () => {
  it.each([
    // A view's entries, scan after scan: positions repeat, sample indices run round.
    { column: 0, values: [-1, -1, -1, 0.5, 0.5, 0.5], names: ['-1', '0.5'], of: [0, 0, 0, 1, 1, 1] },
    { column: 0, values: [0, 1, 2, 0, 1, 2], names: ['0', '1', '2'], of: [0, 1, 2, 0, 1, 2] },
    // Out of order: back to an earlier category, and on to one seen before past the next.
    { column: 0, values: [3, 1, 2, 1, 3, 2, 2], names: ['3', '1', '2'], of: [0, 1, 2, 1, 0, 2, 2] },
    // -0 is the category of 0, as the map has it; NaN is one category of its own.
    { column: 0, values: [0, -0, NaN, 5, NaN, -0], names: ['0', 'NaN', '5'], of: [0, 0, 1, 2, 1, 0] },
    { column: 0, values: [], names: [], of: [] }
  ])('$values', ({ column, values, names, of }) => {
    const triples = values.map((v) => [v, 7, 1]);
    const found = categorised(triples, column);
    expect(found.categories.names).toEqual(names);
    expect(Array.from(found.of)).toEqual(of);
    values.forEach((v, i) => expect(found.categories.index.get(v)).toBe(of[i]));
    expect([...found.categories.byName]).toEqual(names.map((n, i) => [n, i]));
  });
});
