// What the toolbar offers besides the runners: the accuracy choices and the console window.
import { windows } from '$lib/host/commands';

/** The accuracy drop-down's options, in their order: shown text, stored value. */
export const ACCURACY_OPTIONS: readonly [string, string][] = [
  ['Highest', '5'],
  ['High', '4'],
  ['Medium', '3'],
  ['Low', '2'],
  ['Lowest', '1']
];

/** Opens the console window centred over the main window, or brings it to the front when it is open. */
export function openConsoleWindow(): void {
  windows
    .open('console', {
      url: '/console',
      title: 'Console',
      decorations: false,
      minWidth: 480,
      minHeight: 320,
      centerOver: 'main'
    })
    .catch((error) => console.error('Console window not opened:', error));
}
