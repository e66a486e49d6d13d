// The life of an engine run across the main window's close, the console and a failed run, with
// the real keys and mouse on the program's own windows and boxes.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync, chmodSync } from 'node:fs';
import path from 'node:path';
import { after, describe, it } from 'node:test';
import { By, holdsFor, mainWindowId, makeProgramFolder, sleep, stage, startProgram, useWindowManager, waitFor, webProcesses, xdotool } from './harness.mjs';
import { grabScreen, saveScreen as saveScreenAs } from './support/screen.mjs';

const folder = makeProgramFolder();
useWindowManager();
after(() => rmSync(folder.base, { recursive: true, force: true }));

// An engine that refuses runs whose name starts with "fail" as the real one refuses bad input,
// ends a "hold" run once told to (a file "go") with the code its name ends in, and otherwise
// runs until it is killed.
const engine = `#!/bin/sh
case "$(basename "$(pwd)")" in
  fail*) echo "reading quordat" >&2; echo "Quorsix: the x scan increment must be at least 1 mm" >&2; exit 1;;
  hold*) touch started; while [ ! -e go ]; do sleep 0.1; done; touch quorcontrol utPelmin.txt ended
    exit "\${PWD##*hold}";;
esac
touch started
exec sleep 600
`;
for (const name of ['Quorsix', 'Quorwick']) {
  writeFileSync(path.join(folder.program, 'binaries', name), engine);
  chmodSync(path.join(folder.program, 'binaries', name), 0o755);
}

const projectDir = path.join(folder.documents, 'work');
const projectFile = path.join(projectDir, 'Plate.kvproj');
const runFolder = (name) => path.join(projectDir, 'simulations', 'Plate', name);
mkdirSync(projectDir, { recursive: true });
writeFileSync(projectFile, JSON.stringify({ name: 'Plate', data: { tree: {}, postprocessor: [] } }));

function saveScreen(name) {
  const dir = process.env.KELVARA_E2E_SHOTS;
  if (dir) saveScreenAs(grabScreen(), dir, `${name}.png`);
}

const find = (app, css) => app.driver.findElement(By.css(css));

/** Opens the project file as the page does after a reload, and waits until it can be run. */
async function openProject(app) {
  await app.script('sessionStorage.setItem("openProjectPath", arguments[0]); location.reload();', projectFile);
  await waitFor(
    () =>
      app
        .script(`return !!window.__kelvara
          && document.querySelector('[data-testid=project-name]')?.textContent === 'Plate'
          && document.querySelector('[aria-label="start simulation"]')?.disabled === false`)
        .catch(() => false),
    'the project to open, ready to run'
  );
}

async function startRun(app, name) {
  await app.click(await find(app, '[aria-label="start simulation"]'));
  await app.dialogReady('#startSimulationModal');
  const field = await find(app, '#startSimulationModal input[aria-label=Name]');
  // Control+A, then the name over it.
  await field.sendKeys('\uE009a\uE009', '\uE003', name);
  await waitFor(() => app.script('return !document.querySelector("#startSimulationModal button[type=submit]").disabled'), '"Simulate"');
  await app.click(await find(app, '#startSimulationModal button[type=submit]'));
}

const mainWindow = () => mainWindowId();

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
  }, 'the box');
}

/** Answers the box on screen with `key` (Return: its first button; Escape: closes it unanswered). */
async function answerBox(key, shot) {
  const box = await activeBox();
  await sleep(700);
  if (shot) saveScreen(shot);
  xdotool('windowactivate', '--sync', box);
  xdotool('key', '--clearmodifiers', key);
  await waitFor(() => {
    try {
      return xdotool('getactivewindow') !== box;
    } catch {
      return true;
    }
  }, 'the box to close');
}

function pressAltF4() {
  const id = mainWindow();
  xdotool('windowactivate', '--sync', id);
  xdotool('key', '--clearmodifiers', 'alt+F4');
}

describe('closing the main window during a run', () => {
  it('asks; Cancel keeps the run, "Stop and close" stops it as Stop does, and the name is free again', async () => {
    stage('starting the program and run a');
    let app = await startProgram(folder);
    try {
      await openProject(app);
      await startRun(app, 'a');
      await waitFor(() => existsSync(path.join(runFolder('a'), 'started')), 'the engine to start');
      const before = readFileSync(projectFile, 'utf8');

      stage('Alt+F4, then Cancel');
      pressAltF4();
      await answerBox('Escape', 'runs-close-question-1200x800');
      await holdsFor(() => app.running() && existsSync(path.join(runFolder('a'), 'quordat')), 1000,
        'the program and the run going on after Cancel');
      assert.ok(app.running(), 'the program goes on after Cancel');
      assert.ok(existsSync(path.join(runFolder('a'), 'quordat')), 'the run goes on');
      assert.ok(await app.script("return !!document.querySelector('[data-testid=run-progress]')"), 'the progress shows');

      // At the smallest window the question reads as well.
      stage('Alt+F4 at 960 × 640, then "Stop and close"');
      xdotool('windowsize', '--sync', mainWindow(), 960, 640);
      pressAltF4();
      await answerBox('Return', 'runs-close-question-960x640');
      await waitFor(() => !app.running(), 'the program to end');
      // Handled as a stopped run: its folder is gone, the project file holds what it held.
      assert.equal(existsSync(runFolder('a')), false, 'no half-written run is left');
      assert.equal(readFileSync(projectFile, 'utf8'), before);
      const asked = app.askedDialogs().filter((d) => d.op === 'ask');
      assert.equal(asked.length, 2);
      assert.match(JSON.stringify(asked[0]), /A simulation is running\. Stop it and close\?/);
    } finally {
      await app.stop();
    }

    stage('starting again, and run a once more');
    app = await startProgram(folder);
    try {
      await openProject(app);
      await startRun(app, 'a');
      await waitFor(() => existsSync(path.join(runFolder('a'), 'started')), 'the same name to start again');
      const stop = await waitFor(
        () => app.script('return document.querySelector(\'[aria-label="stop simulation"]\')'),
        'the stop button'
      );
      await app.click(stop);
      await waitFor(() => !existsSync(runFolder('a')), 'the stopped run to be removed');
    } finally {
      await app.stop();
    }
  });
});

describe('a failed run', () => {
  it('is told in the main window with the engine\'s last error line, and the log keeps its lines', async () => {
    const app = await startProgram(folder);
    try {
      await openProject(app);
      await startRun(app, 'fail1');
      await answerBox('Return', 'runs-failed-1200x800');
      const messages = app.askedDialogs().filter((d) => d.op === 'message').map((d) => JSON.stringify(d));
      assert.equal(messages.length, 1);
      assert.match(messages[0], /Simulation fail1 ended unsuccessfully\. The engine's last error: Quorsix: the x scan increment must be at least 1 mm/);
      assert.equal(existsSync(runFolder('fail1')), false);
      // The same at the smallest window.
      xdotool('windowsize', '--sync', mainWindow(), 960, 640);
      await startRun(app, 'fail2');
      await answerBox('Return', 'runs-failed-960x640');
      assert.equal(app.askedDialogs().filter((d) => d.op === 'message').length, 2);
      const logged = await app.call(`let resolve;
        const got = new Promise((r) => (resolve = r));
        await window.__kelvara.host.events.listen('log', (payload) => resolve(payload));
        await window.__kelvara.invoke('refresh', {});
        return await got;`);
      assert.ok(logged.ok, logged.error);
      const lines = logged.value.map((entry) => (typeof entry === 'string' ? JSON.parse(entry) : entry).message);
      assert.deepEqual(lines.slice(-6, -3), [
        'Simulation fail1: reading quordat',
        'Simulation fail1: Quorsix: the x scan increment must be at least 1 mm',
        'Simulation fail1 ended unsuccessfully.'
      ]);
      assert.equal(lines.at(-1), 'Simulation fail2 ended unsuccessfully.');
    } finally {
      await app.stop();
    }
  });
});

describe('the console window', () => {
  it('closes with the main window, and the program ends', async () => {
    const app = await startProgram(folder);
    try {
      await app.click(await find(app, '[aria-label="view simulation log"]'));
      await waitFor(() => {
        try {
          return xdotool('search', '--onlyvisible', '--name', '^Console$') !== '';
        } catch {
          return false;
        }
      }, 'the console window');
      // The main window's own Close, with the real mouse.
      const close = await find(app, 'button[aria-label=Close]');
      const rect = await app.script('const r = arguments[0].getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];', close);
      const id = mainWindow();
      xdotool('windowactivate', '--sync', id);
      xdotool('mousemove', '--window', id, Math.round(rect[0]), Math.round(rect[1]));
      xdotool('click', 1);
      await waitFor(() => !app.running(), 'the program to end with its main window');
    } finally {
      await app.stop();
    }
  });
});

describe('a run whose web process ends while it runs', () => {
  const saved = () => JSON.parse(readFileSync(projectFile, 'utf8')).data.postprocessor ?? [];
  for (const code of [0, 1]) {
    it(`is finished after the reload as its page would have when the engine exits ${code}`, async () => {
      const name = `hold${code}`;
      const before = saved().length;
      let app = await startProgram(folder);
      try {
        await openProject(app);
        await startRun(app, name);
        await waitFor(() => existsSync(path.join(runFolder(name), 'started')), 'the engine to start');
        // The page is frozen, the engine ends, and only then does its web process die: the
        // end reaches no page.
        const [web, ...others] = webProcesses(app.pids);
        assert.ok(web, 'a web process under the program');
        assert.deepEqual(others, []);
        process.kill(web, 'SIGSTOP');
        writeFileSync(path.join(runFolder(name), 'go'), '');
        await waitFor(() => existsSync(path.join(runFolder(name), 'ended')), 'the engine to end');
        await sleep(1000);
        process.kill(web, 'SIGKILL');
        await waitFor(() => app.askedDialogs().some((d) => d.op === 'message'), 'the crash to be told');
        await waitFor(() => webProcesses(app.pids).length === 1, 'a new web process');

        if (code === 0) {
          await waitFor(() => saved().length === before + 1, 'the run recorded in the project file');
          assert.deepEqual(saved().at(-1), { group: '', name, dir: `simulations\\Plate\\${name}` });
          await waitFor(
            () => !existsSync(path.join(runFolder(name), 'quordat')) && !existsSync(path.join(runFolder(name), 'quorcontrol')),
            'the input and progress files removed'
          );
          assert.ok(existsSync(path.join(runFolder(name), '.kvcache')), 'the set-up is cached beside the run');
          assert.ok(existsSync(path.join(runFolder(name), 'utPelmin.txt')), 'the output is kept');
          assert.equal(existsSync(path.join(runFolder(name), 'quorcontrol')), false);
        } else {
          await waitFor(() => !existsSync(runFolder(name)), 'the failed run removed');
          assert.equal(saved().length, before, 'no entry for a failed run');
        }
      } finally {
        await app.stop();
      }

      // The program started again runs the name again where the run was not recorded.
      if (code !== 0) {
        app = await startProgram(folder);
        try {
          await openProject(app);
          await startRun(app, name);
          await waitFor(() => existsSync(path.join(runFolder(name), 'started')), 'the same name to start again');
          writeFileSync(path.join(runFolder(name), 'go'), '');
          await waitFor(() => !existsSync(runFolder(name)), 'the second failed run removed');
        } finally {
          await app.stop();
        }
      }
    });
  }
});

describe('a batch whose web process ends while it runs', () => {
  it('goes on with its running engine, which the page loaded again follows and stops, and starts none of the runs still queued', async () => {
    // A project of its own, in parametric mode one run at a time, sweeping the defect's X over 1, 2, 3.
    const batchDir = path.join(folder.documents, 'batch');
    const batchFile = path.join(batchDir, 'Sweep.kvproj');
    mkdirSync(batchDir, { recursive: true });
    writeFileSync(batchFile, JSON.stringify({
      name: 'Sweep',
      data: {
        tree: { Defect_Position_X: '[1,3,1]' },
        preprocessor: { parametric: { enabled: true, processes: 1 } },
        postprocessor: []
      }
    }));
    const sweepFolder = path.join(batchDir, 'simulations', 'Sweep', 'wide');
    const app = await startProgram(folder);
    try {
      await app.script('sessionStorage.setItem("openProjectPath", arguments[0]); location.reload();', batchFile);
      await waitFor(
        () => app.script(`return document.querySelector('[data-testid=project-name]')?.textContent === 'Sweep'
          && document.querySelector('[aria-label="start simulation"]')?.disabled === false`).catch(() => false),
        'the batch project to open, ready to run'
      );
      await startRun(app, 'wide');
      await waitFor(() => existsSync(path.join(sweepFolder, 'X1', 'started')), 'the first run to start');
      const [web] = webProcesses(app.pids);
      assert.ok(web, 'a web process under the program');
      const told = () => app.askedDialogs().filter((d) => d.op === 'message').length;
      const toldBefore = told();
      process.kill(web, 'SIGKILL');
      await waitFor(() => told() > toldBefore, 'the crash to be told');
      await waitFor(() => webProcesses(app.pids).length === 1, 'a new web process');
      await answerBox('Return');
      // The run goes on, followed by the page loaded again: that page asks before it closes, and
      // stops it.
      assert.ok(existsSync(path.join(sweepFolder, 'X1', 'quordat')), 'the run went on');
      // The driver's session ended with the old page, and nothing on disk tells when the new one
      // listens for the close: a page not yet listening would let the window close unasked. So
      // the close is asked for once, after a while long enough for the page to load again.
      await sleep(30000);
      pressAltF4();
      await waitFor(() => app.askedDialogs().some((d) => d.op === 'ask' && /Stop it and close/.test(JSON.stringify(d))), 'the question');
      await answerBox('Return');
      await waitFor(() => !existsSync(sweepFolder), "the batch's folder to go with its stopped run");
      // The runs still queued were never started; the driver's session ended with the page, so
      // their log lines are checked by the page suites. They must NOT start: three seconds of
      // their own.
      await sleep(3000);
      assert.equal(existsSync(path.join(sweepFolder, 'X2')), false);
      assert.equal(existsSync(path.join(sweepFolder, 'X3')), false);
    } finally {
      await app.stop();
    }
  });
});
