// The console window's log model: the "log" event's payload as entries, each level's icon and
// colour, and the local time shown for an entry.

/** One line of the simulation log as the host writes it. */
export interface LogEntry {
  level: string;
  message: string;
  timestamp: string;
}

export type LevelIcon = 'info' | 'warning' | 'error' | null;

/** Parses every element of a "log" event's payload, in order; the result replaces the list. */
export function parseLogPayload(payload: readonly string[]): LogEntry[] {
  return payload.map((text) => {
    const entry = JSON.parse(text) as Partial<LogEntry>;
    return {
      level: String(entry.level ?? ''),
      message: String(entry.message ?? ''),
      timestamp: String(entry.timestamp ?? '')
    };
  });
}

/** The icon and colour class of a level; unknown levels show no icon, in the error colour. */
export function levelStyle(level: string): { icon: LevelIcon; colour: string } {
  switch (level) {
    case 'info':
      return { icon: 'info', colour: 'text-blue-500' };
    case 'warning':
      return { icon: 'warning', colour: 'text-yellow-500' };
    case 'error':
      return { icon: 'error', colour: 'text-red-500' };
    default:
      return { icon: null, colour: 'text-red-500' };
  }
}

/**
 * An entry's time in the computer's time zone, in the date-and-time form of the locale.
 * `locale` and `timeZone` default to the web view's own.
 */
export function localTime(timestamp: string, locale?: string, timeZone?: string): string {
  const when = new Date(timestamp);
  if (Number.isNaN(when.getTime())) return timestamp;
  return when.toLocaleString(locale, timeZone ? { timeZone } : undefined);
}
