// The shell's own dialogs in the real program under a window manager: save dialogs that add
// the filter's extension and ask before replacing a file, message boxes that keep the keys
// from the page while they are up, and the question about unsaved changes before the project
// is replaced or the window closed. The real GTK dialogs are typed into with xdotool.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, beforeEach, describe, it } from 'node:test';
import { By, makeProgramFolder, settle, sleep, startProgram, useWindowManager, waitFor, xdotool } from './harness.mjs';
import { areaLook, grabScreen, saveScreen, windowRect } from './support/screen.mjs';

const folder = makeProgramFolder();
useWindowManager();
after(() => {
  rmSync(folder.base, { recursive: true, force: true });
});

/** The visible windows of the program titled exactly `title`. */
const windowsTitled = (app, title) => {
  try {
    // Only windows whose own name is the title: the search also matches a window through the
    // names of windows it holds or leads.
    return xdotool('search', '--onlyvisible', '--pid', app.pids[0], '--name', `^${title}$`)
      .split('\n')
      .filter((id) => id && xdotool('getwindowname', id) === title);
  } catch {
    return []; // xdotool fails when it finds none
  }
};
/** Waits for the program's window titled `title` and gives it the keyboard. */
async function activate(app, title) {
  // The newest such window: xdotool also finds the main window for a dialog's title while the
  // dialog is up.
  const id = (await waitFor(() => windowsTitled(app, title).length > 0 && windowsTitled(app, title), `the window "${title}"`)).at(-1);
  xdotool('windowactivate', '--sync', id);
  await sleep(300);
  return id;
}

/** Waits for the program's box titled "Kelvara" over the main window `main`, and gives it the keyboard. */
async function activateBox(app, main) {
  const boxes = () => windowsTitled(app, 'Kelvara').filter((id) => id !== main);
  const [id] = await waitFor(() => boxes().length > 0 && boxes(), 'the box');
  xdotool('windowactivate', '--sync', id);
  await sleep(300);
  return id;
}

/**
 * Waits until the screen shows the box `id` drawn, in its theme's colours and with its text
 * rather than black, and keeps that screen as `name` when KELVARA_SCREENSHOTS names a folder.
 */
async function shownDrawn(id, name) {
  let look;
  let screen;
  await waitFor(() => {
    screen = grabScreen();
    look = areaLook(screen, windowRect(id));
    return look.black < 0.5 && look.colours >= 8;
  }, 'the box drawn').catch((error) => {
    if (look) error.message += `: ${Math.round(look.black * 100)} % of it black, ${look.colours} colours`;
    throw error;
  });
  if (process.env.KELVARA_SCREENSHOTS) saveScreen(screen, process.env.KELVARA_SCREENSHOTS, name);
}

const button = (app, name) => app.driver.findElement(By.xpath(`//button[normalize-space()='${name}' or @aria-label='${name}']`));
const entry = (app, name) => app.driver.findElement(By.xpath(`//ul//button[normalize-space()='${name}']`));
const menuOpen = (app, id) => app.script(`return !!document.querySelector('#${id} ul')`);
const centre = (app) => app.script("return document.querySelector('[data-testid=title-centre]').textContent.trim()");
const density = (app) => app.script(`return window.__kelvaraPreprocessor.projectStore.active.data.tree
  .findChildByPattern('Method:Material:Density').value`);
const setDensity = (app, value) => app.script(`window.__kelvaraPreprocessor.projectStore.active.data.tree
  .findChildByPattern('Method:Material:Density').value = arguments[0]`, value);
const asked = (app, op) => app.askedDialogs().filter((d) => d.op === op);

async function openFileMenu(app) {
  if (!(await menuOpen(app, 'fileMenuDropdown'))) await button(app, 'File').click();
  await waitFor(() => menuOpen(app, 'fileMenuDropdown'), 'the File menu');
}

async function chooseEntry(app, name) {
  await openFileMenu(app);
  // Tried again while the menu's entries are not yet clickable (a program just started again).
  await app.click(await entry(app, name));
}

describe('save dialogs', () => {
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

  it('"Save project as" typed "MyProj" writes MyProj.kvproj, which the Open dialog lists and opens', async () => {
    const file = path.join(folder.documents, 'MyProj.kvproj');
    await chooseEntry(app, 'Save project as');
    await activate(app, 'Save');
    xdotool('key', '--clearmodifiers', 'ctrl+a');
    xdotool('type', '--delay', 20, 'MyProj');
    await sleep(300);
    xdotool('key', 'Return');
    await waitFor(async () => (await centre(app)) === 'MyProj', 'the saved project');
    assert.equal(existsSync(file), true);
    assert.equal(existsSync(path.join(folder.documents, 'MyProj')), false, 'no file without the extension');
    assert.equal(JSON.parse(readFileSync(file, 'utf8')).name, 'MyProj');

    // Named to come first: hidden by the project filter, the first file listed is the project.
    writeFileSync(path.join(folder.documents, 'A-notes.txt'), 'not a project\n');
    await chooseEntry(app, 'New project');
    await waitFor(async () => (await centre(app)) === 'Untitled Project', 'a new project');
    await chooseEntry(app, 'Open project');
    await activate(app, 'Open');
    xdotool('key', 'Down');
    await sleep(300);
    xdotool('key', 'Return');
    await waitFor(async () => (await centre(app)) === 'MyProj', 'the project picked from the list');
    const open = asked(app, 'open').at(-1);
    assert.deepEqual(open.options.filters, [{ name: 'Project', extensions: ['kvproj'] }]);
  });

  it('a name whose file with the extension exists asks before replacing it; declined, the file stays', async () => {
    const file = path.join(folder.documents, 'MyProj.kvproj');
    const before = readFileSync(file, 'utf8');
    await setDensity(app, 7.5);
    await chooseEntry(app, 'Save project as');
    const chooser = await activate(app, 'Save');
    xdotool('key', '--clearmodifiers', 'ctrl+a');
    xdotool('type', '--delay', 20, 'MyProj');
    await sleep(300);
    xdotool('key', 'Return');
    // The question over the chooser takes the keyboard; its default is Cancel, and the chooser
    // stays for another name.
    const active = () => {
      try {
        return xdotool('getactivewindow');
      } catch {
        return ''; // none has the keyboard
      }
    };
    const main = windowsTitled(app, 'Kelvara')[0];
    const question = () => ![chooser, main, ''].includes(active());
    const box = await waitFor(() => question() && active(), 'the question over the chooser');
    await shownDrawn(box, 'replace-question.png');
    xdotool('key', 'Return');
    await waitFor(() => active() !== box, 'the question to close');
    await sleep(500);
    xdotool('windowactivate', '--sync', chooser);
    await sleep(300);
    assert.ok(windowsTitled(app, 'Save').includes(chooser), 'the chooser is still open');
    assert.notEqual(chooser, main);
    assert.equal(readFileSync(file, 'utf8'), before);
    // Accepted again, and replaced.
    xdotool('key', 'Return');
    await waitFor(question, 'the question again');
    await sleep(1000);
    xdotool('key', '--clearmodifiers', 'alt+r');
    await waitFor(() => readFileSync(file, 'utf8') !== before, 'the replaced file');
    assert.match(readFileSync(file, 'utf8'), /"Method_Material_Density": "\[7\.5,/);
    await waitFor(() => !windowsTitled(app, 'Save').includes(chooser), 'the chooser to close');
  });

  it('a scripted answer gets the extension as a typed name does', async () => {
    const archive = path.join(folder.documents, 'sdh45-archive');
    app.answerDialogs(archive);
    await chooseEntry(app, 'Export project');
    await waitFor(() => existsSync(`${archive}.bzip2`), 'the archive with its extension');
    assert.equal(existsSync(archive), false);
    await button(app, 'File').click();
  });
});

describe('message boxes', () => {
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

  it('keep the keys and clicks from the page while they are up', async () => {
    await chooseEntry(app, 'Import project');
    await app.dialogReady('#importModal');
    const main = await activate(app, 'Kelvara');
    const geometry = Object.fromEntries(xdotool('getwindowgeometry', '--shell', main).split('\n').map((l) => l.split('=')));
    const field = await app.script(`const r = document.querySelector('#import-file').getBoundingClientRect();
      return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };`);
    const clickField = () => {
      xdotool('mousemove', Number(geometry.X) + field.x, Number(geometry.Y) + field.y);
      xdotool('click', 1);
    };
    const typed = () => app.script("return document.querySelector('#import-file').value");
    clickField();
    await waitFor(() => app.script("return document.activeElement?.id === 'import-file'"), 'the field to take the focus');

    await app.script("void window.__kelvara.host.dialog.message('Export project failed: disk full', { kind: 'error' })");
    await waitFor(() => asked(app, 'message').length === 1, 'the message box');
    await shownDrawn(await activateBox(app, main), 'message-box.png');
    // The page's window is pressed again, as a user would who wants to go on typing there.
    xdotool('windowactivate', main);
    await sleep(500);
    clickField();
    xdotool('type', '--delay', 30, 'lost');
    await sleep(500);
    assert.equal(await typed(), '', 'the page got keys meant for the box');
    // Return closes the box; then the same keys reach the page.
    xdotool('key', 'Return');
    await sleep(800);
    clickField();
    xdotool('type', '--delay', 30, 'kept');
    await waitFor(async () => (await typed()) === 'kept', 'the keys to reach the page');
    await app.driver.actions().sendKeys('\uE00C').perform();
  });
});

describe('unsaved changes', () => {
  let app;
  const project = path.join(folder.documents, 'Weld.kvproj');
  // Starts the program as the cases here expect it; again for a case after one that left it unusable.
  async function start() {
    app = await startProgram(folder);
    app.answerDialogs(project);
    await chooseEntry(app, 'Save project as');
    await waitFor(async () => (await centre(app)) === 'Weld', 'the saved project');
    return app;
  }
  before(start);
  beforeEach(async () => {
    app = await settle(app, { restart: start });
  });
  after(async () => {
    await app?.stop();
  });
  const savedDensity = () => JSON.parse(readFileSync(project, 'utf8')).data.tree.Method_Material_Density;

  it('an unchanged project is replaced at once, and an edit undone is no change', async () => {
    const before = await density(app);
    await setDensity(app, 7.8);
    await setDensity(app, before);
    await chooseEntry(app, 'New project');
    await waitFor(async () => (await centre(app)) === 'Untitled Project', 'the new project');
    assert.deepEqual(asked(app, 'ask'), []);
    app.answerDialogs(project);
    await chooseEntry(app, 'Open project');
    await waitFor(async () => (await centre(app)) === 'Weld', 'the project again');
    assert.deepEqual(asked(app, 'ask'), []);
  });

  it('Close asks; Escape in the real box keeps the program and the edit', async () => {
    await setDensity(app, 7.8);
    const stored = statSync(project).mtimeMs;
    const main = await activate(app, 'Kelvara');
    await button(app, 'Close').click();
    await activateBox(app, main);
    const question = await waitFor(() => asked(app, 'ask')[0], 'the question');
    assert.deepEqual(question, {
      op: 'ask',
      message: 'Save changes to "Weld" before closing?',
      buttons: ['Save', "Don't save", 'Cancel']
    });
    if (process.env.KELVARA_SCREENSHOTS) saveScreen(grabScreen(), process.env.KELVARA_SCREENSHOTS, 'question-dark.png');
    xdotool('key', 'Escape');
    await sleep(1500);
    assert.equal(app.running(), true);
    assert.equal(await density(app), 7.8);
    assert.equal(statSync(project).mtimeMs, stored);
  });

  it('New asks; Cancel keeps the project, "Don\'t save" replaces it and leaves the file as it was', async () => {
    app.answerDialogs({ button: 'Cancel' });
    await chooseEntry(app, 'New project');
    await waitFor(() => asked(app, 'ask').length === 2, 'the question');
    assert.equal(asked(app, 'ask')[1].message, 'Save changes to "Weld" before creating a new project?');
    await sleep(500);
    assert.equal(await centre(app), 'Weld');
    assert.equal(await density(app), 7.8);

    app.answerDialogs({ button: "Don't save" });
    await chooseEntry(app, 'New project');
    await waitFor(async () => (await centre(app)) === 'Untitled Project', 'the new project');
    assert.equal(savedDensity(), '[0,0,1]');
  });

  it('the window manager\'s close asks too; "Save" saves and then ends the program', async () => {
    app.answerDialogs(project);
    await chooseEntry(app, 'Open project');
    await waitFor(async () => (await centre(app)) === 'Weld', 'the project again');
    await setDensity(app, 6.5);
    app.answerDialogs({ button: 'Cancel' });
    const main = await activate(app, 'Kelvara');
    xdotool('key', '--clearmodifiers', 'alt+F4');
    await waitFor(() => asked(app, 'ask').length === 4, 'the question on the window manager\'s close');
    assert.equal(asked(app, 'ask')[3].message, 'Save changes to "Weld" before closing?');
    await sleep(500);
    assert.equal(app.running(), true);

    app.answerDialogs({ button: 'Save' });
    xdotool('windowactivate', '--sync', main);
    xdotool('key', '--clearmodifiers', 'alt+F4');
    await waitFor(() => !app.running(), 'the program to end');
    assert.match(savedDensity(), /^\[6\.5,/);
  });
});
