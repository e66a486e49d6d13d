import type { HostBridge } from './types';

export type * from './types';

let current: HostBridge | null = null;

/** The bridge in use: the one installed with setHost, else the web view's own. */
export function host(): HostBridge {
  if (!current) {
    throw new Error('No host bridge is installed');
  }
  return current;
}

/** Installs the bridge; the pages install the web view's at start, tests a fake. */
export function setHost(bridge: HostBridge | null): void {
  current = bridge;
}
