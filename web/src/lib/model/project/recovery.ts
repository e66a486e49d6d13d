// The open project's unsaved changes, kept in one file of the program's data folder while they
// last, so that a program or web process that dies takes none of them with it. The record holds
// the project's file path (none for a project never saved) and the project as a save would
// write it, and the copy of the program that keeps it: a copy that still runs keeps its own
// changes, and they are offered to no other.
import type { InstanceMark } from '$lib/host';

/** The record's file name in the program's data folder. */
export const RECOVERY_FILE = 'unsaved-project.json';

export const RESTORE = 'Restore';
export const DISCARD = 'Discard';

export interface RecoveryRecord {
  /** The project file the changes belong to; null for a project that was never saved. */
  path: string | null;
  /** The project as its file would hold it: "name" and "data". */
  project: { name: string; data: Record<string, unknown> };
  /** The copy of the program that keeps the record; none in a record written before owners. */
  owner?: InstanceMark;
}

/** The record's text for the project file text `projectText` of the file at `path`. */
export function recoveryText(path: string | null, projectText: string, owner?: InstanceMark): string {
  return JSON.stringify({ path, owner, project: JSON.parse(projectText) as unknown }, null, 4);
}

const isMark = (value: unknown): value is InstanceMark =>
  isObject(value) && Number.isInteger(value.pid) && typeof value.started === 'string';

/** Whether two marks name the same copy of the program. */
export function sameInstance(a: InstanceMark, b: InstanceMark): boolean {
  return a.pid === b.pid && a.started === b.started;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The record a text holds; throws saying why when it holds none. */
export function parseRecovery(text: string): RecoveryRecord {
  let stored: unknown;
  try {
    stored = JSON.parse(text);
  } catch (error) {
    throw new Error(`it is no JSON text (${error instanceof Error ? error.message : String(error)})`);
  }
  if (!isObject(stored)) throw new Error('it holds no JSON object');
  if (stored.path !== null && typeof stored.path !== 'string')
    throw new Error('its "path" is neither a text nor null');
  const project = stored.project;
  if (!isObject(project) || typeof project.name !== 'string' || !isObject(project.data)) {
    throw new Error('its "project" holds no project with a "name" and "data"');
  }
  const record: RecoveryRecord = { path: stored.path, project: project as RecoveryRecord['project'] };
  if (isMark(stored.owner)) record.owner = stored.owner;
  return record;
}

/** The question asked at start when the last session left the project `name` unsaved. */
export function recoveryQuestion(name: string): string {
  return `Kelvara closed without saving "${name}". Restore the unsaved changes?`;
}

/** The name a record that cannot be read is kept under, beside where it was. */
export function setAsideName(now: Date): string {
  const stamp = now.toISOString().replace(/[-:]/g, '').replace('T', '-').slice(0, 15);
  return RECOVERY_FILE.replace(/\.json$/, `.unreadable-${stamp}.json`);
}

export type RecoveryStep = { kind: 'write'; text: string } | { kind: 'remove' } | { kind: 'none' };

/**
 * What keeps the record in step with the open project: `record` is the record text of the
 * project as it is now when it has unsaved changes (null when it has none), `written` the text
 * last written (null when no record is kept). Only a change is written; a project with nothing
 * unsaved keeps no record.
 */
export function recoveryStep(record: string | null, written: string | null): RecoveryStep {
  if (record !== null) return record === written ? { kind: 'none' } : { kind: 'write', text: record };
  return written === null ? { kind: 'none' } : { kind: 'remove' };
}
