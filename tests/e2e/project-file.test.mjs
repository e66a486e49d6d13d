// The project file as a person keeps it, with the real pointer and keys: two copies of the
// program on one project, a project folder moved while open, a run folder removed by hand, a
// close asked while a run ends, and the texts and controls around them. The program's native
// questions are shown for real (nothing queued) where a picture of them is taken.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, afterEach, before, describe, it } from 'node:test';
import { alive, By, mainWindowId, makeProgramFolder, sleep, startProgram, useWindowManager, waitFor, xdotool } from './harness.mjs';
import { grabScreen, saveScreen } from './support/screen.mjs';
import { makeProject, writeSetUps } from './support/runs.mjs';

const WAIT = 60000;
const SIZES = [[1200, 800], [960, 640]];
const folder = makeProgramFolder({ engine: 'stand-in' });
useWindowManager();
const shots = process.env.KELVARA_SCREENSHOTS ?? path.join(folder.base, 'shots');
mkdirSync(shots, { recursive: true });
const projectDir = path.join(folder.documents, 'plates');
const inputs = writeSetUps({ hole: { Defect_Specification_Variant: 8, Defect_Specification_Measurement_Diameter: 3 } });
const projectFile = makeProject(projectDir, 'plates', [{ group: '', name: 'hole', setUp: 'hole' }], inputs);
const record = path.join(folder.home, 'data', 'kelvara', 'unsaved-project.json');
const runNames = (file = projectFile) => JSON.parse(readFileSync(file, 'utf8')).data.postprocessor.map((e) => e.name);

let app;
let first;
const script = (body, ...args) => app.script(body, ...args);
const store = (expr, on = app) => on.script(`const s = window.__kelvaraPreprocessor.projectStore; return ${expr};`);
const present = (css) => script('return !!document.querySelector(arguments[0])', css);
const questions = (on = app) => on.askedDialogs().filter((d) => d.op === 'ask').map((d) => d.message);

function windowOrigin(on = app) {
  const shell = Object.fromEntries(xdotool('getwindowgeometry', '--shell', mainWindowId(on)).split('\n').map((l) => l.split('=')));
  return { x: Number(shell.X), y: Number(shell.Y) };
}

function pointOf(css, on = app) {
  return on.script(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`, css);
}

async function clickPage(point, on = app) {
  const origin = windowOrigin(on);
  xdotool('mousemove', '--sync', origin.x + point.x, origin.y + point.y);
  await sleep(50);
  xdotool('click', 1);
}

const key = (name) => xdotool('key', '--clearmodifiers', name);

/** The File menu's entry, clicked by the real pointer. */
async function fileMenu(entry, on = app) {
  if (on !== first) {
    // The second copy's window lies under the first one's, which the window manager keeps in
    // front: it is clicked through its driver.
    await on.click(await on.driver.findElement(By.css('#fileMenuDropdown > button')));
    await waitFor(() => on.script('return !!document.querySelector("#fileMenuDropdown ul")'), WAIT, 'the File menu');
    await on.click(await on.driver.findElement(By.xpath(`//*[@id='fileMenuDropdown']//ul//button[normalize-space()='${entry}']`)));
    return;
  }
  await clickPage(await pointOf('#fileMenuDropdown > button', on), on);
  await waitFor(() => on.script('return !!document.querySelector("#fileMenuDropdown ul")'), WAIT, 'the File menu');
  const point = await on.script(`const b = [...document.querySelectorAll('#fileMenuDropdown ul button')].find((e) => e.textContent.trim() === arguments[0]);
    const r = b.getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`, entry);
  await clickPage(point, on);
}

/** The program's question box on the screen (a window named as the main one, but smaller), or null. */
function smallBox() {
  let ids;
  try {
    ids = xdotool('search', '--onlyvisible', '--name', '^Kelvara$').split('\n').filter(Boolean);
  } catch {
    return null;
  }
  const width = (id) => {
    try {
      return Number(/WIDTH=(\d+)/.exec(xdotool('getwindowgeometry', '--shell', id))[1]);
    } catch {
      return Infinity; // gone since the search: a box just withdrawn
    }
  };
  return ids.find((id) => width(id) < 900) ?? null;
}

async function resize(width, height, on = app) {
  await on.driver.manage().window().setRect({ width, height });
  await waitFor(() => on.script('return window.innerWidth === arguments[0]', width), WAIT, `the window ${width} wide`);
  await sleep(300);
}

/** Keeps the page's picture at the window's size now under `name`-<width>.png. */
async function pagePicture(name, width, on = app) {
  const file = path.join(shots, `${name}-${width}.png`);
  writeFileSync(file, Buffer.from(await on.driver.takeScreenshot(), 'base64'));
  return file;
}

/** Asks the real question by `ask` at both sizes, keeps the screen's picture and closes it with Escape. */
async function questionAtBothSizes(name, ask) {
  for (const [width, height] of SIZES) {
    await resize(width, height);
    await ask();
    const box = await waitFor(() => smallBox(), WAIT, `the question ${name}`).catch(async (error) => {
      const seen = { asked: questions(), messages: app.askedDialogs().filter((d) => d.op === 'message').map((d) => d.message),
        path: await store('s.activePath'), menu: await present('#fileMenuDropdown ul'), runs: runNames(),
        pid: app.pids, modified: await store('s.isModified()') };
      throw new Error(`${error.message}: ${JSON.stringify(seen)}`);
    });
    await sleep(400);
    saveScreen(grabScreen(), shots, `${name}-${width}.png`);
    xdotool('windowactivate', '--sync', box);
    key('Escape');
    await waitFor(() => smallBox() === null, WAIT, `the question ${name} to close`);
  }
  await resize(1200, 800);
}

before(async () => {
  app = await startProgram(folder, { env: { KELVARA_ENGINE_LINE_DELAY_MS: '150' } });
  first = app;
  await waitFor(() => present('[data-testid=parameter-tree]'), WAIT, 'the tree');
});
after(async () => {
  await app?.stop();
  rmSync(folder.base, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});

describe('two copies of the program on one project', () => {
  let second;
  after(async () => second?.stop());

  it('the second copy is not offered the first one\'s unsaved changes, and asks before writing over its run', async () => {
    const opened = await app.call('await window.__kelvaraPreprocessor.projectStore.load(args[0]);', projectFile);
    assert.equal(opened.ok, true, opened.error);
    await script("window.__kelvaraPreprocessor.projectStore.active.data.tree.findChildByPattern('Method:Material:Density').value = 7.7");
    await waitFor(() => existsSync(record), WAIT, 'the first copy to keep its unsaved changes');
    assert.equal(JSON.parse(readFileSync(record, 'utf8')).owner.pid, app.pids[0]);

    second = await startProgram({ ...folder, dialogAnswers: path.join(folder.base, 'dialog-answers-second') });
    // Nothing is asked at its start; a wait for a question that must not come keeps its own short time.
    await sleep(3000);
    assert.deepEqual(questions(second), []);
    assert.equal(await store('s.active.name', second), 'Untitled Project');
    assert.ok(existsSync(record), 'the first copy\'s changes are still kept');

    const loaded = await second.call('await window.__kelvaraPreprocessor.projectStore.load(args[0]);', projectFile);
    assert.equal(loaded.ok, true, loaded.error);
    // The first copy records a run and saves, twice: its own saves raise no question.
    for (const name of ['first', 'again']) {
      const saved = await app.call(`const s = window.__kelvaraPreprocessor.projectStore;
        s.active.data.postprocessor.push({ group: '', name: args[0], dir: 'simulations\\\\plates\\\\' + args[0] }); await s.save();`, name);
      assert.equal(saved.ok, true, saved.error);
    }
    assert.deepEqual(questions(), []);
    assert.deepEqual(runNames(), ['hole', 'first', 'again']);

    // The second copy's Save asks, in the real box; Escape leaves the file as the first copy wrote it.
    // The helpers below aim at the second copy.
    app = second;
    try {
      await questionAtBothSizes('changed-on-disk', () => fileMenu('Save project'));
      assert.deepEqual(runNames(), ['hole', 'first', 'again']);
      assert.match(questions(second).at(-1), /^The project file .*plates\.kvproj was changed by another program/);

      second.answerDialogs({ button: 'Reload' });
      await fileMenu('Save project');
      await waitFor(async () => (await store('s.active.data.postprocessor.length', second)) === 3, WAIT, 'the reloaded runs');
      assert.deepEqual(runNames(), ['hole', 'first', 'again']);
    } finally {
      app = first;
    }
  });
});

describe('the project folder moved while open', () => {
  it('says that the file is gone and saves where the user chooses', async () => {
    const moved = path.join(folder.documents, 'moved');
    mkdirSync(moved);
    const file = path.join(moved, 'Alpha.kvproj');
    const saved = await app.call('await window.__kelvaraPreprocessor.projectStore.saveAs(args[0]);', file);
    assert.equal(saved.ok, true, saved.error);
    renameSync(moved, path.join(folder.documents, 'moved-away'));
    await questionAtBothSizes('file-gone', () => fileMenu('Save project'));
    assert.equal(existsSync(file), false, 'nothing is made at the old place');
    assert.match(questions().at(-1), /^The project file .*Alpha\.kvproj is gone: it was moved or deleted/);

    const chosen = path.join(folder.documents, 'Alpha2.kvproj');
    app.answerDialogs({ button: 'Save as' }, chosen);
    await fileMenu('Save project');
    await waitFor(() => existsSync(chosen), WAIT, 'the project saved where chosen');
    assert.equal(existsSync(file), false);
    assert.equal(await store('s.activePath'), chosen);
  });
});

describe('the start dialog', () => {
  afterEach(() => script('for (const d of document.querySelectorAll("dialog[open]")) d.close();'));

  it('refuses a listed name whose folder was removed by hand, and a kept name is replaced by typing', async () => {
    const opened = await app.call('await window.__kelvaraPreprocessor.projectStore.load(args[0]);', projectFile);
    assert.equal(opened.ok, true, opened.error);
    rmSync(path.join(projectDir, 'simulations', 'plates', 'hole'), { recursive: true, force: true });
    for (const [width, height] of SIZES) {
      await resize(width, height);
      await clickPage(await pointOf('[aria-label="start simulation"]'));
      await app.dialogReady('#startSimulationModal', WAIT);
      // The name kept from the last time is selected: typing replaces it.
      xdotool('type', '--delay', 40, width === 1200 ? 'ex3a' : 'hole');
      const typed = width === 1200 ? 'ex3a' : 'hole';
      await waitFor(() => script('return document.querySelector("#startSimulationModal input[aria-label=Name]").value === arguments[0]', typed), WAIT, typed);
      if (width === 1200) {
        key('Escape');
        await waitFor(async () => !(await present('dialog[open]')), WAIT, 'the dialog to close');
        await clickPage(await pointOf('[aria-label="start simulation"]'));
        await app.dialogReady('#startSimulationModal', WAIT);
        xdotool('type', '--delay', 40, 'hole');
        await waitFor(() => script('return document.querySelector("#startSimulationModal input[aria-label=Name]").value === "hole"'), WAIT, 'hole, not ex3ahole');
      }
      await waitFor(() => present('[data-testid=name-taken]'), WAIT, 'the name refused');
      assert.equal(await script('return document.querySelector("[data-testid=name-taken]").textContent.trim()'), 'A simulation with identical name already exists');
      assert.equal(await script('return document.querySelector("#startSimulationModal button[type=submit]").disabled'), true);
      await sleep(600); // the refusal fades in
      await pagePicture('name-listed', width);
      key('Escape');
      await waitFor(async () => !(await present('dialog[open]')), WAIT, 'the dialog to close');
    }
    await resize(1200, 800);
  });

  it('says the range of the processes field when it refuses a text', async () => {
    await clickPage(await pointOf('[aria-label="configure simulation"]'));
    await app.dialogReady('#configureSimulationModal', WAIT);
    await clickPage(await pointOf('#configureSimulationModal label[for=parametric_mode]'));
    const field = '#configureSimulationModal input[aria-label="Number of processes"]';
    for (const [width, height] of SIZES) {
      await resize(width, height);
      await clickPage(await pointOf(field));
      key('ctrl+a');
      xdotool('type', '--delay', 40, width === 1200 ? '20' : '2.5');
      await waitFor(() => present('[data-testid=processes-range]'), WAIT, 'the range said');
      assert.equal(await script('return document.querySelector("[data-testid=processes-range]").textContent.trim()'),
        'The number of processes is a whole number from 1 to 16');
      await pagePicture('processes-range', width);
      // The Retain-data tooltip, shown under the resting pointer, ends before its label.
      const tip = await pointOf('#configureSimulationModal [data-tip^="This retains data"]');
      const origin = windowOrigin();
      xdotool('mousemove', '--sync', origin.x + tip.x, origin.y + tip.y);
      await sleep(600);
      const room = await script(`const tip = document.querySelector('#configureSimulationModal [data-tip^="This retains data"]');
        const label = document.querySelector('#configureSimulationModal label[for=retain_data]');
        const range = document.createRange(); range.selectNodeContents(label);
        const width = parseFloat(getComputedStyle(tip, '::before').width);
        return { tipLeft: tip.getBoundingClientRect().left - 8 - width, labelRight: range.getBoundingClientRect().right };`);
      assert.ok(room.tipLeft > room.labelRight, JSON.stringify(room));
      await pagePicture('retain-tooltip', width);
      xdotool('mousemove', '--sync', origin.x + 5, origin.y + 300);
    }
    await resize(1200, 800);
    await script('window.__kelvaraPreprocessor.projectStore.active.data.preprocessor.parametric.enabled = false');
  });
});

describe('the page around', () => {
  it('starts dark, lists the File menu with its dividers, and Ctrl+A outside a field selects nothing', async () => {
    assert.equal(await script('return document.documentElement.dataset.theme'), 'dark');
    await clickPage(await pointOf('#fileMenuDropdown > button'));
    await waitFor(() => present('#fileMenuDropdown ul'), WAIT, 'the File menu');
    const items = await script('return [...document.querySelectorAll("#fileMenuDropdown ul > *")].map((e) => e.classList.contains("divider") ? "-" : e.textContent.trim())');
    assert.deepEqual(items, ['New project', '-', 'Open project', 'Save project', 'Save project as', '-', 'Import project', 'Export project', '-', 'Settings']);
    for (const [width] of SIZES) {
      await resize(width, SIZES.find(([w]) => w === width)[1]);
      await pagePicture('file-menu', width);
    }
    await resize(1200, 800);
    key('Escape');
    await clickPage({ x: 600, y: 780 });
    key('ctrl+a');
    await sleep(300);
    assert.equal(await script('return String(window.getSelection())'), '');
  });

  it('closes the question about a run when the run ends, and then the window as asked', async () => {
    const opened = await app.call('await window.__kelvaraPreprocessor.projectStore.load(args[0]);', projectFile);
    assert.equal(opened.ok, true, opened.error);
    await clickPage(await pointOf('[aria-label="start simulation"]'));
    await app.dialogReady('#startSimulationModal', WAIT);
    xdotool('type', '--delay', 40, 'short1');
    await waitFor(() => script('return !document.querySelector("#startSimulationModal button[type=submit]").disabled'), WAIT, 'Simulate offered');
    await clickPage(await pointOf('#startSimulationModal button[type=submit]'));
    await waitFor(() => present('[aria-label="stop simulation"]'), WAIT, 'the run going');
    await clickPage(await pointOf('[aria-label="Close"]'));
    const box = await waitFor(() => smallBox(), WAIT, 'the question about the run');
    saveScreen(grabScreen(), shots, 'close-on-run-1200.png');
    assert.equal(questions().at(-1), 'A simulation is running. Stop it and close?');
    // The run ends by itself: the question goes, and the window closes (nothing is unsaved).
    await waitFor(() => smallBox() !== box, WAIT * 3, 'the question to be withdrawn');
    await waitFor(() => !alive(app.pids[0]), WAIT, 'the program to end');
    assert.ok(runNames().includes('short1'));
  });
});
