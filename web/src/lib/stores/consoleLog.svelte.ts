// The console window's list: the entries of the latest "log" event, followed while the window
// is open.
import type { Unlisten } from '$lib/host';
import { events, refresh } from '$lib/host/commands';
import { parseLogPayload, type LogEntry } from '$lib/model/console/log';

export class ConsoleLog {
  entries = $state<LogEntry[]>([]);

  /**
   * Follows the log: subscribes first, then asks for the log, so that the event the request
   * causes reaches the list. Returns the stop.
   */
  follow(): () => void {
    let unlisten: Unlisten | null = null;
    let ended = false;
    events
      .listen('log', (payload) => {
        this.entries = parseLogPayload(payload);
      })
      .then(
        (stop) => {
          if (ended) return stop();
          unlisten = stop;
          void refresh().catch(() => {});
        },
        (error) => console.error(error)
      );
    return () => {
      ended = true;
      unlisten?.();
    };
  }
}
