import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import {
  AppSettings,
  colorScheme,
  THEMES,
  ThemeKeeper,
  storeTheme,
  storedTheme,
  themeLabel
} from './settings.svelte';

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

  it('tells a theme that could not be saved, unless storage already holds it', () => {
    const full = (held: string | null) => ({
      getItem: () => held,
      setItem: () => {
        throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      }
    });
    const cases: [string, Pick<Storage, 'getItem' | 'setItem'> | undefined, string, string | null][] = [
      ['a full storage', full('dark'), 'forest', 'The quota has been exceeded.'],
      ['a full storage with nothing stored', full(null), 'light', 'The quota has been exceeded.'],
      ['no storage at all', undefined, 'retro', 'this window has no local storage'],
      ['a full storage that holds the theme already', full('forest'), 'forest', null],
      ['no storage, with the default theme', undefined, 'dark', null]
    ];
    for (const [name, storage, theme, reason] of cases) {
      const reports: [string, string][] = [];
      storeTheme(storage, theme, (what, error) => reports.push([what, (error as Error).message]));
      const expected =
        reason === null
          ? []
          : [
              [
                `Saving the theme ${themeLabel(theme)}`,
                `${reason}; the next start shows the theme saved before`
              ]
            ];
      expect(reports, name).toEqual(expected);
    }
    const stored = new Map<string, string>();
    const reports: unknown[] = [];
    storeTheme(
      { getItem: (key) => stored.get(key) ?? null, setItem: (key, value) => stored.set(key, value) },
      'retro',
      (...report) => reports.push(report)
    );
    expect([...stored]).toEqual([['theme', 'retro']]);
    expect(reports).toEqual([]);
  });
  it('tells a chosen theme that the data folder could not keep, and writes the choices in order', async () => {
    const written: string[] = [];
    const reports: [string, string][] = [];
    let full = false;
    let finishFirst: () => void = () => undefined;
    const first = new Promise<void>((resolve) => (finishFirst = resolve));
    const keeper = new ThemeKeeper(
      async (theme) => {
        if (theme === 'retro') await first; // a slow write: the later choices wait for it
        if (full) throw new Error('No space left on device');
        written.push(theme);
      },
      (what, error) => reports.push([what, (error as Error).message])
    );
    const retro = keeper.keep('retro');
    const forest = keeper.keep('forest');
    finishFirst();
    await Promise.all([retro, forest]);
    expect(written).toEqual(['retro', 'forest']);
    expect(reports).toEqual([]);
    full = true;
    await keeper.keep('light');
    await keeper.keep('dracula');
    expect(written).toEqual(['retro', 'forest']);
    expect(reports).toEqual([
      ['Saving the theme Light', 'No space left on device; the next start shows the theme saved before'],
      ['Saving the theme Dracula', 'No space left on device; the next start shows the theme saved before']
    ]);
    // A failed write does not stop the next one.
    full = false;
    await keeper.keep('corporate');
    expect(written).toEqual(['retro', 'forest', 'corporate']);
  });

  it('says whether local storage took the theme', () => {
    const failing = {
      getItem: () => 'dark',
      setItem: () => {
        throw new Error('full');
      }
    };
    expect(storeTheme(failing, 'forest', () => undefined)).toBe(false);
    expect(storeTheme(failing, 'dark', () => undefined)).toBe(true);
    expect(storeTheme({ getItem: () => null, setItem: () => undefined }, 'forest', () => undefined)).toBe(
      true
    );
  });
});
