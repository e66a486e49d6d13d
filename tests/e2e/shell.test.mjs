// The real program under Xvfb: start-up, the command channel, permissions, child processes,
// the console window, the theme across a restart and the serving of unknown routes.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, beforeEach, describe, it } from 'node:test';
import { makeProgramFolder, settle, startProgram, waitFor } from './harness.mjs';

const folder = makeProgramFolder();
// The web view's helper processes may still write their shader cache for a moment after the
// program has ended; the removal tries again meanwhile.
after(() => rmSync(folder.base, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }));

describe('start-up', () => {
  it('answers the first command the page sends on load, with the store registered', () => {
    const out = execFileSync(folder.exe, [], {
      env: { ...process.env, HOME: folder.home, XDG_DATA_HOME: path.join(folder.home, 'data'), KELVARA_STARTUP_PROBE: '1' },
      timeout: 30000
    }).toString();
    assert.match(out, /first answer after [\d.]+ ms: ok/);
  });

  it('stops with the fatal message when the application cannot be built', () => {
    const env = { ...process.env, HOME: folder.home };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const run = spawnSync(folder.exe, [], { env, timeout: 30000 });
    assert.equal(run.signal, 'SIGABRT');
    assert.match(run.stderr.toString(), /error while running application: cannot open the display/);
  });
});

describe('main window', () => {
  let app;
  // Starts the program as the cases here expect it; again for a case after one that left it unusable.
  async function start() {
    app = await startProgram(folder);
    return app;
  }
  before(start);
  beforeEach(async () => {
    app = await settle(app, { restart: start });
  });
  after(async () => {
    await app?.stop();
  });

  it('shows the page in a 1200 by 800 frameless window', async () => {
    assert.match(await app.script('return document.body.innerText'), /Preprocessor/);
    assert.deepEqual((await app.invoke('plugin:window|inner_size')).value, { width: 1200, height: 800 });
    assert.equal((await app.invoke('plugin:window|is_decorated')).value, false);
    assert.equal((await app.invoke('plugin:window|title')).value, 'Kelvara');
    assert.deepEqual(await app.invoke('plugin:app|version'), { ok: true, value: '0.0.0' });
  });

  it('answers commands, and names unknown ones as not found', async () => {
    assert.deepEqual(await app.invoke('loaded_results_top'), { ok: true, value: [] });
    assert.deepEqual(await app.invoke('Log', { message: 'm', level: 'info' }), { ok: false, error: 'Command Log not found' });
    assert.deepEqual(await app.invoke('log', { message: 'm' }), {
      ok: false,
      error: 'invalid args `level` for command `log`: command log missing required key level'
    });
  });

  it('refuses calls beyond the size and depth limits and window sizes beyond the maximum, and runs on', async () => {
    // Straight into the channel, as a page that bypasses the bridge would send them.
    const raw = (build) =>
      app.call(`const text = (${build})(); return await window.webkit.messageHandlers.kelvara.postMessage(text);`);
    const deep = await raw(`() => '{"cmd":"plugin:event|emit","args":{"event":"x","payload":' +
      '['.repeat(70000) + ']'.repeat(70000) + '}}'`);
    assert.deepEqual(deep, { ok: true, value: { error: 'A call may nest at most 512 levels deep' } });
    const large = await raw(`() => '{"cmd":"log","args":{"level":"info","message":"' + 'x'.repeat(65 << 20) + '"}}'`);
    assert.deepEqual(large, {
      ok: true,
      value: { error: `A call may hold at most 67108864 bytes; this one holds ${(65 << 20) + 50}` }
    });
    // The pages' own bridge says the same before it sends such a call.
    const bridged = await app.call(`return window.__kelvara.invoke('log', { level: 'info', message: 'x'.repeat(65 << 20) })
      .then(() => 'sent', (error) => error);`);
    // (its message says it can take held replies: 15 bytes more)
    assert.deepEqual(bridged, { ok: true, value: `A call may hold at most 67108864 bytes; this one holds ${(65 << 20) + 65}` });
    for (const [width, height, refused] of [
      [70000, 70000, 'invalid window width 70000'],
      [1200, -5, 'invalid window height -5'],
      [1e308, 800, 'invalid window width 1e+308']
    ]) {
      const answer = await app.invoke('plugin:window|set_size', { width, height });
      assert.equal(answer.ok, false);
      assert.ok(answer.error.startsWith(refused), answer.error);
    }
    assert.deepEqual((await app.invoke('plugin:window|inner_size')).value, { width: 1200, height: 800 });
    assert.deepEqual(await app.invoke('log\0x', {}), { ok: false, error: 'Command log\\0x not found' });
    assert.deepEqual(await app.invoke('loaded_results_top'), { ok: true, value: [] });
  });

  it('refuses service calls the capability does not grant, and runs nothing', async () => {
    assert.deepEqual(await app.invoke('plugin:window|set_title', { title: 'changed' }), {
      ok: false,
      error: 'window:set_title not allowed'
    });
    assert.equal((await app.invoke('plugin:window|title')).value, 'Kelvara');
    const target = path.join(folder.base, 'not-written.txt');
    const refused = await app.invoke('plugin:fs|write_file', { path: target, contents: 'x' });
    assert.equal(refused.ok, false);
    assert.equal(existsSync(target), false);
  });

  it('keeps files, links and folders within their rules', async () => {
    const dir = path.join(folder.base, 'run', 'sim');
    assert.equal((await app.call('return window.__kelvara.host.fs.mkdir(args[0], { recursive: true })', dir)).ok, true);
    const file = path.join(dir, '.kvcache');
    const fs = (op, ...a) => app.call(`return window.__kelvara.host.fs.${op}(...args)`, ...a);
    assert.equal((await fs('writeTextFile', file, '{"a":"é"}')).ok, true);
    assert.deepEqual(await fs('readTextFile', file), { ok: true, value: '{"a":"é"}' });
    assert.deepEqual(await fs('exists', file), { ok: true, value: true });
    assert.equal((await fs('remove', path.join(folder.base, 'run'), { recursive: true })).ok, true);
    assert.equal(existsSync(path.join(folder.base, 'run')), false);

    const open = await app.invoke('plugin:shell|open', { url: 'file:///etc/passwd' });
    assert.deepEqual(open, { ok: false, error: 'Address not allowed: file:///etc/passwd' });
    const show = await app.invoke('plugin:opener|open_path', { path: folder.exe });
    assert.deepEqual(show, { ok: false, error: `Not a folder: ${folder.exe}` });
  });

  it('starts only the engines beside the program and reports how they end', async () => {
    const cwd = path.join(folder.base, 'engine-run');
    mkdirSync(cwd);
    writeFileSync(path.join(cwd, 'exit-code'), '3');
    const run = `return await new Promise((resolve, reject) => {
        window.__kelvara.host.process.spawn(args[0], { cwd: args[1] }, {
          onClose: (exit) => resolve(exit), onError: reject
        }).then((child) => { if (args[2]) return child.kill(); }).catch(reject);
      });`;
    assert.deepEqual(await app.call(run, 'binaries/Quorsix', cwd, false), { ok: true, value: { code: 3, signal: null } });

    // The child's error lines reach the page that started it, before or after its end; its
    // standard output, which no page takes, does not.
    const lines = await app.call(`const seen = [];
      const hooks = window.__kelvara;
      const child = hooks.child;
      hooks.child = (channel, message) => { if (message.event !== 'close') seen.push([message.event, message.line]); child(channel, message); };
      try {
        await new Promise((resolve, reject) => hooks.host.process.spawn('binaries/Quorsix', { cwd: args[0] },
          { onClose: resolve, onError: reject }).catch(reject));
        // A second line must NOT come (the standard output goes nowhere): two seconds of its own.
        for (let i = 0; i < 100 && seen.length < 2; i++) await new Promise((r) => setTimeout(r, 20));
      } finally { hooks.child = child; }
      return seen.sort();`, cwd);
    assert.deepEqual(lines, { ok: true, value: [['stderr', 'to the error stream']] });

    const waiting = path.join(folder.base, 'engine-wait');
    mkdirSync(waiting);
    assert.deepEqual(await app.call(run, 'binaries/Quorwick', waiting, true), { ok: true, value: { code: 1, signal: null } });

    for (const program of ['notepad', '/bin/sh', 'binaries/../kelvara']) {
      const refused = await app.call(run, program, cwd, false);
      assert.deepEqual(refused, { ok: false, error: `Program not allowed: ${program}` });
    }
    const args = await app.invoke('plugin:shell|spawn', { program: 'binaries/Quorsix', cwd, args: ['-c', 'x'] });
    assert.deepEqual(args, { ok: false, error: 'Arguments not allowed for binaries/Quorsix' });
    const missing = await app.call(run, 'binaries/Quorsix', path.join(folder.base, 'nowhere'), false);
    assert.equal(missing.ok, false);
  });

  it('reads the output of an engine to its end, its error lines with bytes that are not UTF-8 replaced', async () => {
    const cwd = path.join(folder.base, 'engine-bytes');
    mkdirSync(cwd);
    writeFileSync(path.join(cwd, 'exit-code'), '0');
    // More than a pipe holds comes on the standard output: an engine whose output was no longer
    // read would never end.
    const filler = Array.from({ length: 2000 }, (_, i) => `line ${i} `.padEnd(60, '.'));
    writeFileSync(path.join(cwd, 'output'), filler.join('\n') + '\nlast\n');
    writeFileSync(path.join(cwd, 'errors'), Buffer.from('before\nbad \xff\xfe byte\nlast\n', 'latin1'));
    const seen = await app.call(`const seen = [];
      const hooks = window.__kelvara;
      const child = hooks.child;
      hooks.child = (channel, message) => { if (message.event !== 'close') seen.push([message.event, message.line]); child(channel, message); };
      try {
        const exit = await new Promise((resolve, reject) => hooks.host.process.spawn('binaries/Quorsix', { cwd: args[0] },
          { onClose: resolve, onError: reject }).catch(reject));
        return { exit, seen };
      } finally { hooks.child = child; }`, cwd);
    assert.equal(seen.ok, true, seen.error);
    assert.deepEqual(seen.value.exit, { code: 0, signal: null });
    // Every error line comes before the end.
    assert.deepEqual(seen.value.seen, [
      ['stderr', 'to the error stream'],
      ['stderr', 'before'],
      ['stderr', 'bad \ufffd\ufffd byte'],
      ['stderr', 'last']
    ]);
  });

  it('shows the whole log in the console window, as plain text with levels and local times', async () => {
    const main = await app.driver.getWindowHandle();
    const opened = await app.call(
      "return window.__kelvara.host.window.open('console', { url: '/console', title: 'Console', decorations: false });"
    );
    assert.equal(opened.ok, true, opened.error);
    // A second open focuses the window instead of making another.
    assert.equal((await app.call("return window.__kelvara.host.window.open('console', { url: '/console' });")).ok, true);
    assert.deepEqual((await app.invoke('plugin:webview|list')).value, ['console', 'main']);

    const console = await waitFor(async () => (await app.driver.getAllWindowHandles()).find((h) => h !== main),
      'the console window');
    for (const [message, level] of [['<b>&', 'info'], ['careful', 'warning'], ['trace', 'debug']])
      assert.equal((await app.invoke('log', { message, level })).ok, true);

    await app.driver.switchTo().window(console);
    await waitFor(() => app.script("return document.querySelectorAll('[data-testid=console-row]').length === 3"),
      'three console rows');
    const rows = await app.script(`return [...document.querySelectorAll('[data-testid=console-row]')].map((row) => ({
        level: row.dataset.level,
        icon: row.querySelector('[data-icon]').dataset.icon,
        message: row.querySelector('[data-testid=console-message]').textContent,
        markup: row.querySelector('[data-testid=console-message]').children.length,
        time: row.querySelector('[data-testid=console-time]').textContent }))`);
    assert.deepEqual(rows.map((r) => [r.level, r.icon, r.message, r.markup]), [
      ['info', 'info', '<b>&', 0],
      ['warning', 'warning', 'careful', 0],
      ['debug', '', 'trace', 0]
    ]);
    for (const row of rows) assert.doesNotMatch(row.time, /\+00:00|T\d\d:/);
    assert.equal(await app.script("return document.querySelector('[data-testid=window-title]').textContent"), 'Console');
    // The console window holds the capability's permissions too.
    assert.deepEqual(await app.invoke('plugin:app|version'), { ok: true, value: '0.0.0' });
    await app.script("setTimeout(() => window.__kelvara.invoke('plugin:window|close'), 200)");
    await app.driver.switchTo().window(main);
    await waitFor(async () => (await app.invoke('plugin:webview|list')).value.length === 1, 'the console to close');
  });

  it('gives a window outside the capability nothing at all', async () => {
    const main = await app.driver.getWindowHandle();
    const before = await app.driver.getAllWindowHandles();
    assert.equal((await app.invoke('plugin:webview|create_webview_window', { label: 'other', url: '/console' })).ok, true);
    const other = await waitFor(async () => (await app.driver.getAllWindowHandles()).find((h) => !before.includes(h)),
      'the other window');
    await app.driver.switchTo().window(other);
    await waitFor(() => app.script('return !!window.__kelvara'), 'the bridge in the other window');
    const target = path.join(folder.base, 'from-other.txt');
    const refused = await app.invoke('plugin:fs|write_text_file', { path: target, contents: 'x' });
    assert.deepEqual(refused, { ok: false, error: 'Window "other" holds no permissions' });
    assert.deepEqual(await app.invoke('refresh'), { ok: false, error: 'Window "other" holds no permissions' });
    assert.equal(existsSync(target), false);
    await app.driver.switchTo().window(main);
    assert.equal((await app.invoke('plugin:window|close', { label: 'other' })).ok, true);
    const pages = await app.invoke('plugin:webview|create_webview_window', { label: 'web', url: 'https://example.org/' });
    assert.deepEqual(pages, { ok: false, error: "only the application's own pages can be opened" });
  });

  it('stays on its own pages and shows the not-found page for unknown routes', async () => {
    await app.script("window.location.href = 'file:///etc/hostname'");
    await new Promise((r) => setTimeout(r, 500));
    assert.match(await app.driver.getCurrentUrl(), /^kelvara:\/\/localhost\//);
    await app.driver.get('kelvara://localhost/no/such/route');
    await waitFor(async () => /404/.test(await app.script('return document.body.innerText')), 'the error page');
    assert.match(await app.script('return document.body.innerText'), /Not Found/);
  });
});

describe('restart', () => {
  it('keeps the theme across a restart, and ends when the last window closes', async () => {
    let app = await startProgram(folder);
    try {
      assert.equal(app.pids.length, 1);
      assert.equal(await app.script("return document.querySelector('[data-theme]:not(html)').dataset.theme"), 'dark');
      await app.script("localStorage.setItem('theme', 'forest')");
      // An engine still running when the program ends is ended with it.
      const waiting = path.join(folder.base, 'engine-at-exit');
      mkdirSync(waiting);
      const child = await app.call(
        "return (await window.__kelvara.host.process.spawn('binaries/Quorsix', { cwd: args[0] }, { onClose() {}, onError() {} })).pid;",
        waiting
      );
      assert.equal(child.ok, true, child.error);
      await waitFor(() => existsSync(path.join(waiting, 'started')), 'the engine to start');
      // The page does not outlive its window, so the close is not awaited there.
      await app.script("setTimeout(() => window.__kelvara.invoke('plugin:window|close'), 200)");
      await waitFor(() => !app.running(), 'the program to end');
      const ended = () => {
        try {
          return readFileSync(`/proc/${child.value}/stat`, 'utf8').replace(/^.*\) /s, '')[0] === 'Z';
        } catch {
          return true;
        }
      };
      await waitFor(ended, 'the engine to end with the program');
    } finally {
      await app.stop();
    }
    app = await startProgram(folder);
    try {
      assert.equal(await app.script("return document.querySelector('[data-theme]:not(html)').dataset.theme"), 'forest');
    } finally {
      await app.stop();
    }
  });
});
