// The main window's frame in the real program: theme and Settings, the File and Help menus with
// their project and archive actions, the window buttons and the drag strip, under a window
// manager so that maximising and moving the window take effect.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, beforeEach, describe, it } from 'node:test';
import { By, mainWindowId, makeProgramFolder, root, settle, sleep, startProgram, useWindowManager, waitFor, xdotool } from './harness.mjs';
import { grabScreen, saveScreen as saveScreenAs } from './support/screen.mjs';

const folder = makeProgramFolder();
useWindowManager();
after(() => {
  rmSync(folder.base, { recursive: true, force: true });
});


/** Answers the real GTK file chooser titled `title`: `field` keys focus its path field, then the path and Enter. */
async function typeIntoChooser(title, field, file) {
  const dialog = xdotool('search', '--sync', '--onlyvisible', '--name', `^${title}$`).split('\n')[0];
  xdotool('windowactivate', '--sync', dialog);
  xdotool('key', '--clearmodifiers', field);
  await sleep(300);
  xdotool('type', '--delay', 20, file);
  await sleep(300);
  xdotool('key', 'Return');
}

const button = (app, name) => app.driver.findElement(By.xpath(`//button[normalize-space()='${name}' or @aria-label='${name}']`));
const entry = (app, name) => app.driver.findElement(By.xpath(`//ul//button[normalize-space()='${name}']`));
const menuOpen = (app, id) => app.script(`return !!document.querySelector('#${id} ul')`);
const centre = (app) => app.script("return document.querySelector('[data-testid=title-centre]').textContent.trim()");
const theme = (app) => app.script("return document.querySelector('[data-theme]:not(html)').dataset.theme");

/** A click outside the menus: between the preprocessor page's panels it lands on the scene behind. */
const clickOutside = (app) => app.driver.findElement(By.css('[data-setup-scene] canvas')).click();

async function openFileMenu(app) {
  if (!(await menuOpen(app, 'fileMenuDropdown'))) await button(app, 'File').click();
  await waitFor(() => menuOpen(app, 'fileMenuDropdown'), 'the File menu');
}

/** Clicks where an element lies: whatever the pointer would hit there takes the click. */
async function clickAt(app, element) {
  return app.script(`const rect = arguments[0].getBoundingClientRect();
    const hit = document.elementFromPoint(rect.x + rect.width / 2, rect.y + rect.height / 2);
    hit.click();
    return hit === arguments[0] ? 'the entry' : hit.tagName;`, element);
}

/** A project file with two finished runs and their folders beside it. */
// The whole screen with the message boxes on it, for a person to look at, when
// KELVARA_E2E_SHOTS names a folder.
function saveScreen(name) {
  const dir = process.env.KELVARA_E2E_SHOTS;
  if (!dir) return;
  saveScreenAs(grabScreen(), dir, `${name}.png`);
}

/**
 * Waits until the message box is the active window and drawn, keeps a picture of the screen
 * when `shot` names one, and closes the box with Return, so that the next one does not stack.
 */
async function closeMessageBox(shot) {
  const box = await waitFor(() => {
    try {
      const id = xdotool('getactivewindow');
      const width = Number(/WIDTH=(\d+)/.exec(xdotool('getwindowgeometry', '--shell', id))[1]);
      return xdotool('getwindowname', id) === 'Kelvara' && width < 900 ? id : null;
    } catch {
      return null;
    }
  }, 'the message box');
  await sleep(700);
  if (shot) saveScreen(shot);
  // The box is the active window, but the keyboard may not have followed it yet.
  xdotool('windowactivate', '--sync', box);
  xdotool('key', '--clearmodifiers', 'Return');
  await waitFor(() => {
    try {
      return xdotool('getactivewindow') !== box;
    } catch {
      return true;
    }
  }, 'the message box closed');
}

function writeProject(dir, name, tree = {}) {
  mkdirSync(dir, { recursive: true });
  const runs = ['run1', 'run2'].map((run) => {
    const runFolder = path.join(dir, 'simulations', name, run);
    mkdirSync(runFolder, { recursive: true });
    writeFileSync(path.join(runFolder, 'utPelmin.txt'), `report of ${run}\n`);
    return { group: '', name: run, dir: `simulations\\${name}\\${run}` };
  });
  const file = path.join(dir, `${name}.kvproj`);
  writeFileSync(file, JSON.stringify({ name, data: { tree, postprocessor: runs } }, null, 4));
  return file;
}

describe('theme', () => {
  it('starts "dark" and stores it; "forest" from Settings changes the window at once and stays', async () => {
    let app = await startProgram(folder);
    try {
      assert.equal(await theme(app), 'dark');
      assert.equal(await app.script("return localStorage.getItem('theme')"), 'dark');
      await openFileMenu(app);
      await entry(app, 'Settings').click();
      await app.dialogReady('#settingsModal');
      assert.equal(await menuOpen(app, 'fileMenuDropdown'), false);
      const select = await app.driver.findElement(By.css('#settingsModal select'));
      assert.equal(await select.getAttribute('value'), 'dark');
      const options = await app.script("return [...document.querySelectorAll('#settingsModal option')].map((o) => [o.value, o.textContent])");
      assert.deepEqual(options.map(([v]) => v), ['light', 'corporate', 'retro', 'dark', 'forest', 'dracula']);
      assert.deepEqual(options[4], ['forest', 'Forest']);
      const before = await app.script('return getComputedStyle(document.querySelector("header").parentElement.parentElement).color');
      await app.driver.findElement(By.css('#settingsModal option[value=forest]')).click();
      await waitFor(async () => (await theme(app)) === 'forest', 'the forest theme');
      assert.equal(await app.script("return localStorage.getItem('theme')"), 'forest');
      const colours = await app.script(`const base = getComputedStyle(document.querySelector('[data-theme]:not(html)'));
        return [base.backgroundColor, base.color];`);
      assert.notEqual(colours[1], before);
      // Escape closes the dialog.
      await app.driver.actions().sendKeys('\uE00C').perform();
      await waitFor(() => app.script('return !document.querySelector("#settingsModal").open'), 'the dialog to close');
    } finally {
      await app.stop();
    }
    app = await startProgram(folder);
    try {
      assert.equal(await theme(app), 'forest');
      const main = await app.driver.getWindowHandle();
      await app.call("return window.__kelvara.host.window.open('console', { url: '/console', title: 'Console', decorations: false });");
      const consoleWindow = await waitFor(async () => (await app.driver.getAllWindowHandles()).find((h) => h !== main), 'the console window');
      await app.driver.switchTo().window(consoleWindow);
      await waitFor(() => app.script('return !!document.querySelector("[data-theme]:not(html)")'), 'the console page');
      assert.equal(await theme(app), 'forest');
      await app.driver.switchTo().window(main);
    } finally {
      await app.stop();
    }
  });
});

describe('a theme the data folder cannot keep', () => {
  const data = path.join(folder.home, 'data', 'kelvara');
  after(() => {
    rmSync(path.join(data, 'theme.txt'), { recursive: true, force: true });
    // The boxes this case asked for are its own: the cases after it count theirs from none.
    rmSync(folder.dialogAnswers + '.asked', { force: true });
  });

  it('is reported in a message box when it is chosen', async () => {
    const app = await startProgram(folder);
    try {
      // A folder in the place of the file makes its write fail as a full disk would (a full
      // disk or a folder shut to writing cannot be made here: the suite may run as root).
      // The theme test above leaves the file that its choices wrote: the folder takes its place.
      rmSync(path.join(data, 'theme.txt'), { recursive: true, force: true });
      mkdirSync(path.join(data, 'theme.txt', 'in the way'), { recursive: true });
      for (const [width, height] of [[1200, 800], [960, 640]]) {
        await app.driver.manage().window().setRect({ width, height });
        await waitFor(() => app.script('return window.innerWidth === arguments[0]', width), 10000, `the window ${width} wide`);
        const chosen = width === 1200 ? 'retro' : 'light';
        await openFileMenu(app);
        await entry(app, 'Settings').click();
        await app.dialogReady('#settingsModal');
        // Chosen as the theme test above chooses it: the list is the web view's own popup menu.
        await app.driver.findElement(By.css(`#settingsModal option[value=${chosen}]`)).click();
        await waitFor(async () => (await theme(app)) === chosen, 10000, `the ${chosen} theme`);
        const label = chosen.charAt(0).toUpperCase() + chosen.slice(1);
        await closeMessageBox(`theme-not-kept-${width}`);
        const asked = app.askedDialogs().filter((d) => d.op === 'message').map((d) => d.message);
        assert.ok(
          asked.some((m) => m.startsWith(`Saving the theme ${label} failed: `) && m.endsWith('; the next start shows the theme saved before')),
          JSON.stringify(asked)
        );
        await app.driver.actions().sendKeys('\uE00C').perform();
        await waitFor(() => app.script('return !document.querySelector("#settingsModal").open'), 10000, 'the dialog to close');
      }
    } finally {
      await app.stop();
    }
  });
});

describe('project and archive actions', () => {
  let app;
  const work = path.join(folder.base, 'work');
  // Starts the program as the cases here expect it; again for a case after one that left it unusable.
  async function start() {
    mkdirSync(work, { recursive: true });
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

  it('"New project" shows "Untitled Project" with saving and export disabled', async () => {
    await openFileMenu(app);
    await entry(app, 'New project').click();
    assert.equal(await centre(app), 'Untitled Project');
    assert.equal(await menuOpen(app, 'fileMenuDropdown'), false);
    await openFileMenu(app);
    for (const name of ['Save project', 'Export project']) {
      const item = await entry(app, name);
      assert.equal(await item.isEnabled(), false, name);
      // A click where the entry lies reaches nothing: no dialog, and the menu stays open.
      assert.notEqual(await clickAt(app, item), 'the entry');
      assert.equal(await menuOpen(app, 'fileMenuDropdown'), true);
    }
    assert.deepEqual(app.askedDialogs(), []);
  });

  it('"Save project as" cancelled changes nothing and keeps the menu open; answered, it saves', async () => {
    await openFileMenu(app);
    app.answerDialogs(null);
    await entry(app, 'Save project as').click();
    await waitFor(() => app.askedDialogs().length === 1, 'the save dialog');
    await sleep(300);
    assert.equal(await menuOpen(app, 'fileMenuDropdown'), true);
    assert.equal(await centre(app), 'Untitled Project');
    const [asked] = app.askedDialogs();
    assert.deepEqual(asked, { op: 'save', options: { filters: [{ name: 'Project', extensions: ['kvproj'] }], defaultPath: folder.documents } });

    const file = path.join(work, 'Weld check.kvproj');
    app.answerDialogs(file);
    await entry(app, 'Save project as').click();
    await waitFor(() => existsSync(file), 'the project file');
    assert.equal(JSON.parse(readFileSync(file, 'utf8')).name, 'Weld check');
    await waitFor(async () => (await centre(app)) === 'Weld check', 'the new name');
    assert.equal(await menuOpen(app, 'fileMenuDropdown'), false);
    await openFileMenu(app);
    assert.equal(await (await entry(app, 'Save project')).isEnabled(), true);
    assert.equal(await (await entry(app, 'Export project')).isEnabled(), true);
    await button(app, 'File').click();
  });

  it('"Open project" replaces the project, and the rules judge the opened tree', async () => {
    await waitFor(() => app.script('return !!document.querySelector("[data-testid=validation-ok]")'), 'a valid set-up');
    // A scan that starts beyond its end while its increment is positive; the defect is moved
    // into the mesh that this start gives (from 100 down to 60), so that the increment is the
    // file's one invalid value.
    const file = writeProject(path.join(work, 'opened'), 'Nozzle', {
      Method_Mesh_Size_XStart: '[100,100,1]',
      Defect_Position_X: '[80,80,1]'
    });
    await openFileMenu(app);
    app.answerDialogs(file);
    await entry(app, 'Open project').click();
    await waitFor(async () => (await centre(app)) === 'Nozzle', 'the opened project');
    assert.deepEqual(app.askedDialogs().at(-1), {
      op: 'open',
      options: { filters: [{ name: 'Project', extensions: ['kvproj'] }], defaultPath: folder.documents, multiple: false }
    });
    await waitFor(() => app.script('return document.querySelector("[data-testid=validation-count]")?.textContent.trim() === "1"'),
      'one invalid value');
    const check = await app.script(`return window.__kelvaraPreprocessor.projectStore.active.data.tree
      .findChildByPattern('Method:Mesh:Size:XIncrement').validator.start`);
    assert.deepEqual(check, { valid: false, message: 'Increment is positive, XStart must be less than XEnd' });
  });

  it('menus: File closes Help, a click outside closes both', async () => {
    await button(app, 'Help').click();
    assert.equal(await menuOpen(app, 'helpMenuDropdown'), true);
    await button(app, 'File').click();
    assert.equal(await menuOpen(app, 'fileMenuDropdown'), true);
    assert.equal(await menuOpen(app, 'helpMenuDropdown'), false);
    await button(app, 'Help').click();
    assert.equal(await menuOpen(app, 'fileMenuDropdown'), false);
    await clickOutside(app);
    assert.equal(await menuOpen(app, 'helpMenuDropdown'), false);
  });

  it('Help entries open their configured pages in the system browser', async () => {
    const config = JSON.parse(readFileSync(path.join(root, 'config/kelvara.conf.json'), 'utf8'));
    const expected = [];
    for (const [name, key] of [['Leave feedback', 'feedback'], ['Tips & tricks', 'tips'], ['Releases', 'releases'], ['View latest update', 'latest']]) {
      await button(app, 'Help').click();
      await entry(app, name).click();
      assert.equal(await menuOpen(app, 'helpMenuDropdown'), false);
      expected.push(config.app.helpLinks[key]);
      await waitFor(() => existsSync(folder.opened) && readFileSync(folder.opened, 'utf8').split('\n').filter(Boolean).length === expected.length,
        `the browser to get ${name}`);
    }
    assert.deepEqual(readFileSync(folder.opened, 'utf8').split('\n').filter(Boolean), expected);
  });

  it('"Export project" writes an archive with the project file and its run folders', async () => {
    const archive = path.join(work, 'Nozzle.bzip2');
    await openFileMenu(app);
    app.answerDialogs(archive);
    await entry(app, 'Export project').click();
    await waitFor(() => existsSync(archive), 'the archive');
    await sleep(500);
    assert.equal(await menuOpen(app, 'fileMenuDropdown'), true, 'the menu stays open after an export');
    assert.deepEqual(app.askedDialogs().at(-1).options.filters, [{ name: 'BZip2 Compressed Archive', extensions: ['bzip2'] }]);
    const test = execFileSync('unzip', ['-t', archive]).toString();
    assert.match(test, /No errors detected/);
    const names = execFileSync('unzip', ['-Z1', archive]).toString().split('\n').filter(Boolean).sort();
    assert.deepEqual(names, ['Nozzle.kvproj', 'run1/', 'run1/utPelmin.txt', 'run2/', 'run2/utPelmin.txt']);
    await clickOutside(app);
    assert.equal(await menuOpen(app, 'fileMenuDropdown'), false);
  });

  it('an export into a folder that does not exist shows its error', async () => {
    const archive = path.join(work, 'missing', 'Nozzle.bzip2');
    await openFileMenu(app);
    app.answerDialogs(archive);
    await entry(app, 'Export project').click();
    const message = await waitFor(() => app.askedDialogs().find((a) => a.op === 'message'), 'the message');
    assert.match(message.message, /^Export project failed: Failed to create archive file: /);
    assert.match(message.message, /missing/);
    assert.equal(existsSync(archive), false);
    // Closed here: a modal box left open takes the keys of every box stacked over it later.
    await closeMessageBox();
    await clickOutside(app);
  });

  it('the Import dialog imports and opens the project, keeps its paths, and does nothing with a field empty', async () => {
    const archive = path.join(work, 'Nozzle.bzip2');
    const target = path.join(work, 'imported');
    mkdirSync(target);
    await openFileMenu(app);
    await entry(app, 'New project').click();
    await openFileMenu(app);
    await entry(app, 'Import project').click();
    await app.dialogReady('#importModal');
    const [file, destination] = await app.driver.findElements(By.css('#importModal input'));
    assert.equal(await file.getAttribute('placeholder'), 'Select file...');
    await file.sendKeys(archive);
    await button(app, 'Import').click();
    assert.equal(await app.script('return document.querySelector("#importModal").open'), true, 'one field empty');
    await sleep(300);
    assert.equal(await centre(app), 'Untitled Project');

    app.answerDialogs(target);
    await button(app, 'browse-import-target-folder').click();
    await waitFor(async () => (await destination.getAttribute('value')) === target, 'the chosen folder');
    assert.deepEqual(app.askedDialogs().at(-1), { op: 'open', options: { directory: true, defaultPath: folder.documents, multiple: false } });
    await button(app, 'Import').click();
    assert.equal(await app.script('return document.querySelector("#importModal").open'), false);
    await waitFor(async () => (await centre(app)) === 'Nozzle', 'the imported project');
    assert.equal(existsSync(path.join(target, 'Nozzle.kvproj')), true);
    assert.equal(existsSync(path.join(target, 'simulations', 'Nozzle', 'run1', 'utPelmin.txt')), true);

    await openFileMenu(app);
    await entry(app, 'Import project').click();
    await app.dialogReady('#importModal');
    assert.deepEqual(await app.script('return [...document.querySelectorAll("#importModal input")].map((i) => i.value)'), [archive, target]);
    await app.driver.actions().sendKeys('\uE00C').perform();
  });

  it('"Open project" of a file that is no project says why and keeps the open project', async () => {
    const open = await centre(app);
    const tree = { Method_Mesh_Size_XStart: '[1,2,3]' };
    const cases = [
      ['null', 'null', 'it holds no JSON object'],
      ['list', '[]', 'it holds no JSON object'],
      ['data-list', JSON.stringify({ name: 'p', data: [tree] }), 'its "data" is not an object'],
      ['no-tree', JSON.stringify({ name: 'p', data: { postprocessor: [] } }), 'its "data" holds no "tree" object'],
      ['name-42', JSON.stringify({ name: 42, data: { tree } }), 'its "name" is not a text']
    ];
    for (const [name, text, why] of cases) {
      const file = path.join(work, `${name}.kvproj`);
      writeFileSync(file, text);
      const asked = app.askedDialogs().length;
      await openFileMenu(app);
      app.answerDialogs(file);
      await entry(app, 'Open project').click();
      const message = await waitFor(() => app.askedDialogs().slice(asked).find((a) => a.op === 'message'),
        `the message for ${name}`).catch((error) => {
        throw new Error(`${error.message}; asked: ${JSON.stringify(app.askedDialogs().slice(asked))}`);
      });
      assert.equal(message.message, `Open project failed: ${file}: Not a project file: ${why}`);
      assert.equal(await centre(app), open, name);
      await closeMessageBox(name === 'name-42' ? 'open-no-project-1200x800' : null);
    }
    // The same at the window's smallest size.
    assert.equal((await app.invoke('plugin:window|set_size', { width: 960, height: 640 })).ok, true);
    await openFileMenu(app);
    app.answerDialogs(path.join(work, 'null.kvproj'));
    const asked = app.askedDialogs().length;
    await entry(app, 'Open project').click();
    await waitFor(() => app.askedDialogs().slice(asked).find((a) => a.op === 'message'), 'the message at 960 by 640');
    await closeMessageBox('open-no-project-960x640');
    assert.equal((await app.invoke('plugin:window|set_size', { width: 1200, height: 800 })).ok, true);
  });

  it('"Save project" into a folder that is gone says so, asks where to save, and writes nothing when cancelled', async () => {
    const dir = path.join(work, 'gone');
    const file = writeProject(dir, 'Gone');
    await openFileMenu(app);
    app.answerDialogs(file);
    await entry(app, 'Open project').click();
    await waitFor(async () => (await centre(app)) === 'Gone', 'the opened project');
    rmSync(dir, { recursive: true, force: true });
    const asked = app.askedDialogs().length;
    await openFileMenu(app);
    app.answerDialogs({ button: 'Cancel' });
    await entry(app, 'Save project').click();
    const question = await waitFor(() => app.askedDialogs().slice(asked).find((a) => a.op === 'ask'), 'the question');
    assert.equal(question.message, `The project file ${file} is gone: it was moved or deleted since "Gone" was opened or last saved. ` +
      'Choose where to save the project?');
    assert.deepEqual(question.buttons, ['Save as', 'Cancel']);
    // Cancelled: no failure is told; a wait for a message that must not come keeps its own short time.
    await sleep(1000);
    assert.deepEqual(app.askedDialogs().slice(asked).filter((a) => a.op === 'message'), []);
    assert.equal(existsSync(dir), false);
  });
});

describe('console window', () => {
  let app;
  after(async () => {
    await app?.stop();
  });

  it('scrolls its list and wraps long messages; new entries do not scroll it', async () => {
    app = await startProgram(folder);
    const main = await app.driver.getWindowHandle();
    await app.call("return window.__kelvara.host.window.open('console', { url: '/console', title: 'Console', decorations: false });");
    const consoleWindow = await waitFor(async () => (await app.driver.getAllWindowHandles()).find((h) => h !== main), 'the console window');
    const long = 'x'.repeat(300);
    for (let i = 0; i < 40; i++) await app.invoke('log', { message: i === 0 ? long : `line ${i}`, level: 'info' });
    await app.driver.switchTo().window(consoleWindow);
    await waitFor(() => app.script("return document.querySelectorAll('[data-testid=console-row]').length === 40"), 'forty rows');
    const list = await app.script(`const list = document.querySelector('[data-testid=console-list]');
      const message = document.querySelector('[data-testid=console-message]');
      return { scroll: list.scrollHeight, height: list.clientHeight, wide: list.scrollWidth, width: list.clientWidth,
        right: message.getBoundingClientRect().right, edge: list.getBoundingClientRect().right, lines: message.getClientRects().length,
        messageHeight: message.getBoundingClientRect().height, lineHeight: parseFloat(getComputedStyle(message).lineHeight) };`);
    assert.ok(list.scroll > list.height, 'more rows than the window holds');
    assert.ok(list.wide <= list.width && list.right <= list.edge, JSON.stringify(list));
    assert.ok(list.messageHeight > 1.5 * list.lineHeight, 'the long message wraps');
    const scrolled = await app.script(`const list = document.querySelector('[data-testid=console-list]');
      list.scrollTop = list.scrollHeight; return list.scrollTop;`);
    assert.ok(scrolled > 0, 'the list scrolls');
    await app.script("document.querySelector('[data-testid=console-list]').scrollTop = 0");
    await app.driver.switchTo().window(main);
    await app.invoke('log', { message: 'one more', level: 'info' });
    await app.driver.switchTo().window(consoleWindow);
    await waitFor(() => app.script("return document.querySelectorAll('[data-testid=console-row]').length === 41"), 'the new row');
    assert.equal(await app.script("return document.querySelector('[data-testid=console-list]').scrollTop"), 0);
    await app.driver.switchTo().window(main);
  });
});

describe('run progress in the title bar', () => {
  const engineFolder = makeProgramFolder({ engine: 'stand-in' });
  let app;
  after(async () => {
    await app?.stop();
    rmSync(engineFolder.base, { recursive: true, force: true });
  });

  it('shows the progress bar while a run goes on, and the project name when it has ended', async () => {
    // Each scan line waits, so that the run lasts long enough to be seen.
    app = await startProgram(engineFolder, { env: { KELVARA_ENGINE_LINE_DELAY_MS: '100' } });
    const work = path.join(engineFolder.base, 'work');
    mkdirSync(work);
    await openFileMenu(app);
    app.answerDialogs(path.join(work, 'Progress.kvproj'));
    await entry(app, 'Save project as').click();
    await waitFor(async () => (await centre(app)) === 'Progress', 'the saved project');
    await app.driver.findElement(By.css('[aria-label="start simulation"]')).click();
    await app.dialogReady('#startSimulationModal');
    await app.driver.findElement(By.css('#startSimulationModal input[aria-label=Name]')).sendKeys('run_01');
    await waitFor(() => app.script('return !document.querySelector("#startSimulationModal button[type=submit]").disabled'),
      'Simulate to be offered');
    // The run lasts about two seconds: on a busy machine that is only a few round trips of the
    // driver, so the bar's states are noted in the page as they come.
    await app.watch('progress', 'const bar = document.querySelector("[data-testid=run-progress]"); return bar && [bar.max, bar.value];');
    await app.driver.findElement(By.css('#startSimulationModal button[type=submit]')).click();
    const seen = await waitFor(async () => {
      const states = await app.watched('progress');
      return states.some(([, value]) => value > 0) && states;
    }, 'progress above 0');
    assert.deepEqual([...new Set(seen.map(([max]) => max))], [1]);
    await waitFor(async () => (await centre(app)) === 'Progress', 'the project name again');
    assert.equal(await app.script('return !!document.querySelector("[data-testid=run-progress]")'), false);
  });
});

describe('window', () => {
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

  const mainWindow = () => mainWindowId(app);
  const position = (id) => {
    const shell = Object.fromEntries(xdotool('getwindowgeometry', '--shell', id).split('\n').map((l) => l.split('=')));
    return { x: Number(shell.X), y: Number(shell.Y) };
  };

  it('a drag on the strip moves the window', async () => {
    const id = mainWindow();
    const start = position(id);
    // A point of the strip that no title-bar control covers.
    const point = await app.script(`const header = document.querySelector('header').getBoundingClientRect();
      const files = document.querySelector('#helpMenuDropdown').getBoundingClientRect();
      const x = Math.round(files.right + 40), y = Math.round(header.height / 2);
      return { x, y, strip: document.elementFromPoint(x, y).dataset.testid };`);
    assert.equal(point.strip, 'drag-strip');
    // The pointer moves off at once, before the page's call to move the window can have come:
    // the move still follows the pointer from where it was pressed.
    xdotool('mousemove', start.x + point.x, start.y + point.y);
    xdotool('mousedown', 1);
    for (let step = 1; step <= 10; step++) xdotool('mousemove', start.x + point.x + step * 12, start.y + point.y + step * 8);
    const end = { x: start.x + point.x + 120, y: start.y + point.y + 80 };
    const near = (now) => Math.abs(now.x - start.x - 120) <= 12 && Math.abs(now.y - start.y - 80) <= 12;
    try {
      // Whenever the move begins, it takes up the pointer's next motion; the button stays down meanwhile.
      await waitFor(() => {
        xdotool('mousemove', end.x + 1, end.y);
        xdotool('mousemove', end.x, end.y);
        return near(position(id));
      }, 'the window to follow the pointer');
    } finally {
      xdotool('mouseup', 1);
    }
    await sleep(300);
    const moved = position(id);
    assert.ok(near(moved), JSON.stringify({ start, moved }));
    // Once the button is up the window stays where it was put.
    xdotool('mousemove', end.x + 60, end.y + 60);
    await sleep(500);
    assert.deepEqual(position(id), moved);
  });

  it('"Save project as" through the real file chooser, driven by xdotool, writes the project file', async () => {
    const dir = path.join(folder.base, 'chooser-save');
    mkdirSync(dir, { recursive: true });
    const file = path.join(dir, 'Typed.kvproj');
    await openFileMenu(app);
    await entry(app, 'Save project as').click();
    // The name field has the focus; a whole path typed into it names the file.
    await typeIntoChooser('Save', 'ctrl+a', file);
    await waitFor(async () => (await centre(app)) === 'Typed', 'the saved project');
    const saved = JSON.parse(readFileSync(file, 'utf8'));
    assert.equal(saved.name, 'Typed');
    assert.equal(typeof saved.data.tree, 'object');
    // No answer was queued: the real dialog was asked for and answered.
    assert.equal(app.askedDialogs().at(-1).op, 'save');
    await openFileMenu(app);
    assert.equal(await entry(app, 'Save project').isEnabled(), true);
    await button(app, 'File').click();
  });

  it('"Maximize" shows its restore icon once the window is maximised, and restores', async () => {
    const maximize = await button(app, 'Maximize');
    assert.equal(await maximize.getAttribute('data-maximized'), 'false');
    await maximize.click();
    await waitFor(async () => (await maximize.getAttribute('data-maximized')) === 'true', 'the restore icon');
    assert.equal((await app.invoke('plugin:window|is_maximized')).value, true);
    assert.equal(await app.script('return !!document.querySelector("[aria-label=Maximize] .lucide-minimize-2")'), true);
    await maximize.click();
    await waitFor(async () => (await maximize.getAttribute('data-maximized')) === 'false', 'the square icon');
    // Maximised and restored otherwise than by the button, the icon follows too.
    await app.invoke('plugin:window|maximize');
    await waitFor(async () => (await maximize.getAttribute('data-maximized')) === 'true', 'the restore icon again');
    await app.invoke('plugin:window|unmaximize');
    await waitFor(async () => (await maximize.getAttribute('data-maximized')) === 'false', 'the square icon again');
  });

  it('"Open project" through the real file chooser, driven by xdotool', async () => {
    const file = writeProject(path.join(folder.base, 'chooser'), 'Chosen');
    await openFileMenu(app);
    await entry(app, 'Open project').click();
    await typeIntoChooser('Open', 'ctrl+l', file);
    await waitFor(async () => (await centre(app)) === 'Chosen', 'the chosen project');
  });

  it('"Close" ends the program', async () => {
    try {
      await button(app, 'Close').click();
    } catch {
      // the window may go before the driver has its answer
    }
    await waitFor(() => !app.running(), 'the program to end');
  });
});
