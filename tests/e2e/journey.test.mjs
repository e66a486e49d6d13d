// One user's whole task on one running program, with the real stand-in engine: a project made
// and saved, presets applied, a run and a sweep, the results studied and sent back to the
// editor, the project exported and imported elsewhere, a run deleted, the program closed.
// Each step checks what the user sees; a failure names its step, and the steps after it are
// skipped, since they stand on what it should have made.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, buildDir, makeProgramFolder, root, stage, startProgram, waitFor } from './harness.mjs';
import { TREE_SCRIPT } from './support/tree.mjs';
import { waitForLoad } from './support/load.mjs';
import { startTrace } from './support/trace.mjs';

const require = createRequire(path.join(root, 'web/package.json'));
const { Key, Origin } = require('selenium-webdriver');

// Everything the test makes lies under this folder: the program folder (with its home and
// Documents), the project, the archive and the import. The program and its engines get it as
// their temporary folder too, so that nothing they write escapes the listing of step 9.
let tmp;
let folder;
let projectDir;
let archiveDir;
let importDir;
let projectFile;
let archive;
const outerTmp = process.env.TMPDIR;
function makeFolders() {
  tmp = mkdtempSync(path.join(os.tmpdir(), 'kelvara-journey-'));
  process.env.TMPDIR = tmp;
  folder = makeProgramFolder({ engine: 'stand-in', resources: true });
  projectDir = path.join(tmp, 'project');
  archiveDir = path.join(tmp, 'archive');
  importDir = path.join(tmp, 'imported');
  for (const dir of [projectDir, archiveDir, importDir]) mkdirSync(dir);
  projectFile = path.join(projectDir, 'Plate.kvproj');
  archive = path.join(archiveDir, 'Plate.bzip2');
}
const simulations = (base) => path.join(base, 'simulations', 'Plate');
const savedEntries = (file) => JSON.parse(readFileSync(file, 'utf8')).data.postprocessor;

const probes = JSON.parse(readFileSync(path.join(buildDir, 'resources', 'probes.json'), 'utf8'));
const materials = JSON.parse(readFileSync(path.join(buildDir, 'resources', 'materials.json'), 'utf8'));
const probe = probes.find((p) => p.frequency === 5 && Number(p.angle) === 60);
const material = materials.find((m) => /stainless/i.test(m.name));

let app;
let failed = null;

/** Runs one step; its failure names it, and a step after a failed one is skipped. */
function step(number, name, fn) {
  it(`step ${number} "${name}"`, async (t) => {
    if (failed) {
      t.skip(`step ${failed} failed`);
      return;
    }
    // Each step is a case of its own: its line says which one begins.
    stage(`step ${number} "${name}"`);
    try {
      await fn();
    } catch (error) {
      failed = number;
      const named = new Error(`step ${number} "${name}": ${error.message}`, { cause: error });
      named.stack = `${named.message}\n${(error.stack ?? '').split('\n').slice(1).join('\n')}`;
      throw named;
    }
  });
}

// ---- what the user sees ------------------------------------------------------------------------

// Control+A: the second Control lets the key go again.
const SELECT_ALL = '\uE009a\uE009';
const present = (css) => app.script('return !!document.querySelector(arguments[0])', css);
const find = (css) => waitFor(() => app.script('return document.querySelector(arguments[0])', css), css);
const button = (name) => app.driver.findElement(By.xpath(`//button[normalize-space()='${name}' or @aria-label='${name}']`));
const menuEntry = (name) => app.driver.findElement(By.xpath(`//ul//button[normalize-space()='${name}']`));
const centre = () => app.script("return document.querySelector('[data-testid=title-centre]').textContent.trim()");
const url = async () => new URL(await app.driver.getCurrentUrl()).pathname;
const anyDialogOpen = () => present('dialog[open]');

const click = (element) => app.click(element);

async function escape() {
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitFor(async () => !(await anyDialogOpen()), 'the dialog to close');
}

async function fileMenu(entryName) {
  if (!(await present('#fileMenuDropdown ul'))) await button('File').click();
  await waitFor(() => present('#fileMenuDropdown ul'), 'the File menu');
  return menuEntry(entryName);
}

async function tab(name) {
  await click(await app.driver.findElement(By.xpath(`//nav//a[normalize-space()='${name}']`)));
  const target = `/${name.toLowerCase()}`;
  await waitFor(async () => (await url()) === target, `the ${name} page`);
}

const tree = (body, ...args) => app.script(TREE_SCRIPT + body, ...args);
const FREQUENCY = ['Transmitter', 'Spectrum', 'Frequency'];
const BANDWIDTH = ['Transmitter', 'Spectrum', 'Bandwidth'];
const ANGLE = ['Transmitter', 'Beam Angles', 'Angle'];
const LONGITUDINAL = ['Method', 'Material', 'Metal Properties', 'Longitudinal Velocity'];
const TRANSVERSAL = ['Method', 'Material', 'Metal Properties', 'Transversal Velocity'];

/** Opens the groups on a path, one header click each, unless open already. */
async function expand(...names) {
  for (let i = 1; i <= names.length; i++) {
    const header = await waitFor(() => tree('const el = nodeEl(arguments[0]); return el && el.querySelector(":scope > button")',
      names.slice(0, i)), `the group ${names.slice(0, i).join(' > ')}`);
    if ((await header.getAttribute('aria-expanded')) !== 'true') await click(header);
  }
}

/** The texts of a leaf's number fields, opening its groups first. */
async function fields(names) {
  await expand(...names.slice(0, -1));
  return waitFor(async () => {
    const values = await tree('return inputs(arguments[0]).map((i) => i.value)', names);
    return values.length ? values : null;
  }, `the fields of ${names.join(' > ')}`);
}

async function typeField(names, index, text) {
  await expand(...names.slice(0, -1));
  const input = await waitFor(() => tree('return inputs(arguments[0])[arguments[1]]', names, index), names.join(' > '));
  await input.sendKeys(SELECT_ALL, Key.BACK_SPACE);
  if (text !== '') await input.sendKeys(text);
}

async function badge() {
  return app.script(`const b = document.querySelector('[data-testid=validation-badge]');
    const count = b.querySelector('[data-testid=validation-count]');
    return { count: count ? count.textContent.trim() : null, ok: !!b.querySelector('[data-testid=validation-ok]') };`);
}

/** The rows of the validation dialog, opened from the badge and closed again. */
async function validationList() {
  await click(await find('[data-testid=validation-badge]'));
  const rows = await waitFor(() => app.script(`const d = document.querySelector('#viewValidationErrorsModal[open]');
    return d && [...d.querySelectorAll('tbody tr')].map((r) => [...r.cells].map((c) => c.textContent.trim()))`), 'the list');
  await escape();
  return rows;
}

/** The badge shows the green check; else the failure names what the dialog lists. */
async function assertNoErrors() {
  const shown = await badge();
  if (shown.ok && shown.count === null) return;
  assert.fail(`the badge shows ${JSON.stringify(shown)}, the list ${JSON.stringify(await validationList())}`);
}

async function tableRows(testid) {
  return app.script(`return [...document.querySelectorAll('[data-testid=${testid}] tbody tr')]
    .map((r) => [...r.cells].map((c) => c.textContent.trim()))`);
}

/** Clicks "Use" on the row of a preset dialog whose first cell is `name`. */
async function usePreset(toolbarButton, testid, name) {
  await click(await find(`[aria-label=${toolbarButton}]`));
  await app.dialogReady(`dialog:has([data-testid=${testid}])`);
  await waitFor(async () => (await tableRows(testid)).some((r) => r[0] === name), `"${name}" in the list`);
  const use = await app.script(`return [...document.querySelectorAll('[data-testid=${testid}] tbody tr')]
    .find((r) => r.cells[0].textContent.trim() === arguments[0]).querySelector('button:not([aria-label])')`, name);
  assert.equal(await use.getAttribute('textContent'), 'Use');
  await click(use);
  await waitFor(async () => !(await anyDialogOpen()), 'the preset dialog to close');
}

async function startRun(name) {
  const start = await find('[aria-label="start simulation"]');
  assert.equal(await start.isEnabled(), true, 'the start button is enabled');
  await click(start);
  await app.dialogReady('#startSimulationModal');
  const field = await find('#startSimulationModal input[aria-label=Name]');
  await field.sendKeys(SELECT_ALL, Key.BACK_SPACE, name);
  await waitFor(() => app.script('return !document.querySelector("#startSimulationModal button[type=submit]").disabled'),
    '"Simulate" to be enabled').catch(async (error) => {
    const shown = await app.script('const d = document.querySelector("#startSimulationModal"); return [d.querySelector("input").value, d.innerText]');
    throw new Error(`${error.message}; the dialog shows ${JSON.stringify(shown)}`);
  });
  await click(await find('#startSimulationModal button[type=submit]'));
  await waitFor(async () => !(await anyDialogOpen()), 'the start dialog to close');
}

async function configure(change) {
  await click(await find('[aria-label="configure simulation"]'));
  await app.dialogReady('#configureSimulationModal');
  await change();
  await escape();
}

/** The engines of this program folder running now, read from the system's process list. */
function runningEngines() {
  const engine = path.join(folder.program, 'binaries', 'Quorsix');
  let n = 0;
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      if (readlinkSync(`/proc/${pid}/exe`) === engine && readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '')[0] !== 'Z') n++;
    } catch {
      // ended meanwhile
    }
  }
  return n;
}

/**
 * Notes each engine of this program folder that it finds running: its start (the system's own
 * record, in clock ticks since boot) and the last time it was seen running. A sampler on a busy
 * machine may never look while two run at once; an engine that started before another was last
 * seen running ran beside it all the same. `most()` gives the most engines that ran at one time.
 */
function engineLives() {
  const engine = path.join(folder.program, 'binaries', 'Quorsix');
  const lives = new Map();
  // The system counts 100 ticks a second (CLK_TCK), in the start times as here.
  const ticks = () => Math.round(Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]) * 100);
  const look = () => {
    for (const pid of readdirSync('/proc')) {
      if (!/^\d+$/.test(pid)) continue;
      try {
        if (readlinkSync(`/proc/${pid}/exe`) !== engine) continue;
        const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').split(' ');
        if (fields[0] === 'Z') continue;
        const key = `${pid}:${fields[19]}`;
        lives.set(key, { start: Number(fields[19]), seen: ticks() });
      } catch {
        // ended meanwhile
      }
    }
  };
  return {
    look,
    most() {
      // Lives known to overlap: each from its start to when it was last seen.
      const edges = [...lives.values()].flatMap(({ start, seen }) => [[start, 1], [seen, -1]]);
      // At one tick an end comes first: only lives known to have met count.
      edges.sort((x, y) => x[0] - y[0] || x[1] - y[1]);
      let now = 0;
      let most = 0;
      for (const [, step] of edges) most = Math.max(most, (now += step));
      return most;
    }
  };
}

// ---- results page ------------------------------------------------------------------------------

async function openSimulations() {
  await click(await find('[aria-label="configure simulation"][title="Simulations"]'));
  await app.dialogReady('#load-results-modal');
}

const listedRuns = () => app.script('return [...document.querySelectorAll("#load-results-modal tbody tr")].map((r) => r.cells[0].textContent.trim())');

async function pickGroup(group) {
  await app.script(`const g = document.getElementById('group'); g.value = arguments[0]; g.dispatchEvent(new Event('change'));`, group);
}

async function loadRun(name) {
  await click(await find(`#load-results-modal tr[data-run="${name}"] [aria-label="load"]`));
  await waitForLoad(app, name);
}

const plotNames = () => app.script('return [...document.querySelectorAll("[data-plot]")].map((p) => p.dataset.plot)');

/** Waits until every plot has finished drawing and holds a painted canvas. */
async function plotsDrawn() {
  await waitFor(() => app.script(`const plots = [...document.querySelectorAll('[data-plot]')];
    return plots.length > 0 && plots.every((p) => p.querySelector('.chart')?.dataset.drawn && p.querySelector('canvas'));`),
  'the plots to finish drawing');
}

/**
 * What each plot's canvases show now, as a checksum of their pixels, to tell whether a plot
 * was redrawn (cheaper than encoding them as images on every poll).
 */
const canvases = () => app.script(`return Object.fromEntries([...document.querySelectorAll('[data-plot]')].map((p) => {
  let sum = 0;
  for (const c of p.querySelectorAll('canvas')) {
    if (!c.width || !c.height) continue;
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    // Every seventh pixel: a stride that no row width divides, so that a moved line is still seen;
    // with its alpha, since the cursor lines are black on a transparent layer of their own.
    for (let i = 0; i < d.length; i += 28) sum = (sum * 31 + d[i] + 3 * d[i + 1] + 7 * d[i + 2] + 11 * d[i + 3]) % 2147483647;
  }
  return [p.dataset.plot, sum];
}));`);

// The cursor is drawn as lines on the canvases; its position in scan coordinates shows nowhere
// as text, so it is read from the results page's test hook.
const cursor = () => app.script('const c = window.__kelvaraResults.plotCursor; return { x: Number(c.x), y: Number(c.y) };');

/** Page coordinates of the centre of a C-scan cell, counted from the plot's grid margins. */
async function topCellPoint(ix, iy, xs, ys) {
  const box = await app.script(`const r = document.querySelector('[data-plot="Top (C)"] .chart').getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };`);
  // The C-scan's grid margins: left 25, right 5, top 6, bottom 25.
  const w = box.width - 25 - 5;
  const h = box.height - 6 - 25;
  return { x: Math.round(box.left + 25 + ((ix + 0.5) * w) / xs), y: Math.round(box.top + 6 + h - ((iy + 0.5) * h) / ys) };
}

async function waitRedrawn(before, plots, what) {
  let unchanged = plots;
  await waitFor(async () => {
    const now = await canvases();
    unchanged = plots.filter((p) => now[p] === before[p]);
    return unchanged.length === 0;
  }, what).catch((error) => {
    throw new Error(`${error.message}: ${unchanged.join(', ')} unchanged`);
  });
  await plotsDrawn();
}

// ---- the task ------------------------------------------------------------------------------------

describe('one user\'s whole task', () => {
  let started;
  const outside = { documents: [] };
  before(async () => {
    started = Date.now();
    makeFolders();
    outside.documents = readdirSync(folder.documents);
  });
  after(async () => {
    await app?.stop();
    if (outerTmp === undefined) delete process.env.TMPDIR;
    else process.env.TMPDIR = outerTmp;
    // The web view's own processes may still be writing their caches for a moment.
    if (tmp) rmSync(tmp, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    console.log(`# the whole task took ${((Date.now() - started) / 1000).toFixed(1)} s`);
  });

  step(1, 'Start', async () => {
    // Each scan line of the engine waits a little, so that a run lasts long enough to be seen.
    app = await startProgram(folder, { env: { KELVARA_ENGINE_LINE_DELAY_MS: '100' } });
    await startTrace(app);
    assert.equal(await url(), '/preprocessor');
    for (const name of ['File', 'Help', 'Minimize', 'Maximize', 'Close']) {
      assert.equal(await (await button(name)).isDisplayed(), true, `the "${name}" button shows`);
    }
    const tabs = await app.script('return [...document.querySelectorAll("nav a")].map((a) => a.textContent.trim())');
    assert.deepEqual(tabs, ['Preprocessor', 'Results']);
    assert.equal(await (await find('[data-testid=parameter-tree]')).isDisplayed(), true, 'the parameter tree shows');
    assert.equal(await (await find('[aria-label="start simulation"]')).isDisplayed(), true, 'the start button shows');
    assert.equal(await app.script("return document.querySelector('[data-theme]:not(html)').dataset.theme"), 'dark');
  });

  step(2, 'New project, Save project as', async () => {
    await click(await fileMenu('New project'));
    assert.equal(await centre(), 'Untitled Project');
    assert.equal(await (await fileMenu('Save project')).isEnabled(), false, '"Save project" disabled');
    assert.equal(await (await fileMenu('Export project')).isEnabled(), false, '"Export project" disabled');
    assert.equal(await (await find('[aria-label="start simulation"]')).isEnabled(), false, 'no start for an unsaved project');
    app.answerDialogs(projectFile);
    await click(await fileMenu('Save project as'));
    await waitFor(() => existsSync(projectFile), 'the project file');
    await waitFor(async () => (await centre()) === 'Plate', 'the project name in the title bar');
    assert.equal(JSON.parse(readFileSync(projectFile, 'utf8')).name, 'Plate');
    assert.equal(await (await fileMenu('Save project')).isEnabled(), true, '"Save project" enabled');
    assert.equal(await (await fileMenu('Export project')).isEnabled(), true, '"Export project" enabled');
    await button('File').click();
    await waitFor(async () => !(await present('#fileMenuDropdown ul')), 'the menu to close');
    await waitFor(async () => (await find('[aria-label="start simulation"]')).isEnabled(), 'the start button');
  });

  step(3, 'Presets; a leaf invalid, then valid again', async () => {
    assert.ok(probe && material, 'the shipped presets hold a 5 MHz 60° probe and a stainless steel');
    await usePreset('probes', 'probe-presets', probe.name);
    assert.deepEqual((await fields(FREQUENCY))[0], '5');
    assert.deepEqual((await fields(BANDWIDTH))[0], String((probe.frequency * probe.pb) / 100));
    assert.deepEqual((await fields(ANGLE))[0], '60');
    await usePreset('materials', 'material-presets', material.name);
    assert.deepEqual([(await fields(LONGITUDINAL))[0], (await fields(TRANSVERSAL))[0]],
      [String(material.velocityLong), String(material.velocityShear)]);

    await assertNoErrors();
    await typeField(FREQUENCY, 0, '15');
    await waitFor(async () => (await badge()).count === '1', 'the badge to count 1');
    assert.equal(await tree('return inputs(arguments[0])[0].dataset.invalid', FREQUENCY), 'true');
    assert.deepEqual(await validationList(), [['Transmitter › Spectrum › Frequency', 'Frequency is restricted from 1 to 12 MHz']]);
    await typeField(FREQUENCY, 0, '5');
    await waitFor(async () => (await badge()).ok, 'the green check');
    assert.deepEqual(await badge(), { count: null, ok: true });
  });

  step(4, 'Run run_01, then a sweep with two processes', async () => {
    await startRun('run_01');
    // The progress bar in the title bar and the stop button on the page, while it runs.
    const bar = await waitFor(() => app.script(`const b = document.querySelector('[data-testid=run-progress]');
      return b && b.value > 0 && !!document.querySelector('[aria-label="stop simulation"]') && b.value`),
    'progress in the title bar and the stop button');
    assert.ok(bar > 0 && bar <= 1, `progress ${bar}`);
    await waitFor(async () => (await centre()) === 'Plate', 'the project name again after the run');
    await find('[aria-label="start simulation"]');
    await waitFor(() => savedEntries(projectFile).length === 1, 'run_01 saved in the project file');
    assert.deepEqual(savedEntries(projectFile), [{ group: '', name: 'run_01', dir: 'simulations\\Plate\\run_01' }]);
    const runFiles = ['.kvcache', 'utPelmin-A.dat', 'utPelmin-C.dat', 'utPelmin.txt'];
    let listed = [];
    await waitFor(() => {
      listed = readdirSync(path.join(simulations(projectDir), 'run_01')).sort();
      return JSON.stringify(listed) === JSON.stringify(runFiles);
    }, 'the run folder\'s files').catch((error) => {
      throw new Error(`${error.message}: ${listed.join(', ')}`);
    });

    await configure(async () => {
      await click(await find('#configureSimulationModal input[aria-label="Parametric mode"]'));
      const processes = await find('#configureSimulationModal input[aria-label="Number of processes"]');
      await processes.sendKeys(SELECT_ALL, Key.BACK_SPACE, '2');
    });
    assert.equal((await fields(FREQUENCY)).length, 3, 'start, end and increment of the frequency');
    await typeField(FREQUENCY, 0, '4');
    await typeField(FREQUENCY, 1, '6');
    await typeField(FREQUENCY, 2, '1');
    // The presets wrote start values only: the velocities still end where they ended before,
    // and their sweep form shows it. Only the frequency is to be swept.
    for (const leaf of [LONGITUDINAL, TRANSVERSAL]) {
      const [start, end] = await fields(leaf);
      assert.notEqual(end, start, `${leaf.at(-1)} shows its old end value`);
      await typeField(leaf, 1, start);
    }
    await assertNoErrors();
    const engines = engineLives();
    const sampler = setInterval(engines.look, 10);
    try {
      await startRun('sweep');
      await waitFor(() => present('[data-testid=run-progress]'), 'progress in the title bar');
      await waitFor(async () => (await centre()) === 'Plate', 'the project name again after the sweep');
    } finally {
      clearInterval(sampler);
    }
    assert.equal(engines.most(), 2, 'two engines at a time');
    await waitFor(() => savedEntries(projectFile).length === 4, 'the sweep\'s runs saved in the project file');
    assert.deepEqual(savedEntries(projectFile).slice(1).map((e) => `${e.group}/${e.name}`).sort(),
      ['sweep/Frequency4', 'sweep/Frequency5', 'sweep/Frequency6']);
    for (const run of ['Frequency4', 'Frequency5', 'Frequency6']) {
      assert.ok(existsSync(path.join(simulations(projectDir), 'sweep', run, 'utPelmin.txt')), `the results of ${run}`);
    }
    // Back to single runs, and a frequency that is not run_01's, for step 6 to tell apart.
    await configure(async () => click(await find('#configureSimulationModal input[aria-label="Parametric mode"]')));
    await typeField(FREQUENCY, 0, '3');
  });

  let grid;
  step(5, 'Results: load run_01, CABD layout, cursor by click and arrow keys, "Simulation Output"', async () => {
    await tab('Results');
    await openSimulations();
    assert.deepEqual(await listedRuns(), ['run_01']);
    assert.deepEqual(await app.script('return [...document.getElementById("group").options].map((o) => o.text)'), ['Single', 'sweep']);
    await loadRun('run_01');
    await click(await find('[aria-label="add layout or plot"]'));
    await click(await app.driver.findElement(By.xpath("//button[normalize-space()='Add CABD layout']")));
    await app.script('document.activeElement?.blur()');
    await waitFor(async () => (await plotNames()).length === 4, 'four plots');
    assert.deepEqual(await plotNames(), ['Top (C)', 'Signal (A)', 'Side (B)', 'End (D)']);
    await plotsDrawn();

    // The run's scan grid, from the output the user reads in "Simulation Output".
    await click((await app.driver.findElements(By.css('[aria-label="inspect simulation"]')))[0]);
    const text = await waitFor(() => app.script('const d = document.getElementById("simulation-raw-info-modal"); return d.open && d.querySelector("textarea").value'),
      'the "Simulation Output" dialog');
    const metadata = JSON.parse(text);
    assert.equal(metadata.probe.frequency, 5, 'the run\'s frequency');
    assert.ok(metadata.defect && Object.values(metadata.defect).some((d) => d !== null), 'the run\'s defect');
    assert.ok(metadata.samples > 0, 'the run\'s samples');
    const { x, y } = metadata.coordinates;
    grid = {
      x, y,
      xs: Math.round((x.end - x.start) / x.increment) + 1,
      ys: Math.round((y.end - y.start) / y.increment) + 1
    };
    await escape();

    let before = await canvases();
    await app.driver.actions({ async: true }).move({ origin: Origin.VIEWPORT, ...(await topCellPoint(3, 2, grid.xs, grid.ys)) }).click().perform();
    await waitFor(async () => {
      const c = await cursor();
      return c.x === x.start + 3 * x.increment && c.y === y.start + 2 * y.increment;
    }, 'the cursor at the clicked cell');
    await waitRedrawn(before, ['Top (C)', 'Signal (A)', 'Side (B)', 'End (D)'], 'the A-, B- and D-scans to follow the click');

    before = await canvases();
    await app.driver.actions({ async: true }).sendKeys(Key.ARROW_RIGHT).perform();
    await app.driver.actions({ async: true }).sendKeys(Key.ARROW_UP).perform();
    await waitFor(async () => {
      const c = await cursor();
      return c.x === x.start + 4 * x.increment && c.y === y.start + 3 * y.increment;
    }, 'the cursor one cell right and one up');
    await waitRedrawn(before, ['Top (C)', 'Signal (A)', 'Side (B)', 'End (D)'], 'the A-, B- and D-scans to follow the keys');
  });

  step(6, 'Configure: the run\'s set-up back in the editor', async () => {
    await click(await find('[aria-label="inspect simulation"][data-configure]'));
    await waitFor(async () => (await url()) === '/preprocessor', 'the preprocessor page');
    await waitFor(async () => (await fields(FREQUENCY))[0] === '5', 'run_01\'s frequency in the tree');
    assert.deepEqual((await fields(FREQUENCY)).length, 1, 'a single frequency, as run_01 had');
    assert.deepEqual((await fields(ANGLE))[0], '60');
    assert.deepEqual((await fields(LONGITUDINAL))[0], String(material.velocityLong));
    assert.equal(await centre(), 'Plate');
  });

  step(7, 'Export, import into another folder, its runs load', async () => {
    app.answerDialogs(archive);
    await click(await fileMenu('Export project'));
    // The export shows no end: the archive is done when it tests whole.
    const tested = () => {
      try {
        return execFileSync('unzip', ['-t', archive], { stdio: ['ignore', 'pipe', 'ignore'] }).toString();
      } catch {
        return null;
      }
    };
    assert.match(await waitFor(tested, 'a whole archive'), /No errors detected/);
    const names = execFileSync('unzip', ['-Z1', archive]).toString().split('\n').filter(Boolean);
    // Each run folder lies at the archive's top, by its own name.
    for (const name of ['Plate.kvproj', 'run_01/utPelmin.txt', 'Frequency4/utPelmin-C.dat', 'Frequency6/.kvcache']) {
      assert.ok(names.includes(name), `the archive holds ${name}: ${names.join(', ')}`);
    }
    if (await present('#fileMenuDropdown ul')) await button('File').click();

    await click(await fileMenu('Import project'));
    await app.dialogReady('#importModal');
    const file = await find('#import-file');
    await file.sendKeys(archive);
    app.answerDialogs(importDir);
    await click(await button('browse-import-target-folder'));
    await waitFor(async () => (await (await find('#import-target')).getAttribute('value')) === importDir, 'the chosen folder');
    // The run's set-up loaded into the editor in step 6 is an unsaved change: the import asks
    // about it first, and the project file keeps what the runs saved.
    app.answerDialogs({ button: "Don't save" });
    await click(await button('Import'));
    await waitFor(async () => !(await anyDialogOpen()), 'the Import dialog to close');
    assert.deepEqual(app.askedDialogs().filter((d) => d.op === 'ask').map((d) => d.message),
      ['Save changes to "Plate" before importing a project?']);
    const imported = path.join(importDir, 'Plate.kvproj');
    await waitFor(() => existsSync(imported), 'the imported project file');
    // Both projects are called "Plate": which file is open shows nowhere on the page, and the
    // name in the title is the same before and after the imported project opens.
    await waitFor(async () => (await app.script('return window.__kelvaraPreprocessor.projectStore.activePath')) === imported,
      'the imported project to open');
    assert.equal(await centre(), 'Plate');
    assert.deepEqual(savedEntries(imported).map((e) => e.name).sort(), ['Frequency4', 'Frequency5', 'Frequency6', 'run_01']);

    await tab('Results');
    await openSimulations();
    assert.deepEqual(await listedRuns(), ['run_01']);
    await loadRun('run_01');
    await plotsDrawn();
    await openSimulations();
    await pickGroup('sweep');
    await waitFor(async () => (await listedRuns()).length === 3, 'the sweep\'s three runs');
    let before = await canvases();
    await loadRun('Frequency4');
    await waitRedrawn(before, ['Signal (A)'], 'the plots of Frequency4');
    await click((await app.driver.findElements(By.css('[aria-label="inspect simulation"]')))[0]);
    const text = await waitFor(() => app.script('const d = document.getElementById("simulation-raw-info-modal"); return d.open && d.querySelector("textarea").value'),
      'the "Simulation Output" dialog');
    assert.equal(JSON.parse(text).probe.frequency, 4, 'the output of Frequency4');
    await escape();
  });

  step(8, 'Delete a run', async () => {
    const runFolder = path.join(simulations(importDir), 'sweep', 'Frequency5');
    assert.equal(existsSync(runFolder), true);
    await openSimulations();
    await pickGroup('sweep');
    await waitFor(async () => (await listedRuns()).includes('Frequency5'), 'Frequency5 listed');
    // The run goes only once the question is answered.
    const questions = app.askedDialogs().filter((d) => d.op === 'ask').length;
    app.answerDialogs({ button: 'Delete' });
    await click(await find('#load-results-modal tr[data-run="Frequency5"] [aria-label="delete"]'));
    await waitFor(async () => !(await listedRuns()).includes('Frequency5'), 'Frequency5 to leave the list');
    assert.deepEqual(app.askedDialogs().filter((d) => d.op === 'ask').slice(questions).map((d) => d.message),
      ['Delete the run "Frequency5" and its files?']);
    assert.deepEqual(await listedRuns(), ['Frequency4', 'Frequency6']);
    await waitFor(() => !existsSync(runFolder), 'its folder to go');
    const imported = path.join(importDir, 'Plate.kvproj');
    await waitFor(() => !savedEntries(imported).some((e) => e.name === 'Frequency5'), 'its entry to leave the project file');
    assert.deepEqual(savedEntries(imported).map((e) => e.name).sort(), ['Frequency4', 'Frequency6', 'run_01']);
    // The other runs and the first project are untouched.
    assert.equal(existsSync(path.join(simulations(importDir), 'sweep', 'Frequency4', 'utPelmin.txt')), true);
    assert.equal(existsSync(path.join(simulations(projectDir), 'sweep', 'Frequency5', 'utPelmin.txt')), true);
    await escape();
  });

  step(9, 'Close; nothing outside the test\'s folders', async () => {
    try {
      await (await button('Close')).click();
    } catch {
      // the window may go before the driver has its answer
    }
    await waitFor(() => !app.running(), 'the program to end');
    assert.equal(runningEngines(), 0, 'no engine left running');
    // The temporary folder holds only the folders the test made.
    assert.deepEqual(readdirSync(tmp).sort(), [path.basename(folder.base), 'archive', 'imported', 'project'].sort());
    assert.deepEqual(readdirSync(archiveDir), ['Plate.bzip2']);
    assert.deepEqual(readdirSync(folder.documents), outside.documents, 'nothing written into Documents');
    assert.deepEqual(readdirSync(projectDir).sort(), ['Plate.kvproj', 'simulations']);
    assert.deepEqual(readdirSync(simulations(projectDir)).sort(), ['run_01', 'sweep']);
    assert.deepEqual(readdirSync(importDir).sort(), ['Plate.kvproj', 'simulations']);
  });
});
