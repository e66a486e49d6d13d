import type { Windows } from '$lib/host/types';

/** A window for test hosts: labelled "main", every operation succeeds and does nothing. */
export function quietWindow(): Windows {
  return {
    label: () => 'main',
    title: async () => 'Kelvara',
    minimize: async () => undefined,
    maximize: async () => undefined,
    unmaximize: async () => undefined,
    isMaximized: async () => false,
    close: async () => undefined,
    startDragging: async () => undefined,
    setProgress: async () => undefined,
    onMaximizedChanged: async () => () => undefined,
    setTheme: async () => undefined,
    onCloseRequested: async () => () => undefined,
    open: async () => undefined
  };
}
