// The shell's own dialogs in the real program under a window manager: save dialogs that add
// the filter's extension and ask before replacing a file, message boxes that keep the keys
// from the page while they are up, and the question about unsaved changes before the project
// is replaced or the window closed. The real GTK dialogs are typed into with xdotool.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, beforeEach, describe, it } from 'node:test';
import { execFileSync } from 'node:child_process';
import { By, deadline, makeProgramFolder, settle, sleep, stage, startProgram, useWindowManager, waitFor, xdotool } from './harness.mjs';
import { areaLook, grabScreen, saveScreen, windowRect } from './support/screen.mjs';

const folder = makeProgramFolder();
useWindowManager();
after(() => {
  rmSync(folder.base, { recursive: true, force: true });
});
// Every case starts with no scripted answer queued: one that a failed case left would be taken
// by the next case's first dialog. What was asked stays on record, which the cases count on.
const forgetAnswers = () => writeFileSync(folder.dialogAnswers, '');
beforeEach(forgetAnswers);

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
/** The window that has the keyboard, for the window manager and for the X server alike; '' when none. */
function keyboardWindow() {
  try {
    const active = xdotool('getactivewindow');
    return xdotool('getwindowfocus') === active ? active : '';
  } catch {
    return ''; // none has the keyboard
  }
}

// How long a key sent to a window that has the keyboard is given before it is sent again: not a
// deadline (the wait around it has the harness's), only how often a key lost on a loaded machine
// is tried again.
const RETRY = deadline() / 6;

/** Waits until window `id` has the keyboard, asking the window manager for it again now and then. */
async function giveKeyboard(id, what = `the keyboard on window ${id}`) {
  let asked = 0;
  await waitFor(() => {
    if (keyboardWindow() === id) return true;
    if (Date.now() - asked > 1000) {
      asked = Date.now();
      try {
        execFileSync('xdotool', ['windowactivate', '--sync', id], { stdio: 'ignore', timeout: 3000 });
      } catch {
        // not yet mapped, or the window manager's own time: asked again
      }
    }
    return false;
  }, what);
  return id;
}

/**
 * Sends keys (`send`) to window `id` once it has the keyboard, and again while it keeps the
 * keyboard and `done` does not hold yet: keys sent before a loaded program had taken the
 * keyboard are lost. Gives what `done` gave.
 */
async function pressUntil(id, send, done, what) {
  let sent = 0;
  return waitFor(async () => {
    const value = await done();
    if (value) return value;
    if (Date.now() - sent > RETRY && keyboardWindow() === id) {
      if (sent) stage(`the keys for ${what} sent again`);
      send();
      sent = Date.now();
    }
    return false;
  }, what);
}

/**
 * Types `name` over the name in the file chooser `id` and presses Return, until `done` holds.
 * The chooser's name field cannot be read from outside: while the chooser keeps the keyboard
 * and nothing came of it, the name is typed again over what it holds.
 */
const typeName = (id, name, done, what) =>
  pressUntil(id, () => {
    xdotool('key', '--clearmodifiers', 'ctrl+a');
    xdotool('type', '--delay', 20, name);
    xdotool('key', 'Return');
  }, done, what);

/** Waits for the program's window titled `title` and gives it the keyboard. */
async function activate(app, title) {
  // The newest such window: xdotool also finds the main window for a dialog's title while the
  // dialog is up.
  const id = (await waitFor(() => windowsTitled(app, title).length > 0 && windowsTitled(app, title), `the window "${title}"`)).at(-1);
  return giveKeyboard(id, `the keyboard on the window "${title}"`);
}

/** The program's boxes titled "Kelvara" other than its main window `main`. */
const boxesOver = (app, main) => windowsTitled(app, 'Kelvara').filter((id) => id !== main);

/** Waits for the program's box titled "Kelvara" over the main window `main`, and gives it the keyboard. */
async function activateBox(app, main) {
  const [id] = await waitFor(() => boxesOver(app, main).length > 0 && boxesOver(app, main), 'the box');
  return giveKeyboard(id, 'the keyboard on the box');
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
    await typeName(await activate(app, 'Save'), 'MyProj', async () => (await centre(app)) === 'MyProj', 'the saved project');
    assert.equal(existsSync(file), true);
    assert.equal(existsSync(path.join(folder.documents, 'MyProj')), false, 'no file without the extension');
    assert.equal(JSON.parse(readFileSync(file, 'utf8')).name, 'MyProj');

    // Named to come first: hidden by the project filter, the first file listed is the project.
    writeFileSync(path.join(folder.documents, 'A-notes.txt'), 'not a project\n');
    await chooseEntry(app, 'New project');
    await waitFor(async () => (await centre(app)) === 'Untitled Project', 'a new project');
    await chooseEntry(app, 'Open project');
    // The project is the only file the filter lists: Down picks it however often it is pressed.
    await pressUntil(await activate(app, 'Open'), () => xdotool('key', 'Down', 'Return'),
      async () => (await centre(app)) === 'MyProj', 'the project picked from the list');
    const open = asked(app, 'open').at(-1);
    assert.deepEqual(open.options.filters, [{ name: 'Project', extensions: ['kvproj'] }]);
  });

  it('a name whose file with the extension exists asks before replacing it; declined, the file stays', async () => {
    const file = path.join(folder.documents, 'MyProj.kvproj');
    const before = readFileSync(file, 'utf8');
    await setDensity(app, 7.5);
    await chooseEntry(app, 'Save project as');
    const main = windowsTitled(app, 'Kelvara')[0];
    const chooser = await activate(app, 'Save');
    // The question over the chooser takes the keyboard; its default is Cancel, and the chooser
    // stays for another name.
    const active = () => {
      try {
        return xdotool('getactivewindow');
      } catch {
        return ''; // none has the keyboard
      }
    };
    const question = () => ![chooser, main, ''].includes(active()) && active();
    const box = await typeName(chooser, 'MyProj', question, 'the question over the chooser');
    await shownDrawn(box, 'replace-question.png');
    await pressUntil(box, () => xdotool('key', 'Return'), () => active() !== box, 'the question to close');
    await giveKeyboard(chooser, 'the keyboard back on the chooser');
    assert.ok(windowsTitled(app, 'Save').includes(chooser), 'the chooser is still open');
    assert.notEqual(chooser, main);
    assert.equal(readFileSync(file, 'utf8'), before);
    // Accepted again, and replaced.
    const again = await pressUntil(chooser, () => xdotool('key', 'Return'), question, 'the question again');
    await pressUntil(again, () => xdotool('key', '--clearmodifiers', 'alt+r'),
      () => readFileSync(file, 'utf8') !== before, 'the replaced file');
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
    const box = await activateBox(app, main);
    await shownDrawn(box, 'message-box.png');
    // The page's window is pressed again, as a user would who wants to go on typing there. The
    // pauses here give keys that must NOT reach the page a short time of their own to do so.
    xdotool('windowactivate', main);
    await sleep(500);
    clickField();
    xdotool('type', '--delay', 30, 'lost');
    await sleep(500);
    assert.equal(await typed(), '', 'the page got keys meant for the box');
    // Return closes the box; then the same keys reach the page.
    await pressUntil(box, () => xdotool('key', 'Return'), () => !boxesOver(app, main).includes(box), 'the box to close');
    await giveKeyboard(main, 'the keyboard back on the main window');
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
    // A restart's save takes its own answer, not one a failed case queued.
    forgetAnswers();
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
    const box = await activateBox(app, main);
    const question = await waitFor(() => asked(app, 'ask')[0], 'the question');
    assert.deepEqual(question, {
      op: 'ask',
      message: 'Save changes to "Weld" before closing?',
      buttons: ['Save', "Don't save", 'Cancel']
    });
    if (process.env.KELVARA_SCREENSHOTS) saveScreen(grabScreen(), process.env.KELVARA_SCREENSHOTS, 'question-dark.png');
    await pressUntil(box, () => xdotool('key', 'Escape'), () => !boxesOver(app, main).includes(box), 'the box to close');
    // The program must NOT end on the answer: given a short time of its own to do so.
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
    // The project must NOT be replaced on Cancel: given a short time of its own to be.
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
    // The program must NOT end on Cancel: given a short time of its own to do so.
    await sleep(500);
    assert.equal(app.running(), true);

    app.answerDialogs({ button: 'Save' });
    await giveKeyboard(main, 'the keyboard back on the main window');
    xdotool('key', '--clearmodifiers', 'alt+F4');
    await waitFor(() => !app.running(), 'the program to end');
    assert.match(savedDensity(), /^\[6\.5,/);
  });
});
