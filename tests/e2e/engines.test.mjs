// The engines a run starts, across what can end under them: an engine that ends at once, one
// that starts helpers of its own, the page's web process dying during a run or at its end, and
// the program itself killed mid-run.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, describe, it } from 'node:test';
import { alive, By, mainWindowId, makeProgramFolder, sleep, startProgram, useWindowManager, waitFor, webProcesses, xdotool } from './harness.mjs';
import { grabScreen, saveScreen } from './support/screen.mjs';

const folder = makeProgramFolder();
useWindowManager();
after(() => rmSync(folder.base, { recursive: true, force: true }));

// The engine's doing is read from its run's name: "quick<code>_<n>" writes its results and ends
// at once with <code>; "helper…" starts a helper process and waits for it; "hold…" waits for a
// file "go", writes its results and ends with 0; "done…" writes its results and runs on; "half…"
// writes one result file and runs on.
const engine = `#!/bin/sh
name="$(basename "$(pwd)")"
case "$name" in
  quick*) touch quorcontrol utPelmin.txt utPelmin-C.dat utPelmin-A.dat; n="\${name#quick}"; exit "\${n%%_*}";;
  helper*) sleep 600 & echo $! > helper; touch started; wait; exit 0;;
  hold*) touch started; while [ ! -e go ]; do sleep 0.05; done
    touch quorcontrol utPelmin.txt utPelmin-C.dat utPelmin-A.dat; echo $$ > engine; touch ended; exit 0;;
  done*) touch quorcontrol utPelmin.txt utPelmin-C.dat utPelmin-A.dat; echo $$ > engine; touch started; exec sleep 600;;
  half*) touch quorcontrol utPelmin.txt; echo $$ > engine; touch started; exec sleep 600;;
esac
touch started
exec sleep 600
`;
for (const name of ['Quorsix', 'Quorwick']) {
  writeFileSync(path.join(folder.program, 'binaries', name), engine);
  chmodSync(path.join(folder.program, 'binaries', name), 0o755);
}

const projectDir = path.join(folder.documents, 'engines');
const projectFile = path.join(projectDir, 'Block.kvproj');
const runFolder = (name) => path.join(projectDir, 'simulations', 'Block', name);
mkdirSync(projectDir, { recursive: true });
writeFileSync(projectFile, JSON.stringify({ name: 'Block', data: { tree: {}, postprocessor: [] } }));
const saved = () => (JSON.parse(readFileSync(projectFile, 'utf8')).data.postprocessor ?? []).map((e) => e.name);
const engineRecords = () => {
  const dir = path.join(folder.home, 'data', 'kelvara', 'engines');
  return existsSync(dir) ? readdirSync(dir) : [];
};

// Generous: the machine may be loaded many times over.
const WAIT = 60000;
const find = (app, css) => app.driver.findElement(By.css(css));
const pidIn = (name, file) => Number(readFileSync(path.join(runFolder(name), file), 'utf8'));

/** Opens the project file as the page does after a reload, and waits until it can be run. */
async function openProject(app) {
  await app.script('sessionStorage.setItem("openProjectPath", arguments[0]); location.reload();', projectFile);
  await waitForReady(app);
}

/** Waits until the page shows the project; with `idle`, until it can start a run too. */
async function waitForReady(app, idle = true) {
  await waitFor(
    () =>
      app
        .script(`return !!window.__kelvara
          && document.querySelector('[data-testid=project-name]')?.textContent === 'Block'
          && (!arguments[0] || document.querySelector('[aria-label="start simulation"]')?.disabled === false)`, idle)
        .catch(() => false),
    WAIT,
    idle ? 'the project to open, ready to run' : 'the project to open'
  );
}

async function startRun(app, name) {
  const start = await waitFor(
    () => app.script('const b = document.querySelector(\'[aria-label="start simulation"]\'); return b && !b.disabled ? b : null'),
    WAIT,
    'the start button'
  );
  await app.click(start);
  await app.dialogReady('#startSimulationModal', WAIT);
  const field = await find(app, '#startSimulationModal input[aria-label=Name]');
  // Control+A, then the name over it.
  await field.sendKeys('\uE009a\uE009', '\uE003', name);
  await waitFor(() => app.script('return !document.querySelector("#startSimulationModal button[type=submit]").disabled'), WAIT, '"Simulate"');
  await app.click(await find(app, '#startSimulationModal button[type=submit]'));
}

/** The program's small box (question or message) once it is the active window. */
async function activeBox() {
  return waitFor(() => {
    try {
      const id = xdotool('getactivewindow');
      const width = Number(/WIDTH=(\d+)/.exec(xdotool('getwindowgeometry', '--shell', id))[1]);
      return xdotool('getwindowname', id) === 'Kelvara' && width < 900 ? id : null;
    } catch {
      return null;
    }
  }, WAIT, 'the box');
}

/** Answers the box on screen with `key` (Return: its first button), with a picture of it named `shot`. */
async function answerBox(key = 'Return', shot = null) {
  const box = await activeBox();
  await sleep(700);
  if (shot && process.env.KELVARA_E2E_SHOTS) saveScreen(grabScreen(), process.env.KELVARA_E2E_SHOTS, `${shot}.png`);
  xdotool('windowactivate', '--sync', box);
  xdotool('key', '--clearmodifiers', key);
  await waitFor(() => {
    try {
      return xdotool('getactivewindow') !== box;
    } catch {
      return true;
    }
  }, WAIT, 'the box to close');
}

/** Polls without pause: a moment a few milliseconds long is not missed. */
async function waitClosely(check, what) {
  const end = Date.now() + WAIT;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setImmediate(resolve));
  }
}

const messages = (app) => app.askedDialogs().filter((d) => d.op === 'message').map((d) => JSON.stringify(d));

/** The stop button once the run shows as running. */
const stopButton = (app) =>
  waitFor(() => app.script('return document.querySelector(\'[aria-label="stop simulation"]\')'), WAIT, 'the stop button');

/** Kills the page's one web process and waits for the page loaded again in a new one. */
async function killWebProcess(app) {
  const [web, ...others] = webProcesses(app.pids);
  assert.ok(web, 'a web process under the program');
  assert.deepEqual(others, []);
  const told = messages(app).length;
  process.kill(web, 'SIGKILL');
  await waitFor(() => webProcesses(app.pids).some((pid) => pid !== web), WAIT, 'a new web process');
  await waitFor(() => messages(app).length > told, WAIT, 'the crash to be told');
  await answerBox();
}

describe('an engine that ends at once', () => {
  it('is recorded when it exits 0 and told as failed when it exits 1, never as not started', async () => {
    const app = await startProgram(folder);
    try {
      await openProject(app);
      const runs = ['quick0_1', 'quick1_1', 'quick0_2', 'quick1_2', 'quick0_3', 'quick1_3'];
      for (const name of runs) {
        const told = messages(app).length;
        await startRun(app, name);
        if (name.startsWith('quick0')) {
          await waitFor(() => saved().includes(name), WAIT, `${name} recorded`);
          assert.ok(existsSync(path.join(runFolder(name), 'utPelmin.txt')), 'its folder kept');
        } else {
          await waitFor(() => messages(app).length > told, WAIT, `${name} told`);
          await answerBox();
          assert.match(messages(app).at(-1), new RegExp(`Simulation ${name} ended unsuccessfully`));
          await waitFor(() => !existsSync(runFolder(name)), WAIT, `${name} removed`);
        }
        await waitFor(() => app.script('return document.querySelector(\'[aria-label="start simulation"]\')?.disabled === false'), WAIT, 'ready again');
      }
      assert.deepEqual(saved(), ['quick0_1', 'quick0_2', 'quick0_3']);
      assert.equal(messages(app).filter((m) => /could not be started|not started/.test(m)).length, 0);
      await waitFor(() => engineRecords().length === 0, WAIT, 'no engine record left once every end is handled');
    } finally {
      await app.stop();
    }
  });
});

describe('an engine that starts a helper process', () => {
  it('is ended with its helper by Stop and by "Stop and close"', async () => {
    let app = await startProgram(folder);
    try {
      await openProject(app);
      await startRun(app, 'helper_stop');
      await waitFor(() => existsSync(path.join(runFolder('helper_stop'), 'helper')), WAIT, 'the helper to start');
      const helper = pidIn('helper_stop', 'helper');
      assert.ok(alive(helper));
      await app.click(await stopButton(app));
      await waitFor(() => !existsSync(runFolder('helper_stop')), WAIT, 'the stopped run removed');
      await waitFor(() => !alive(helper), WAIT, 'the helper ended with its engine');

      await startRun(app, 'helper_close');
      await waitFor(() => existsSync(path.join(runFolder('helper_close'), 'helper')), WAIT, 'the second helper');
      const second = pidIn('helper_close', 'helper');
      const id = mainWindowId();
      xdotool('windowactivate', '--sync', id);
      xdotool('key', '--clearmodifiers', 'alt+F4');
      await waitFor(() => app.askedDialogs().some((d) => d.op === 'ask' && /Stop it and close/.test(JSON.stringify(d))), WAIT, 'the question');
      await sleep(700);
      xdotool('key', '--clearmodifiers', 'Return');
      await waitFor(() => !app.running(), WAIT, 'the program to end');
      await waitFor(() => !alive(second), WAIT, 'the helper ended with the program');
      assert.equal(existsSync(runFolder('helper_close')), false);
    } finally {
      await app.stop();
    }
    // Handled whole before the program ended: the next start finds nothing to tell.
    app = await startProgram(folder);
    try {
      await openProject(app);
      // Checks that no box comes: a short wait of its own.
      await sleep(3000);
      assert.deepEqual(messages(app).filter((m) => /closed while/.test(m)), []);
    } finally {
      await app.stop();
    }
  });
});

// The driver's session ends with the page's web process: after the kill the page is reached by
// the real keys and the files only.
describe('a run whose web process dies while it runs', () => {
  /** Asks the page to close with the real keys, as the window manager's close. */
  function pressAltF4() {
    const id = mainWindowId();
    xdotool('windowactivate', '--sync', id);
    xdotool('key', '--clearmodifiers', 'alt+F4');
  }

  it('goes on, and the page loaded again follows it to its record', async () => {
    const app = await startProgram(folder);
    try {
      await openProject(app);
      await startRun(app, 'hold_on');
      await waitFor(() => existsSync(path.join(runFolder('hold_on'), 'started')), WAIT, 'the engine to start');
      await killWebProcess(app);
      // Checks that the run is not stopped by the reload: a short wait of its own.
      await sleep(5000);
      assert.ok(existsSync(path.join(runFolder('hold_on'), 'quordat')), 'the run goes on in its folder');
      writeFileSync(path.join(runFolder('hold_on'), 'go'), '');
      await waitFor(() => saved().includes('hold_on'), WAIT, 'the followed run recorded');
      await waitFor(() => !existsSync(path.join(runFolder('hold_on'), 'quordat')), WAIT, 'tidied up as any run');
      await waitFor(() => engineRecords().length === 0, WAIT, 'its record gone once its end is handled');
    } finally {
      await app.stop();
    }
  });

  it('is stopped by "Stop and close" in the page loaded again, which knows it runs', async () => {
    const app = await startProgram(folder);
    try {
      await openProject(app);
      await startRun(app, 'hold_stopped');
      await waitFor(() => existsSync(path.join(runFolder('hold_stopped'), 'started')), WAIT, 'the engine to start');
      await killWebProcess(app);
      // The page loaded again asks before it closes, as the page that started the run would.
      // The driver's session ended with the old page, and nothing on disk tells when the new one
      // listens for the close: a page not yet listening would let the window close unasked. So
      // the close is asked for once, after a while long enough for the page to load again.
      await sleep(30000);
      pressAltF4();
      await waitFor(() => app.askedDialogs().some((d) => d.op === 'ask' && /Stop it and close/.test(JSON.stringify(d))), WAIT, 'the question');
      await answerBox('Return');
      await waitFor(() => !app.running(), WAIT, 'the program to end');
      await waitFor(() => !existsSync(runFolder('hold_stopped')), WAIT, 'the stopped run removed');
      assert.equal(saved().includes('hold_stopped'), false);
    } finally {
      await app.stop();
    }
  });

  // A web process killed before it has told the program its id takes the program down with a
  // fatal error of the toolkit's own; the run then waits for the next start.
  it('goes on, or is left to the next start, when the new web process dies too before its page loaded', async () => {
    let app = await startProgram(folder);
    let survived = false;
    try {
      await openProject(app);
      await startRun(app, 'hold_twice');
      await waitFor(() => existsSync(path.join(runFolder('hold_twice'), 'started')), WAIT, 'the engine to start');
      const [first] = webProcesses(app.pids);
      process.kill(first, 'SIGKILL');
      const second = await waitFor(() => webProcesses(app.pids).find((pid) => pid !== first), WAIT, 'a new web process');
      process.kill(second, 'SIGKILL');
      // What became of the program shows after a while: a short wait of its own.
      await sleep(5000);
      assert.ok(existsSync(path.join(runFolder('hold_twice'), 'quordat')), 'the run goes on');
      assert.equal(engineRecords().length, 1, 'the engine written down');
      survived = app.running();
    } finally {
      await app.stop();
    }
    if (survived) {
      // Its run is left to the next start, which the cases after this one are not about.
      rmSync(path.join(folder.home, 'data', 'kelvara', 'engines'), { recursive: true, force: true });
      rmSync(runFolder('hold_twice'), { recursive: true, force: true });
      return;
    }
    app = await startProgram(folder);
    try {
      await waitFor(() => messages(app).some((m) => /closed while a simulation was running/.test(m)), WAIT, 'the box');
      await answerBox();
      await waitFor(() => !existsSync(runFolder('hold_twice')), WAIT, 'the half-written run handled as stopped');
      await waitFor(() => engineRecords().length === 0, WAIT, 'its record gone');
    } finally {
      await app.stop();
    }
  });

  for (const delay of [0, 10, 20, 30]) {
    it(`that ended ${delay} ms before the web process died is recorded once`, async () => {
      const name = `hold_end${delay}`;
      const app = await startProgram(folder);
      try {
        await openProject(app);
        await startRun(app, name);
        await waitFor(() => existsSync(path.join(runFolder(name), 'started')), WAIT, 'the engine to start');
        const [web] = webProcesses(app.pids);
        writeFileSync(path.join(runFolder(name), 'go'), '');
        await waitClosely(() => existsSync(path.join(runFolder(name), 'ended')), 'the engine to end');
        const engine = pidIn(name, 'engine');
        await waitClosely(() => !alive(engine), 'the engine to exit');
        if (delay > 0) await sleep(delay);
        process.kill(web, 'SIGKILL');
        await waitFor(() => webProcesses(app.pids).some((pid) => pid !== web), WAIT, 'a new web process');
        await waitFor(() => saved().includes(name), WAIT, 'the run recorded');
        // Checks that it is not recorded twice: a short wait of its own.
        await sleep(3000);
        assert.equal(saved().filter((n) => n === name).length, 1);
      } finally {
        await app.stop();
      }
    });
  }
});

describe('the program killed mid-run', () => {
  it('leaves its runs to the next start: the complete one recorded, the half-written one removed', async () => {
    const boxes = (app) => messages(app).filter((m) => /Kelvara closed while a simulation was running/.test(m));
    for (const name of ['done_killed', 'half_killed']) {
      let app = await startProgram(folder);
      const told = boxes(app).length;
      let engine;
      try {
        await openProject(app);
        await startRun(app, name);
        await waitFor(() => existsSync(path.join(runFolder(name), 'started')), WAIT, 'the engine to start');
        engine = pidIn(name, 'engine');
        for (const pid of app.pids) process.kill(pid, 'SIGKILL');
        await waitFor(() => !app.running(), WAIT, 'the program to end');
        assert.ok(alive(engine), 'the engine outlives the killed program');
      } finally {
        await app.stop();
      }
      app = await startProgram(folder);
      try {
        await waitFor(() => boxes(app).length > told, WAIT, 'the box');
        const box = boxes(app).at(-1);
        // The smaller window for the second start: the box reads as well.
        if (name === 'half_killed') xdotool('windowsize', '--sync', mainWindowId(), 960, 640);
        await answerBox('Return', `engines-left-runs-${name === 'half_killed' ? '960x640' : '1200x800'}`);
        await waitFor(() => !alive(engine), WAIT, 'the left engine ended');
        if (name === 'done_killed') {
          assert.match(box, /Recorded in its project, as its results are complete: done_killed/);
          await waitFor(() => saved().includes(name), WAIT, 'the complete run recorded');
        } else {
          assert.match(box, /Handled as stopped, as its results are incomplete: half_killed/);
          await waitFor(() => !existsSync(runFolder(name)), WAIT, 'the half-written run removed');
          assert.equal(saved().includes(name), false);
          // Its name runs again.
          await openProject(app);
          await startRun(app, name);
          await waitFor(() => existsSync(path.join(runFolder(name), 'started')), WAIT, 'the name to run again');
          await app.click(await stopButton(app));
          await waitFor(() => !existsSync(runFolder(name)), WAIT, 'stopped');
        }
      } finally {
        await app.stop();
      }
    }
  });
});
