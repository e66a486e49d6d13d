import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { AppSettings, colorScheme, THEMES, storedTheme, themeLabel } from './settings.svelte';

describe('theme setting', () => {
  it('starts "dark" when nothing is stored or storage cannot be read, else as stored', () => {
    const throwing = {
      getItem: (): string | null => {
        throw new Error('denied');
      }
    };
    expect(storedTheme(undefined)).toBe('dark');
    expect(storedTheme({ getItem: () => null })).toBe('dark');
    expect(storedTheme(throwing)).toBe('dark');
    expect(new AppSettings({ getItem: (key) => (key === 'theme' ? 'forest' : null) }).theme).toBe('forest');
  });

  it('offers the six themes in order, each shown with a capital first letter', () => {
    expect(THEMES.map(themeLabel)).toEqual(['Light', 'Corporate', 'Retro', 'Dark', 'Forest', 'Dracula']);
  });

  it('gives each theme the colour scheme its own style sheet declares', () => {
    for (const theme of THEMES) {
      const sheet = readFileSync(`node_modules/daisyui/theme/${theme}.css`, 'utf8');
      const declared = /color-scheme:\s*(dark|light)/.exec(sheet)?.[1];
      expect([theme, colorScheme(theme)]).toEqual([theme, declared]);
    }
    expect(THEMES.filter((theme) => colorScheme(theme) === 'dark')).toEqual(['dark', 'forest', 'dracula']);
    expect(colorScheme('unknown')).toBe('light');
  });
});
