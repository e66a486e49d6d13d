// Waiting for a load on the results page as a user waits for it: until the "Simulations"
// dialog closes, for as long as it says that a load is under way.
import { deadline } from '../harness.mjs';
import { traceText } from './trace.mjs';

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * After a click on a run's "load": resolves once the "Simulations" dialog has closed. While the
 * dialog names a load under way the wait goes on, up to `longest` ms in all; a dialog that stays
 * open without naming one for `idle` ms fails the wait. Both follow the harness's deadline rule,
 * the numbers given being the least times. The failure says what the dialog shows,
 * the messages the program asked for, and what the page's recorder holds.
 */
export async function waitForLoad(app, name, { idle: least = 0, longest: most = 120000 } = {}) {
  const [idle, longest] = [deadline(least), deadline(most)];
  const start = Date.now();
  let lastBusy = start;
  let shown = null;
  for (;;) {
    shown = await app.script(`const d = document.getElementById('load-results-modal');
      return { open: d.open, status: d.querySelector('[data-testid=load-status]')?.textContent.trim() ?? '' };`);
    if (!shown.open) return;
    const now = Date.now();
    if (shown.status !== '') lastBusy = now;
    if (now - lastBusy > idle || now - start > longest) break;
    await pause(100);
  }
  const why = shown.status === '' ? `open for ${idle} ms with no load under way` : `still saying "${shown.status}"`;
  const messages = app.askedDialogs().filter((d) => d.op === 'message');
  throw new Error(`the load of "${name}" did not end: the dialog is ${why}; messages shown: ${JSON.stringify(messages)}\n` +
    `page trace:\n${await traceText(app)}`);
}
