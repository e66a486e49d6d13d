// A failed file action is told to the user in the shell's message dialog as well as written to
// the web view's console: a user whose save or export failed must not believe that it worked.
import { dialogs } from '$lib/host/commands';

/** The failure's own text: a rejection of the native side is a text, a store's an Error. */
function failureText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

/** Writes "<what> failed: <reason>" to the console and shows it in the message dialog. */
export function reportFailure(what: string, error: unknown): void {
  const text = `${what} failed: ${failureText(error)}`;
  console.error(text);
  void dialogs
    .message(text, { title: 'Kelvara', kind: 'error' })
    .catch((shown: unknown) => console.error('The message dialog could not be shown:', shown));
}
