// Starts the real program under WebKitWebDriver and drives its pages. Every start gets a
// program folder of its own (the executable with stand-in engines beside it) and a home
// folder that holds the web view's storage, so that a restart can reuse it.
import { execFileSync, spawn } from 'node:child_process';
import { appendFileSync, copyFileSync, cpSync, mkdirSync, mkdtempSync, writeFileSync, chmodSync, existsSync, openSync, readdirSync, readFileSync, readlinkSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, afterEach, before, beforeEach } from 'node:test';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');
const require = createRequire(path.join(root, 'web/package.json'));
const { Builder, until, By } = require('selenium-webdriver');
export { By, until };

export const buildDir = process.env.KELVARA_BUILD_DIR ?? path.join(root, 'build');

// Stand-in engine: writes the bytes of "output" in its working folder when there is one,
// then exits with the code written in "exit-code", or waits to be killed when there is none.
const engineScript = `#!/bin/sh
echo "engine in $(pwd)"
echo "to the error stream" >&2
if [ -f output ]; then cat output; fi
if [ -f errors ]; then cat errors >&2; fi
if [ -f exit-code ]; then exit "$(cat exit-code)"; fi
touch started
exec sleep 60
`;

/**
 * A program folder of its own. Options: `engine: 'stand-in'` puts the built stand-in engine
 * (build/binaries) beside the program instead of the scripted one; `resources: true` copies
 * the built resources folder (the shipped presets) beside it; `pageExtension: false` leaves out
 * the page extension.
 */
export function makeProgramFolder({ engine = 'script', resources = false, pageExtension = true } = {}) {
  const base = mkdtempSync(path.join(os.tmpdir(), 'kelvara-e2e-'));
  const program = path.join(base, 'program');
  mkdirSync(path.join(program, 'binaries'), { recursive: true });
  const exe = path.join(buildDir, 'kelvara');
  if (!existsSync(exe)) throw new Error(`no program at ${exe}; build it first`);
  copyFileSync(exe, path.join(program, 'kelvara'));
  chmodSync(path.join(program, 'kelvara'), 0o755);
  // The page extension that takes large replies; without it they travel in the replies themselves.
  const extension = path.join(buildDir, 'page-extension');
  if (pageExtension) {
    if (!existsSync(extension)) throw new Error(`no page extension at ${extension}; build it first`);
    cpSync(extension, path.join(program, 'page-extension'), { recursive: true });
  }
  for (const name of ['Quorsix', 'Quorwick']) {
    const target = path.join(program, 'binaries', name);
    if (engine === 'stand-in') {
      const built = path.join(buildDir, 'binaries', name);
      if (!existsSync(built)) throw new Error(`no stand-in engine at ${built}; build it first`);
      copyFileSync(built, target);
    } else {
      writeFileSync(target, engineScript);
    }
    chmodSync(target, 0o755);
  }
  if (resources) {
    const shipped = path.join(buildDir, 'resources');
    if (!existsSync(shipped)) throw new Error(`no resources at ${shipped}; build it first`);
    cpSync(shipped, path.join(program, 'resources'), { recursive: true });
  }
  const home = path.join(base, 'home');
  mkdirSync(home);
  // The desktop's user folders name a Documents folder of its own.
  const documents = path.join(home, 'Documents');
  mkdirSync(documents);
  mkdirSync(path.join(home, 'config'));
  writeFileSync(path.join(home, 'config', 'user-dirs.dirs'), 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n');
  // The system browser of this home only writes down the addresses it is given.
  const opened = path.join(base, 'opened-addresses');
  const browser = path.join(home, 'browser.sh');
  writeFileSync(browser, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(browser, 0o755);
  mkdirSync(path.join(home, 'data', 'applications'), { recursive: true });
  writeFileSync(path.join(home, 'data', 'applications', 'kelvara-test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${browser} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`);
  writeFileSync(path.join(home, 'config', 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=kelvara-test-browser.desktop\nx-scheme-handler/https=kelvara-test-browser.desktop\n');
  const dialogAnswers = path.join(base, 'dialog-answers');
  return { base, program, exe: path.join(program, 'kelvara'), home, documents, opened, dialogAnswers };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

async function waitForPort(port, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const open = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => (socket.end(), resolve(true)));
      socket.on('error', () => resolve(false));
    });
    if (open) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`WebKitWebDriver did not listen on ${port}`);
}

/** Whether process `pid` runs: an ended process that nobody has reaped yet (state Z) does not. */
export function alive(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '')[0] !== 'Z';
  } catch {
    return false;
  }
}

/** The running processes (not yet ended) of this program folder's executable. */
export function programPids(folder) {
  const pids = [];
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      if (alive(pid) && readlinkSync(`/proc/${pid}/exe`) === folder.exe) pids.push(Number(pid));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return pids;
}

/** The processes started, directly or further down, by `pids` (the program's web and network processes). */
export function descendants(pids) {
  const children = new Map();
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const parent = Number(readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').split(' ')[1]);
      children.set(parent, [...(children.get(parent) ?? []), Number(pid)]);
    } catch {
      // gone meanwhile
    }
  }
  const found = [];
  const walk = (pid) => (children.get(pid) ?? []).forEach((child) => (found.push(child), walk(child)));
  pids.forEach(walk);
  return found;
}

/** The running web processes among the processes under `pids` (the kernel keeps 15 characters of a name). */
export function webProcesses(pids) {
  return descendants(pids).filter((pid) => {
    try {
      return alive(pid) && readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'WebKitWebProces';
    } catch {
      return false;
    }
  });
}

/**
 * A script failure that a page busy drawing gives: the script's time ran out, or the driver
 * answered with an error that says nothing. A stale or missing element names itself.
 */
export function busyPageFailure(error) {
  return error?.name === 'ScriptTimeoutError' || !String(error?.message ?? '').trim();
}

/** A click the driver refused before sending it: the element is hidden or covered for now. */
export function notClickableYet(error) {
  return error?.name === 'ElementNotInteractableError' || error?.name === 'ElementClickInterceptedError';
}

/**
 * The one deadline rule of every wait whose condition must come true: a minute, or the `ms` a
 * wait asks for when that is longer, times KELVARA_E2E_PATIENCE (a factor, default 1). A wait
 * ends as soon as its condition holds, so a generous deadline costs a sound program nothing; a
 * short one only measures how busy the machine is.
 */
export const patience = (() => {
  const text = process.env.KELVARA_E2E_PATIENCE;
  if (text === undefined || text === '') return 1;
  const factor = Number(text);
  if (!(factor > 0)) throw new Error(`KELVARA_E2E_PATIENCE must be a factor above 0, not "${text}"`);
  return factor;
})();
export const deadline = (ms = 0) => Math.round(Math.max(ms, 60000) * patience);

/** How often a long wait says that it still waits, so that no wait is silent for more than this. */
const REPORT_EVERY = 30000;
let lastSaid = Date.now();
/** Writes a line of progress on stderr, where the test runner shows it as it comes. */
function say(line) {
  lastSaid = Date.now();
  process.stderr.write(`  … ${line}\n`);
}

/**
 * Waits until `check` gives a true value and gives it. `ms`, when given, is the least time to
 * wait (the rule above may give more); `waitFor(check, what)` takes the rule's own time. Every
 * 30 s it says on stderr what it still waits for.
 */
export async function waitFor(check, ms, what = 'condition') {
  if (typeof ms === 'string') [ms, what] = [undefined, ms];
  const start = Date.now();
  const end = start + deadline(ms);
  let report = start + REPORT_EVERY;
  for (;;) {
    const value = await check();
    if (value) return value;
    const now = Date.now();
    if (now > end) throw new Error(`timed out waiting for ${what} (${Math.round((now - start) / 1000)} s)`);
    if (now >= report) {
      say(`still waiting for ${what} after ${Math.round((now - start) / 1000)} s`);
      report += REPORT_EVERY;
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

/**
 * Checks that something does NOT happen: `check` must keep giving a true value for `ms` (a
 * short, fixed time of its own, not the rule above); throws naming `what` as soon as it does not.
 */
export async function holdsFor(check, ms, what = 'condition') {
  const end = Date.now() + ms;
  for (;;) {
    if (!(await check())) throw new Error(`${what} did not hold for ${ms} ms`);
    if (Date.now() > end) return;
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The case that runs now, when it started and the stage it last named: a case that runs long
// says every 30 s where it is, so that a run is never silent for longer. Only under the test
// runner: a benchmark that uses the harness has no cases.
let current = null;
const underTestRunner = !!process.env.NODE_TEST_CONTEXT;
if (underTestRunner) beforeEach((t) => {
  const now = { name: t.name, start: Date.now(), stage: null };
  lastSaid = now.start;
  now.timer = setInterval(() => {
    if (Date.now() - lastSaid < REPORT_EVERY) return;
    const at = now.stage && now.stage !== now.name ? `, at "${now.stage}"` : '';
    say(`"${now.name}" still running after ${Math.round((Date.now() - now.start) / 1000)} s${at}`);
  }, 5000);
  now.timer.unref();
  current = now;
});
if (underTestRunner) afterEach(() => {
  if (current) clearInterval(current.timer);
  current = null;
});

/** Notes, without a line, what the case is at, for its next "still running" line; gives the earlier note back. */
function noteStage(what) {
  const earlier = current?.stage ?? null;
  if (current) current.stage = what;
  return earlier;
}

/** Names the stage a long case has come to, on stderr with the seconds since the case began. */
export function stage(what) {
  const at = current && what !== current.name ? ` (${Math.round((Date.now() - current.start) / 1000)} s into "${current.name}")` : '';
  if (current) current.stage = what;
  say(`${what}${at}`);
}

/**
 * With KELVARA_CORE_DUMPS set to a folder, the driver, the program and its web processes run
 * with no limit on core files and with a fresh folder under it as their working folder, where
 * the kernel writes the core of any of them that crashes (the pattern is the system's; a plain
 * "core" lands in the crashing process's working folder). Off by default: a web process's core
 * takes a hundred megabytes or more.
 */
function coreFolder() {
  const root = process.env.KELVARA_CORE_DUMPS;
  if (!root) return undefined;
  const dir = path.join(path.resolve(root), `${path.basename(process.argv[1] ?? 'run', '.mjs')}-${Date.now()}`);
  mkdirSync(dir, { recursive: true });
  return dir;
}

function driverCommand(port) {
  const driver = ['WebKitWebDriver', [`--port=${port}`]];
  return process.env.KELVARA_CORE_DUMPS ? ['prlimit', ['--core=unlimited', '--', driver[0], ...driver[1]]] : driver;
}

/**
 * Starts the program in `folder` with --automation and returns a session on its main window;
 * `env` adds variables to the program's environment (and so to its engines').
 */
export async function startProgram(folder, { env: extra = {} } = {}) {
  const earlier = programPids(folder);
  const port = await freePort();
  const env = { ...process.env, ...extra, HOME: folder.home, XDG_DATA_HOME: path.join(folder.home, 'data'),
    XDG_CACHE_HOME: path.join(folder.home, 'cache'), XDG_CONFIG_HOME: path.join(folder.home, 'config'),
    // Read by the program only when it runs with --automation.
    KELVARA_DIALOG_ANSWERS: folder.dialogAnswers ?? '',
    // The 3D view compiles GL shaders; their cache would be written into this throw-away home by
    // the web process after the program has ended, racing the removal of the run's folder.
    MESA_SHADER_CACHE_DISABLE: 'true' };
  // The driver's and the program's output go to one log in the run's folder.
  const log = openSync(path.join(folder.base, 'program.log'), 'a');
  const service = spawn(...driverCommand(port), { env, stdio: ['ignore', log, log], cwd: coreFolder() });
  let driver;
  let session;
  const earlierStage = noteStage('starting the program');
  try {
    // The waits end as soon as the program is there, and a loaded machine starts it slowly.
    await waitForPort(port, deadline());
    driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({ browserName: 'kelvara', 'webkitgtk:browserOptions': { binary: folder.exe, args: ['--automation'] } })
      .build();
    // A script that a busy page runs slowly is given the patience of any other wait, twice over:
    // a script may itself wait for a condition in the page by the same rule.
    await driver.manage().setTimeouts({ script: 2 * deadline() });
    session = new Session(driver, service, folder);
    session.pids = programPids(folder).filter((pid) => !earlier.includes(pid));
    await waitFor(async () => (await driver.getCurrentUrl()).endsWith('/preprocessor'), 'the preprocessor page');
    await waitFor(() => session.script('return !!window.__kelvara'), 'the bridge');
    noteStage(earlierStage);
    return session;
  } catch (error) {
    // A start that failed or timed out ends what it started, the driver and the program with
    // its web processes, so that the test file can end and the next start finds none of them.
    if (!session) {
      session = new Session(driver, service, folder);
      session.pids = programPids(folder).filter((pid) => !earlier.includes(pid));
    }
    await session.stop();
    throw error;
  }
}

/** Whether process `pid` is still the process that `start` (its start time) named. */
function sameProcess(pid, start) {
  try {
    const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').split(' ');
    return fields[0] !== 'Z' && fields[19] === start;
  } catch {
    return false;
  }
}

/** Each of `pids` with its start time, so that a number the system gives again is not taken for it. */
function withStartTimes(pids) {
  const out = [];
  for (const pid of pids) {
    try {
      out.push([pid, readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').split(' ')[19]]);
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

export class Session {
  constructor(driver, service, folder) {
    this.driver = driver;
    this.service = service;
    this.folder = folder;
  }
  /**
   * Queues answers for the program's next native dialogs, one each: a path text, a list, or
   * null for a cancelled dialog. A dialog with no answer queued is shown for real.
   */
  answerDialogs(...answers) {
    appendFileSync(this.folder.dialogAnswers, answers.map((a) => JSON.stringify(a) + '\n').join(''));
  }
  /** Every dialog and message the program asked for so far: {op, options} or {op: 'message', message}. */
  askedDialogs() {
    const file = this.folder.dialogAnswers + '.asked';
    if (!existsSync(file)) return [];
    return readFileSync(file, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
  }
  /**
   * Waits until the dialog that `css` names is open and has stopped moving. A dialog grows into
   * place as it opens; a click on a button in it before that ends is aimed at where the button
   * was, and the press comes when the button has moved away from under it. An animation that
   * never ends (a spinner) moves nothing and is not waited for.
   */
  async dialogReady(css, ms = undefined) {
    await waitFor(() => this.script(`const d = document.querySelector(arguments[0]);
      return !!d && d.open && d.getAnimations({ subtree: true })
        .every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().endTime === Infinity);`, css),
    ms, `the dialog ${css} to open`);
  }
  script(body, ...args) {
    return this.driver.executeScript(body, ...args);
  }
  /**
   * From now on notes every state of the page that `body` (the body of a function that returns
   * a value, or null when there is nothing to note) finds at a change of the document, so that a
   * state lasting less than a few round trips of the driver on a busy machine can still be
   * checked afterwards with `watched(name)`. Repeats of the last state are noted once.
   */
  async watch(name, body) {
    await this.script(`const name = arguments[0];
      const read = () => { ${body} };
      window.__watched ??= {};
      window.__watchers ??= {};
      window.__watchers[name]?.disconnect();
      const seen = (window.__watched[name] = []);
      const note = () => {
        const value = read();
        if (value === null || value === undefined) return;
        if (seen.length && JSON.stringify(seen[seen.length - 1]) === JSON.stringify(value)) return;
        seen.push(value);
      };
      window.__watchers[name] = new MutationObserver(note);
      window.__watchers[name].observe(document.documentElement,
        { subtree: true, childList: true, attributes: true, characterData: true });
      note();`, name);
  }
  /** The states `watch(name, …)` has noted so far, oldest first. */
  watched(name) {
    return this.script('return window.__watched?.[arguments[0]] ?? [];', name);
  }
  /**
   * Scrolls `element` into view and clicks it, as a user would once it can be clicked. Two kinds
   * of failure are tried again until `ms` have passed, since the driver has sent no click when
   * it gives them: the scroll's script timing out or failing with no message while the page is
   * busy for seconds (a large heat map being drawn), and the element not yet clickable while it
   * shows or leaves (a menu that opens on focus fades in, a dialog grows into place). Any other
   * failure is thrown at once; a click the driver has sent is never sent again. `ms` is the
   * least time to try for, as in `waitFor`.
   */
  async click(element, ms = undefined) {
    const end = Date.now() + deadline(ms);
    for (let attempt = 1; ; attempt++) {
      let stage = 'scrolling to the element';
      try {
        await this.script('arguments[0].scrollIntoView({ block: "nearest" })', element);
        stage = 'clicking the element';
        await element.click();
        return;
      } catch (error) {
        const retried = stage === 'clicking the element' ? notClickableYet(error) : busyPageFailure(error);
        if (!retried || Date.now() > end) {
          error.message = `${stage} (attempt ${attempt}): ${error.name}: ${error.message || 'no message'}`;
          throw error;
        }
        await new Promise((r) => setTimeout(r, 100));
      }
    }
  }
  /** Runs `body` as an async function in the page; resolves {ok, value} or {ok:false, error}. */
  async call(body, ...args) {
    return this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const args = Array.prototype.slice.call(arguments, 0, -1);
       (async (...args) => { ${body} })(...args).then(
         (value) => done({ ok: true, value: value === undefined ? null : value }),
         (error) => done({ ok: false, error: String(error) }));`,
      ...args
    );
  }
  /** Sends one call through the page's bridge. */
  invoke(command, args = {}) {
    return this.call('return window.__kelvara.invoke(args[0], args[1]);', command, args);
  }
  /** Whether the program this session started still runs. */
  running() {
    return this.pids.some(alive);
  }
  /**
   * Ends the session and the program it started. The program ends as if it were killed, so what
   * it kept of unsaved changes against a crash would be offered at the next start in the same
   * home: that record goes too, unless `keepUnsaved` (a test of that offer) keeps it.
   */
  async stop({ keepUnsaved = false } = {}) {
    const earlierStage = noteStage('stopping the program');
    // The web and network processes, noted while the program still runs: once it has ended they
    // belong to no one, and the web view may still be writing its storage into the run's folder.
    const children = withStartTimes(descendants(this.pids ?? []));
    // A program that no longer answers leaves the driver waiting on it for ever. The times
    // below are not deadlines of conditions: each ends in a kill, and the end is then waited for.
    let timer;
    try {
      if (this.driver) await Promise.race([this.driver.quit(), new Promise((r) => (timer = setTimeout(r, 10000)))]);
    } catch {
      // the program ends with its last window, which may close the session first
    } finally {
      clearTimeout(timer);
    }
    if (this.service.exitCode === null && this.service.signalCode === null) {
      const gone = new Promise((r) => this.service.once('exit', r));
      this.service.kill();
      if (!(await within(gone, 3000))) this.service.kill('SIGKILL');
    }
    // The session may leave the program's window open; end the process this session started.
    const end = Date.now() + 3000;
    while (this.running() && Date.now() < end) await sleep(50);
    const started = [...children, ...withStartTimes(descendants(this.pids ?? [])), ...withStartTimes(this.pids ?? [])];
    const kill = () => {
      for (const [pid, start] of started) {
        try {
          if (sameProcess(pid, start)) process.kill(pid, 'SIGKILL');
        } catch {
          // already gone
        }
      }
    };
    // A web process whose program is killed waits for the program's messages, and WebKit's
    // watchdog ends it with a trap (and a core file) when it is slow to go: it goes with the program.
    if (this.running()) kill();
    // Only once none of them runs may the caller remove the run's folder: one left after its
    // program ended is given a few seconds to finish, then ended.
    const alone = () => !started.some(([pid, start]) => sameProcess(pid, start));
    if (!(await waitUntil(alone, 5000))) {
      kill();
      await waitUntil(alone, deadline());
    }
    if (!keepUnsaved) rmSync(path.join(this.folder.home, 'data', 'kelvara', 'unsaved-project.json'), { force: true });
    noteStage(earlierStage);
  }
}

/**
 * What stands between a case and the page it expects: open dialogs and open menus (a title-bar
 * menu's list follows its button; a drop-down is open while it holds the focus).
 */
function leftOpen(app) {
  return app.script(`const name = (e) => (e.id ? '#' + e.id : e.tagName.toLowerCase()) +
      (e.textContent.trim() ? ' "' + e.textContent.trim().slice(0, 30) + '"' : '');
    return [...[...document.querySelectorAll('dialog[open]')].map((d) => 'dialog ' + name(d)),
      ...[...document.querySelectorAll('[aria-expanded=true] + ul.menu')].map((m) => 'menu ' + name(m.parentElement)),
      ...[...document.querySelectorAll('.dropdown:focus-within')].map((m) => 'drop-down ' + name(m))];`);
}

/** The program's visible windows besides its main one: a message box, a file chooser, a tooltip. */
function otherWindows(app) {
  let ids;
  try {
    ids = xdotool('search', '--onlyvisible', '--pid', app.pids[0], '--name', '.').split('\n').filter(Boolean);
  } catch {
    return []; // none (xdotool fails when its search finds nothing)
  }
  const main = mainWindowId(app);
  return ids.filter((id) => id !== main);
}

/**
 * A message box or file chooser a case left up gets Escape, as a user closes it (a window that
 * Escape does not close, such as the console, stays). A tooltip cannot be given the
 * keyboard (its activation fails or times out) and is left as it is: it goes when the pointer
 * next moves.
 */
function closeOtherWindows(app) {
  const others = otherWindows(app);
  const activate = (id) => execFileSync('xdotool', ['windowactivate', '--sync', id], { stdio: 'ignore', timeout: 3000 });
  for (const id of others) {
    try {
      activate(id);
      xdotool('key', '--clearmodifiers', 'Escape');
    } catch {
      // a tooltip, or gone meanwhile
    }
  }
  // The keyboard goes back to the main window, where the next case expects it.
  if (others.length) {
    try {
      activate(mainWindowId(app));
    } catch {
      // the window manager's own time; the case's first click gives it the focus too
    }
  }
}

/**
 * Brings the program that a file shares between its cases back to where each case starts: no
 * dialog and no menu open in the page, no element focused, no message box or file chooser up. A failed case
 * leaves its dialog up, and every later click would land on it. Escape is pressed as a user
 * would, a few times; what it leaves open is then closed through the page. When the program has
 * ended, or its page does not come back within the deadline rule, it is stopped and `restart`
 * (when given) starts it again: settle gives the session to go on with.
 */
export async function settle(app, { restart } = {}) {
  const end = Date.now() + deadline();
  let open = [];
  let failure;
  if (app?.running()) closeOtherWindows(app);
  for (let round = 0; app?.running() && Date.now() < end; round++) {
    try {
      open = await leftOpen(app);
      if (open.length === 0) return app;
      if (round < 3) await app.driver.actions().sendKeys('\uE00C').perform();
      else
        await app.script(`for (const d of document.querySelectorAll('dialog[open]')) d.close();
          window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));`);
      await app.script('document.activeElement?.blur()');
    } catch (error) {
      failure = error;
    }
    await sleep(300);
  }
  const why = !app?.running() ? 'the program has ended'
    : `still open after ${Math.round(deadline() / 1000)} s: ${open.join(', ') || 'none'}${failure ? ` (${failure.message})` : ''}`;
  if (!restart) throw new Error(`the program did not come back to where a case starts: ${why}`);
  say(`restarting the program, which did not come back to where a case starts: ${why}`);
  await app?.stop();
  return restart();
}

/** Whether `promise` settled within `ms`. */
async function within(promise, ms) {
  let timer;
  const settled = await Promise.race([promise.then(() => true), new Promise((r) => (timer = setTimeout(() => r(false), ms)))]);
  clearTimeout(timer);
  return settled;
}

/** Whether `check` held within `ms`, looked at every 50 ms. */
async function waitUntil(check, ms) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) return false;
    await sleep(50);
  }
  return true;
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
/**
 * Runs xdotool, the real mouse and keys and the window queries, and gives what it printed. A
 * search walks every window of the screen, and one that closes under it (a tooltip, a menu)
 * ends the walk with BadWindow: the search is made again then, the other commands are not.
 */
export function xdotool(...args) {
  for (let attempt = 1; ; attempt++) {
    try {
      return execFileSync('xdotool', args.map(String), { stdio: ['ignore', 'pipe', 'pipe'] }).toString().trim();
    } catch (error) {
      const vanished = args[0] === 'search' && /BadWindow/.test(String(error.stderr ?? ''));
      if (!vanished || attempt === 5) throw error;
    }
  }
}

/**
 * The program's main window: the largest of its visible windows named "Kelvara". Its message
 * boxes and the tooltips of the page's `title` texts are windows of the same name, and one of
 * them can come first in a search. Without `app`, of whichever program runs on the display.
 */
export function mainWindowId(app = null) {
  const area = (id) => {
    try {
      const shell = xdotool('getwindowgeometry', '--shell', id);
      return Number(/WIDTH=(\d+)/.exec(shell)[1]) * Number(/HEIGHT=(\d+)/.exec(shell)[1]);
    } catch {
      return -1; // gone since the search (a tooltip)
    }
  };
  const owner = app ? ['--pid', app.pids[0]] : [];
  const ids = xdotool('search', '--onlyvisible', ...owner, '--name', '^Kelvara$').split('\n').filter(Boolean);
  return ids.map((id) => [id, area(id)]).reduce((best, next) => (next[1] > best[1] ? next : best))[0];
}

/**
 * Notes where the File menu (`fileButton`) and its "Save project" entry lie on the screen, for
 * the real pointer once the driver's session is gone with a crashed web process. The function
 * it gives saves through them, again until `saved()` holds: the reloaded page may not take the
 * first clicks.
 */
export async function saveByMouseLater(app, fileButton) {
  await fileButton.click();
  await waitFor(() => app.script("return !!document.querySelector('#fileMenuDropdown ul')"), 'the File menu');
  const spots = await app.script(`const at = (e) => { const r = e.getBoundingClientRect(); return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]; };
    const save = [...document.querySelectorAll('#fileMenuDropdown ul button')].find((b) => b.textContent.trim() === 'Save project');
    return { file: at(arguments[0]), save: at(save) };`, fileButton);
  await fileButton.click();
  const place = Object.fromEntries(xdotool('getwindowgeometry', '--shell', mainWindowId(app)).split('\n').map((l) => l.split('=')));
  const screen = ([x, y]) => [Number(place.X) + x, Number(place.Y) + y];
  return (saved, what) =>
    waitFor(async () => {
      xdotool('key', 'Escape');
      xdotool('mousemove', ...screen(spots.file));
      xdotool('click', 1);
      await sleep(1000);
      xdotool('mousemove', ...screen(spots.save));
      xdotool('click', 1);
      await sleep(2000);
      return saved();
    }, 90000, what);
}

/**
 * Runs a window manager for the suite that calls this at its top: maximising, activating,
 * focus and modal boxes take one; without one the suite says so at once. It is gone before the
 * next suite starts on this display (it would manage that suite's windows too), and the pointer
 * goes back to the display's middle, over the next suite's window: the results page's layout
 * tabs do not finish leaving while the pointer is outside the window.
 */
export function useWindowManager() {
  let windowManager;
  before(async () => {
    windowManager = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
    await new Promise((resolve, reject) => {
      windowManager.once('error', (error) => reject(new Error(`no window manager: ${error.message}`)));
      windowManager.once('spawn', () => setTimeout(resolve, 1000));
    });
  });
  after(async () => {
    if (windowManager && windowManager.exitCode === null && windowManager.signalCode === null) {
      const gone = new Promise((r) => windowManager.once('exit', r));
      windowManager.kill();
      const timer = setTimeout(() => windowManager.kill('SIGKILL'), 3000);
      await gone;
      clearTimeout(timer);
    }
    const [width, height] = xdotool('getdisplaygeometry').split(' ').map(Number);
    xdotool('mousemove', Math.floor(width / 2), Math.floor(height / 2));
  });
}
