// A flight recorder for the page: every call through the native channel (start, reply or
// rejection), the pointer events and the element they reached, the dialogs opening and
// closing, uncaught errors and console errors, and stretches in which the page's thread did
// not come back to its timers. A failing wait adds what it recorded to its message.

export const TRACE_SCRIPT = `
if (!window.__kelvaraTrace) {
  const t = (window.__kelvaraTrace = []);
  const now = () => Math.round(performance.now());
  const push = (...entry) => {
    t.push([now(), ...entry]);
    if (t.length > 4000) t.splice(0, t.length - 3000);
  };
  const describe = (el) => {
    if (!el || !el.tagName) return String(el);
    const label = el.getAttribute && (el.getAttribute('aria-label') || el.id || el.dataset?.run || '');
    const owner = el.closest && el.closest('[aria-label],[id]');
    const ownerText = owner && owner !== el ? ' in ' + (owner.getAttribute('aria-label') || owner.id) : '';
    return el.tagName.toLowerCase() + (label ? '[' + label + ']' : '') + ownerText;
  };
  const handler = window.webkit.messageHandlers.kelvara;
  const post = handler.postMessage.bind(handler);
  let n = 0;
  try {
    handler.postMessage = (message) => {
      const id = ++n;
      let cmd = '?';
      try { const m = JSON.parse(message); cmd = m.cmd + (m.args && Object.keys(m.args).length ? ' ' + JSON.stringify(m.args).slice(0, 120) : ''); } catch {}
      push('>', id, cmd);
      return post(message).then(
        (reply) => (push('<', id, typeof reply === 'string' ? reply.length + ' chars' : JSON.stringify(reply).slice(0, 200)), reply),
        (error) => { push('!', id, String(error)); throw error; });
    };
  } catch (error) {
    push('channel not traced', String(error));
  }
  for (const type of ['pointerdown', 'pointerup', 'click']) {
    document.addEventListener(type, (e) => push(type, describe(e.target), e.clientX, e.clientY), true);
  }
  window.addEventListener('error', (e) => push('error', e.message, e.filename, e.lineno));
  window.addEventListener('unhandledrejection', (e) => push('rejection', String(e.reason?.stack ?? e.reason)));
  const consoleError = console.error;
  console.error = (...args) => { push('console.error', args.map((a) => String(a?.stack ?? a)).join(' ')); consoleError(...args); };
  const opened = new WeakMap();
  let status = '';
  new MutationObserver(() => {
    for (const d of document.querySelectorAll('dialog')) {
      if (opened.get(d) !== d.open) { opened.set(d, d.open); push(d.open ? 'dialog open' : 'dialog closed', d.id); }
    }
    const now = document.querySelector('[data-testid=load-status]')?.textContent.trim() ?? '';
    if (now !== status) { status = now; push('load status', now); }
  }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['open'] });
  let last = now();
  setInterval(() => { const at = now(); if (at - last > 250) push('busy', at - last); last = at; }, 50);
  push('trace started');
}`;

/** Starts the recorder in the session's page (once; it lives as long as the document). */
export async function startTrace(app) {
  await app.script(TRACE_SCRIPT);
}

/** The recorder's entries of one kind (as 'load status'), each [time, kind, ...values]. */
export async function traceEntries(app, kind) {
  return app.script('return (window.__kelvaraTrace ?? []).filter((e) => e[1] === arguments[0])', kind);
}

/** The recorder's last `last` entries, one line each, or why they could not be read. */
export async function traceText(app, last = 400) {
  try {
    const entries = await app.script('return window.__kelvaraTrace?.slice(-arguments[0]) ?? null', last);
    if (!entries) return 'no trace in the page';
    return entries.map((e) => e.map((v) => (typeof v === 'string' ? v : JSON.stringify(v))).join(' ')).join('\n');
  } catch (error) {
    return `the trace could not be read: ${error.message}`;
  }
}
