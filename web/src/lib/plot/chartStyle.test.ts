import { describe, expect, it } from 'vitest';
import { cursorStroke } from './chartStyle';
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
