// Unsaved changes survive the program's or its web process's death: an edited project that was
// not saved again is offered back when the program starts again with the same home folder, or
// when the page is loaded again, in the real question box (answered with the keyboard) or from
// the automation queue.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { after, describe, it } from 'node:test';
import { By, descendants, makeProgramFolder, saveByMouseLater, sleep, startProgram, useWindowManager, waitFor, webProcesses, xdotool } from './harness.mjs';
import { areaLook, grabScreen, saveScreen, windowRect } from './support/screen.mjs';

const folder = makeProgramFolder();
useWindowManager();
after(() => {
  rmSync(folder.base, { recursive: true, force: true });
});

const project = path.join(folder.documents, 'Weld.kvproj');
const record = path.join(folder.home, 'data', 'kelvara', 'unsaved-project.json');
const kept = () => (existsSync(record) ? JSON.parse(readFileSync(record, 'utf8')) : null);
const savedDensity = () => JSON.parse(readFileSync(project, 'utf8')).data.tree.Method_Material_Density;

const entry = (app, name) => app.driver.findElement(By.xpath(`//ul//button[normalize-space()='${name}']`));
const centre = (app) => app.script("return document.querySelector('[data-testid=title-centre]').textContent.trim()");
const density = (app) => app.script(`return window.__kelvaraPreprocessor.projectStore.active.data.tree
  .findChildByPattern('Method:Material:Density').value`);
const setDensity = (app, value) => app.script(`window.__kelvaraPreprocessor.projectStore.active.data.tree
  .findChildByPattern('Method:Material:Density').value = arguments[0]`, value);
const state = (app) => app.script(`const s = window.__kelvaraPreprocessor.projectStore;
  return { name: s.active.name, path: s.activePath, modified: s.isModified() };`);
const questions = (app) => app.askedDialogs().filter((d) => d.op === 'ask');

async function chooseEntry(app, name) {
  const open = () => app.script("return !!document.querySelector('#fileMenuDropdown ul')");
  if (!(await open())) await app.driver.findElement(By.xpath("//button[normalize-space()='File']")).click();
  await waitFor(open, 'the File menu');
  await entry(app, name).click();
}

/** Ends the program at once, as a crash does: nothing it holds unsaved is written any more. */
async function killProgram(app) {
  const pids = [...app.pids, ...descendants(app.pids)];
  for (const pid of pids) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // gone already
    }
  }
  await waitFor(() => !app.running(), 'the program to end');
  await app.stop({ keepUnsaved: true });
}

/** Edits the open project and waits until the edit is kept against a crash. */
async function editAndWaitKept(app, value) {
  await setDensity(app, value);
  await waitFor(() => String(kept()?.project.data.tree.Method_Material_Density).startsWith(`[${value},`), 'the edit kept');
}

describe('unsaved changes when the program or its web process dies', () => {
  it('are offered back in the real box; Restore (its default) opens them unsaved, and Save writes them to the file', async () => {
    let app = await startProgram(folder);
    try {
      app.answerDialogs(project);
      await chooseEntry(app, 'Save project as');
      await waitFor(async () => (await centre(app)) === 'Weld', 'the saved project');
      const before = savedDensity();
      await editAndWaitKept(app, 7.8);
      assert.equal(kept().path, project);
      await killProgram(app);
      assert.equal(savedDensity(), before, 'the project file as it was saved');

      app = await startProgram(folder);
      const question = await waitFor(() => questions(app)[0], 'the question');
      assert.deepEqual(question, {
        op: 'ask',
        message: 'Kelvara closed without saving "Weld". Restore the unsaved changes?',
        buttons: ['Restore', 'Discard']
      });
      // The box is the program's window titled "Kelvara" that is not the main window.
      const titled = () => {
        try {
          return xdotool('search', '--onlyvisible', '--pid', app.pids[0], '--name', '^Kelvara$')
            .split('\n').filter((id) => id && xdotool('getwindowname', id) === 'Kelvara');
        } catch {
          return [];
        }
      };
      const [box] = await waitFor(() => titled().length > 1 && titled().slice(-1), 'the box');
      let screen;
      await waitFor(() => {
        screen = grabScreen();
        const look = areaLook(screen, windowRect(box));
        return look.black < 0.5 && look.colours >= 8;
      }, 'the box drawn');
      if (process.env.KELVARA_SCREENSHOTS) saveScreen(screen, process.env.KELVARA_SCREENSHOTS, 'recovery-question.png');
      assert.deepEqual(await state(app), { name: 'Untitled Project', path: null, modified: false }, 'nothing opened before the answer');
      xdotool('windowactivate', '--sync', box);
      await sleep(300);
      xdotool('key', 'Return');

      await waitFor(async () => (await centre(app)) === 'Weld', 'the restored project');
      assert.deepEqual(await state(app), { name: 'Weld', path: project, modified: true });
      assert.equal(await density(app), 7.8);
      assert.equal(savedDensity(), before);

      await chooseEntry(app, 'Save project');
      await waitFor(() => /^\[7\.8,/.test(savedDensity()), 'the restored edit saved');
      await waitFor(() => kept() === null, 'the kept changes removed once saved');
      assert.equal((await state(app)).modified, false);
    } finally {
      await app.stop();
    }
  });

  it('answered Discard, are removed and the saved project opens as it was saved', async () => {
    let app = await startProgram(folder);
    try {
      app.answerDialogs(project);
      await chooseEntry(app, 'Open project');
      await waitFor(async () => (await centre(app)) === 'Weld', 'the project');
      const before = savedDensity();
      await editAndWaitKept(app, 6.5);
      await killProgram(app);

      const asked = questions(app).length;
      app.answerDialogs({ button: 'Discard' });
      app = await startProgram(folder);
      await waitFor(() => questions(app).length === asked + 1, 'the question');
      await waitFor(() => kept() === null, 'the kept changes removed');
      assert.deepEqual(await state(app), { name: 'Untitled Project', path: null, modified: false });

      app.answerDialogs(project);
      await chooseEntry(app, 'Open project');
      await waitFor(async () => (await centre(app)) === 'Weld', 'the project again');
      assert.equal(await density(app), Number(JSON.parse(before)[0]));
      assert.equal(savedDensity(), before);
    } finally {
      await app.stop();
    }
  });

  it('when the web process ends, are offered on the reloaded page, and Restore saves them to the file', async () => {
    const app = await startProgram(folder);
    try {
      app.answerDialogs(project);
      await chooseEntry(app, 'Open project');
      await waitFor(async () => (await centre(app)) === 'Weld', 'the project');
      // Where the File menu and its "Save project" entry lie, for the real pointer after the
      // crash: the driver's session ends with the web process.
      const fileButton = await app.driver.findElement(By.xpath("//button[normalize-space()='File']"));
      const saveByMouse = await saveByMouseLater(app, fileButton);
      await editAndWaitKept(app, 5.5);

      const asked = questions(app).length;
      app.answerDialogs({ button: 'Restore' });
      const [web] = webProcesses(app.pids);
      process.kill(web, 'SIGKILL');
      await waitFor(() => questions(app).length === asked + 1, 'the question on the reloaded page');
      assert.equal(questions(app).at(-1).message, 'Kelvara closed without saving "Weld". Restore the unsaved changes?');
      // The shell's own word on the crash comes with that offer and must not call the changes lost.
      const told = app.askedDialogs().filter((d) => d.op === 'message').at(-1);
      assert.ok(told, "the shell's message on the stopped page");
      assert.doesNotMatch(told.message, /lost/);
      assert.match(told.message, /restore the changes that were not saved/);
      assert.ok(app.running(), 'the program goes on');
      await saveByMouse(() => /^\[5\.5,/.test(savedDensity()), 'the restored edit saved to the project file');
      await waitFor(() => kept() === null, 'the kept changes removed once saved');
    } finally {
      await app.stop();
    }
  });
});
