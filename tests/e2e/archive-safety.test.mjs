// The user's runs and archives are never lost by Delete, Export or Import, in the real program
// under a window manager, with the real pointer and keys through xdotool on the page and on the
// program's GTK question boxes: Delete asks first, a run whose folder is gone can be deleted and
// no longer blocks an export, an export onto a full file system leaves the earlier archive as it
// was, and an import asks before it replaces files.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, mainWindowId, makeProgramFolder, sleep, startProgram, useWindowManager, waitFor, xdotool } from './harness.mjs';
import { grabScreen, saveScreen } from './support/screen.mjs';
import { makeProject, writeSetUps } from './support/runs.mjs';

const WAIT = 20000;
const folder = makeProgramFolder({ engine: 'stand-in' });
useWindowManager();
const shots = process.env.KELVARA_SCREENSHOTS ?? path.join(folder.base, 'shots');
const projectDir = path.join(folder.base, 'projects', 'plates');
const inputs = writeSetUps({ hole: { Defect_Specification_Variant: 8, Defect_Specification_Measurement_Diameter: 3 } });
const projectFile = makeProject(projectDir, 'plates',
  ['hole', 'crack', 'spare'].map((name) => ({ group: '', name, setUp: 'hole' })), inputs);
const runFolder = (name) => path.join(projectDir, 'simulations', 'plates', name);
const archives = path.join(folder.base, 'archives');
mkdirSync(archives);

let app;
let main; // the main window's X id
const script = (body, ...args) => app.script(body, ...args);
const present = (css) => script('return !!document.querySelector(arguments[0])', css);
const listed = () => script('return [...document.querySelectorAll("#load-results-modal tr[data-run]")].map((r) => r.dataset.run)');
const savedRuns = (file = projectFile) => JSON.parse(readFileSync(file, 'utf8')).data.postprocessor.map((e) => e.name);
const questions = () => app.askedDialogs().filter((d) => d.op === 'ask');
const messages = () => app.askedDialogs().filter((d) => d.op === 'message');

function windowOrigin() {
  const shell = Object.fromEntries(xdotool('getwindowgeometry', '--shell', main).split('\n').map((l) => l.split('=')));
  return { x: Number(shell.X), y: Number(shell.Y) };
}

/** The centre of the first element that `css` finds, in page coordinates. */
function pointOf(css) {
  return script(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`, css);
}

/** Moves the real pointer onto a page point, and clicks there unless `hover`. */
async function pointAt(point, { hover = false } = {}) {
  const origin = windowOrigin();
  xdotool('mousemove', '--sync', origin.x + point.x, origin.y + point.y);
  await sleep(80);
  if (!hover) xdotool('click', 1);
}

const clickCss = async (css) => pointAt(await pointOf(css));

async function clickText(text, within = 'button') {
  const point = await script(`const b = [...document.querySelectorAll(arguments[1])].find((e) => e.textContent.trim() === arguments[0]);
    const r = b.getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`, text, within);
  await pointAt(point);
}

/** The program's question or message box over the main window, once it is up, given the keyboard. */
async function theBox() {
  const boxes = () => {
    try {
      return xdotool('search', '--onlyvisible', '--pid', app.pids[0], '--name', '^Kelvara$')
        .split('\n').filter((id) => id && id !== main && xdotool('getwindowname', id) === 'Kelvara');
    } catch {
      return [];
    }
  };
  const [id] = await waitFor(() => boxes().length > 0 && boxes(), WAIT, 'the box');
  await sleep(500);
  xdotool('windowactivate', '--sync', id);
  await sleep(300);
  return { id, gone: () => waitFor(() => !boxes().includes(id), WAIT, 'the box to close') };
}

/** Answers the box with the real keys: Return takes the default (the first) button, Tab moves on. */
async function answerBox(keys, shot = null) {
  const box = await theBox();
  if (shot) saveScreen(grabScreen(), shots, shot);
  for (const key of keys) {
    xdotool('key', '--clearmodifiers', key);
    await sleep(150);
  }
  await box.gone();
}

async function openSimulations() {
  if (!(await script('return document.getElementById("load-results-modal").open'))) {
    await clickCss('[aria-label="Simulations"]');
    await app.dialogReady('#load-results-modal', WAIT);
  }
}

async function closeSimulations() {
  xdotool('windowactivate', '--sync', main);
  xdotool('key', 'Escape');
  await waitFor(async () => !(await present('dialog[open]')), WAIT, 'Simulations to close');
}

const byText = (text, within) =>
  app.driver.findElement(By.xpath(`${within}//button[normalize-space()='${text}']`));

// The menus through the driver's clicks: the real pointer is for the runs' buttons and the boxes.
async function fileMenu(name) {
  if (!(await present('#fileMenuDropdown ul'))) await app.click(await byText('File', ''));
  await waitFor(() => present('#fileMenuDropdown ul'), WAIT, 'the File menu');
  await app.click(await byText(name, "//*[@id='fileMenuDropdown']//ul"));
}

async function closeMenu() {
  if (await present('#fileMenuDropdown ul')) await app.click(await byText('File', ''));
}

/** The question's picture at the window's default size and at its smallest. */
async function questionShots(name, ask) {
  for (const [width, height] of [[1200, 800], [960, 640]]) {
    await app.driver.manage().window().setRect({ width, height });
    await waitFor(() => script('return window.innerWidth === arguments[0]', width), WAIT, `the window ${width} wide`);
    await sleep(300);
    await ask();
    await answerBox(['Escape'], `${name}-${width}.png`);
  }
  await app.driver.manage().window().setRect({ width: 1200, height: 800 });
  await waitFor(() => script('return window.innerWidth === 1200'), WAIT, 'the default size');
}

before(async () => {
  app = await startProgram(folder);
  main = mainWindowId(app);
  xdotool('windowactivate', '--sync', main);
  const opened = await app.call('await window.__kelvaraPreprocessor.projectStore.load(args[0]);', projectFile);
  assert.equal(opened.ok, true, opened.error);
  await clickText('Results', 'button, a');
  await waitFor(async () => (await app.driver.getCurrentUrl()).endsWith('/results'), WAIT, 'the results page');
});
after(async () => {
  await app?.stop();
  rmSync(folder.base, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});

describe('Delete in Simulations', () => {
  it('names the button in a tooltip and asks; Escape and Cancel keep the run, Delete removes it', async () => {
    await openSimulations();
    const bin = '#load-results-modal tr[data-run="hole"] [aria-label="delete"]';
    // The tooltip of the element under the resting pointer, and that it shows.
    await pointAt(await pointOf(bin), { hover: true });
    const under = await waitFor(() => script(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
      const tip = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2).closest('[data-tip]');
      return tip && getComputedStyle(tip, '::before').opacity === '1' && tip.dataset.tip;`, bin), WAIT, 'the tooltip');
    assert.equal(under, 'Delete run and its files');
    saveScreen(grabScreen(), shots, 'delete-tooltip.png');

    await questionShots('delete-question', () => clickCss(bin));
    await openSimulations();
    await clickCss(bin);
    await answerBox(['Return']);
    assert.deepEqual(questions().at(-1), { op: 'ask', message: 'Delete the run "hole" and its files?', buttons: ['Cancel', 'Delete'] });
    await sleep(500);
    assert.deepEqual(await listed(), ['hole', 'crack', 'spare']);
    assert.equal(existsSync(path.join(runFolder('hole'), 'utPelmin.txt')), true);
    assert.deepEqual(savedRuns(), ['hole', 'crack', 'spare']);

    const asked = questions().length;
    await clickCss(bin);
    await answerBox(['Tab', 'Return']);
    await waitFor(async () => !(await listed()).includes('hole'), WAIT, 'hole to leave the list');
    assert.equal(questions().length, asked + 1);
    await waitFor(() => !existsSync(runFolder('hole')), WAIT, 'its folder to go');
    await waitFor(() => !savedRuns().includes('hole'), WAIT, 'the project saved');
    assert.equal(existsSync(path.join(runFolder('crack'), 'utPelmin.txt')), true);
    await closeSimulations();
  });

  it('a run whose folder is gone blocks the export, naming it, until Delete clears it; the export then succeeds', async () => {
    rmSync(runFolder('crack'), { recursive: true });
    const archive = path.join(archives, 'plates.bzip2');
    app.answerDialogs(archive);
    await fileMenu('Export project');
    const refused = await waitFor(() => messages()[0], WAIT, 'the refusal');
    assert.equal(refused.message, `Export project failed: The folder of the run "crack" is missing: "${projectDir}/simulations/plates/crack". ` +
      'Delete the run in Simulations on the Results page, then export again.');
    await answerBox(['Return']);
    assert.equal(existsSync(archive), false, 'nothing was written');
    await closeMenu();

    await openSimulations();
    await app.click(await app.driver.findElement(By.css('#load-results-modal tr[data-run="crack"] [aria-label="delete"]')));
    await answerBox(['Tab', 'Return']);
    await waitFor(async () => !(await listed()).includes('crack'), WAIT, 'crack to leave the list');
    await waitFor(() => !savedRuns().includes('crack'), WAIT, 'the project saved');
    assert.equal(messages().length, 1, 'a folder that is gone is no failure');
    await closeSimulations();

    app.answerDialogs(archive);
    await fileMenu('Export project');
    await waitFor(() => existsSync(archive), WAIT, 'the archive');
    const names = () => {
      try {
        return execFileSync('unzip', ['-Z1', archive], { stdio: ['ignore', 'pipe', 'ignore'] }).toString().split('\n').filter(Boolean);
      } catch {
        return null;
      }
    };
    const inside = await waitFor(names, WAIT, 'a whole archive');
    assert.deepEqual(inside.filter((n) => !n.includes('/') || n.endsWith('/')).sort(), ['plates.kvproj', 'spare/']);
    assert.match(execFileSync('unzip', ['-t', archive]).toString(), /No errors detected/);
    assert.equal(messages().length, 1);
    await closeMenu();
  });
});

describe('Export onto a full file system', () => {
  const disk = path.join(folder.base, 'small-disk');
  let mounted = false;
  before(() => {
    mkdirSync(disk);
    try {
      execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=1m', 'tmpfs', disk], { stdio: 'pipe' });
      mounted = true;
    } catch (error) {
      mounted = String(error.stderr ?? error.message);
    }
  });
  after(() => {
    if (mounted === true) execFileSync('umount', [disk]);
    rmSync(path.join(runFolder('spare'), 'noise.dat'), { force: true });
  });

  it('says "No space left on device" and leaves the earlier archive byte for byte', async (t) => {
    if (mounted !== true) return t.skip(`a small file system cannot be mounted here: ${mounted}`);
    const archive = path.join(disk, 'plates.bzip2');
    app.answerDialogs(archive);
    await fileMenu('Export project');
    await waitFor(() => existsSync(archive) && readdirSync(disk).length === 1, WAIT, 'the earlier archive');
    await sleep(500);
    const earlier = readFileSync(archive);
    await closeMenu();

    // Data that does not compress, more than the file system holds.
    writeFileSync(path.join(runFolder('spare'), 'noise.dat'), randomBytes(3 << 20));
    const shown = messages().length;
    app.answerDialogs(archive);
    await fileMenu('Export project');
    const failed = await waitFor(() => messages()[shown], 60000, 'the failure');
    assert.match(failed.message, /^Export project failed: .*No space left on device/);
    await answerBox(['Return']);
    assert.deepEqual(readFileSync(archive), earlier);
    assert.deepEqual(readdirSync(disk), ['plates.bzip2']);
    await closeMenu();
  });
});

describe('Import into a folder that holds a project', () => {
  it('asks before replacing, naming how many and the project file; Cancel keeps the files, Replace imports', async () => {
    const archive = path.join(archives, 'plates.bzip2');
    const target = path.join(folder.base, 'imported');
    const runFile = path.join(target, 'simulations', 'plates', 'spare', 'utPelmin.txt');
    const importInto = async () => {
      await fileMenu('Import project');
      await app.dialogReady('#importModal', WAIT);
      await script(`for (const [id, value] of [['import-file', arguments[0]], ['import-target', arguments[1]]]) {
        const input = document.getElementById(id); input.value = value; input.dispatchEvent(new Event('input'));
      }`, archive, target);
      await app.click(await byText('Import', "//*[@id='importModal']"));
      await waitFor(async () => !(await present('#importModal[open]')), WAIT, 'the Import dialog to close');
    };
    const activePath = () => script('return window.__kelvaraResults.projectStore.activePath');

    // Into a new folder: nothing to replace, nothing asked.
    const asked = questions().length;
    await importInto();
    await waitFor(async () => (await activePath()) === path.join(target, 'plates.kvproj'), WAIT, 'the imported project');
    assert.equal(questions().length, asked);
    const imported = readFileSync(runFile, 'utf8');

    writeFileSync(runFile, 'my own notes');
    writeFileSync(path.join(target, 'plates.kvproj'), readFileSync(path.join(target, 'plates.kvproj'), 'utf8'));
    const files = execFileSync('unzip', ['-Z1', archive]).toString().split('\n').filter((n) => n && !n.endsWith('/')).length;
    const question = `The folder "${target}" already holds ${files} files that the import would replace, ` +
      'the project file "plates.kvproj" among them. Replace them?';
    await questionShots('import-question', importInto);
    await importInto();
    await answerBox(['Return']);
    assert.deepEqual(questions().at(-1), { op: 'ask', message: question, buttons: ['Cancel', 'Replace'] });
    await sleep(500);
    assert.equal(readFileSync(runFile, 'utf8'), 'my own notes');

    await importInto();
    await answerBox(['Tab', 'Return']);
    await waitFor(() => readFileSync(runFile, 'utf8') === imported, WAIT, 'the file replaced');
    assert.equal(questions().at(-1).message, question);
    assert.equal(messages().filter((m) => /Import failed/.test(m.message)).length, 0);
  });
});
