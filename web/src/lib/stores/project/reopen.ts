// The open project's file, kept for this window's session in session storage: when the web
// process under the page ends, the shell loads the page again in a new one, and the page opens
// that file again. A program started afresh has an empty session and starts with a new project.

export const REOPEN_KEY = 'openProjectPath';

type Session = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

/** Keeps `path` (null: the open project has no file) as the one to open after a reload. */
export function rememberOpenProject(storage: Session | undefined, path: string | null): void {
  try {
    if (path === null) storage?.removeItem(REOPEN_KEY);
    else storage?.setItem(REOPEN_KEY, path);
  } catch (error) {
    // A session that cannot be written only loses the reopening after a crash.
    console.error('The open project could not be noted for a reload:', error);
  }
}

/** The file that was open when the page was last loaded in this session, if any. */
export function projectToReopen(storage: Session | undefined): string | null {
  try {
    const path = storage?.getItem(REOPEN_KEY) ?? null;
    return path ? path : null;
  } catch {
    return null;
  }
}

/**
 * Opens the remembered file in `store`, which has just started with a new project; a file that
 * cannot be opened any more is reported and forgotten, leaving the new project.
 */
export async function reopenProject(
  storage: Session | undefined,
  store: { load(path: string): Promise<void> },
  report: (what: string, error: unknown) => void
): Promise<string | null> {
  const path = projectToReopen(storage);
  if (path === null) return null;
  try {
    await store.load(path);
    return path;
  } catch (error) {
    rememberOpenProject(storage, null);
    report(`Reopening project ${path}`, error);
    return null;
  }
}
