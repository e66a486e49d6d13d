// The colour theme of this window's pages. Each window reads it once from local storage
// under "theme" when its pages start ("dark" when nothing is stored); the root layout writes
// it back at start and after every change, so the key always holds the theme in use, and
// writes each chosen theme to a file beside it too, to learn whether the data folder kept it
// (see ThemeKeeper).

export const THEMES = ['light', 'corporate', 'retro', 'dark', 'forest', 'dracula'] as const;
export const THEME_KEY = 'theme';
const DEFAULT_THEME = 'dark';
/** The themes drawn light on dark; the shell's dialogs take their dark variant for these. */
const DARK_THEMES: readonly string[] = ['dark', 'forest', 'dracula'];

/** The colour scheme of a theme; a theme this program does not know counts as light. */
export function colorScheme(theme: string): 'dark' | 'light' {
  return DARK_THEMES.includes(theme) ? 'dark' : 'light';
}

/** The theme's name as the Settings dialog shows it: its first letter in upper case. */
export function themeLabel(theme: string): string {
  return theme.charAt(0).toUpperCase() + theme.slice(1);
}

/** The stored theme, or the default when nothing is stored or storage cannot be read. */
export function storedTheme(storage: Pick<Storage, 'getItem'> | undefined): string {
  try {
    return storage?.getItem(THEME_KEY) ?? DEFAULT_THEME;
  } catch {
    return DEFAULT_THEME;
  }
}

/**
 * Writes the theme under "theme". A write that fails (storage full or shut to this page) while
 * the key does not already hold the theme would lose the choice at the next start: it is
 * handed to `report` with what failed, so that the user learns it.
 */
export function storeTheme(
  storage: Pick<Storage, 'getItem' | 'setItem'> | undefined,
  theme: string,
  report: (what: string, error: unknown) => void
): boolean {
  try {
    if (!storage) throw new Error('this window has no local storage');
    storage.setItem(THEME_KEY, theme);
  } catch (error) {
    if (storedTheme(storage) === theme) return true;
    reportThemeLost(theme, error, report);
    return false;
  }
  return true;
}

function reportThemeLost(
  theme: string,
  error: unknown,
  report: (what: string, error: unknown) => void
): void {
  report(
    `Saving the theme ${themeLabel(theme)}`,
    new Error(
      `${error instanceof Error ? error.message : String(error)}; the next start shows the theme saved before`
    )
  );
}

/** The file in the program's data folder that the chosen theme is also written to. */
export const THEME_FILE = 'theme.txt';

/**
 * The web view writes local storage into the program's data folder later, in a process of its
 * own, and tells the page nothing when it could not (a full data folder): the theme would be
 * back to the default at the next start without a word. So each theme the user chooses is also
 * written, through the shell, to `THEME_FILE` in that same folder, and a write that fails is
 * handed to `report`: the user learns that the theme could not be kept. The writes go one after
 * the other, in the order of the choices.
 */
export class ThemeKeeper {
  #write: (theme: string) => Promise<void>;
  #report: (what: string, error: unknown) => void;
  #work: Promise<void> = Promise.resolve();

  constructor(write: (theme: string) => Promise<void>, report: (what: string, error: unknown) => void) {
    this.#write = write;
    this.#report = report;
  }

  keep(theme: string): Promise<void> {
    this.#work = this.#work.then(async () => {
      try {
        await this.#write(theme);
      } catch (error) {
        reportThemeLost(theme, error, this.#report);
      }
    });
    return this.#work;
  }
}

export class AppSettings {
  theme = $state(DEFAULT_THEME);

  constructor(storage: Pick<Storage, 'getItem'> | undefined) {
    this.theme = storedTheme(storage);
  }
}

/** This window's settings. */
export const appSettings = new AppSettings(globalThis.localStorage);
