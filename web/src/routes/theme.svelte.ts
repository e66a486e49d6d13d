// The colour theme of this window's pages: read from local storage under "theme" when the
// window's pages start ("dark" when nothing is stored), written back on every change.

export const themes = ['light', 'corporate', 'retro', 'dark', 'forest', 'dracula'] as const;

function storedTheme(): string {
  try {
    return globalThis.localStorage?.getItem('theme') ?? 'dark';
  } catch {
    return 'dark';
  }
}

export const appTheme = $state({ theme: storedTheme() });
