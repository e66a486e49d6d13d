// What a person finds by hand on a first day, done as a person does it: the real pointer and
// keys through xdotool at the places a person aims at. The configure dialog's help icons, the
// presets dialogs' first key, the disabled start button's tooltip, a double click on Simulate,
// a failing engine's own words in the log; on the results page a failed load followed by a tab
// change, and the arrow keys inside fields, sliders and after the downsampling changed.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, afterEach, before, describe, it } from 'node:test';
import { By, mainWindowId, makeProgramFolder, sleep, startProgram, waitFor, xdotool } from './harness.mjs';
import { waitForLoad } from './support/load.mjs';
import { startTrace } from './support/trace.mjs';
import { makeProject, writeSetUps } from './support/runs.mjs';

const WAIT = 20000;
const folder = makeProgramFolder({ engine: 'stand-in' });
const shots = process.env.KELVARA_SCREENSHOTS ?? path.join(folder.base, 'shots');
mkdirSync(shots, { recursive: true });
const projectDir = path.join(folder.base, 'projects', 'plates');
const inputs = writeSetUps({ hole: { Defect_Specification_Variant: 8, Defect_Specification_Measurement_Diameter: 3 } });
const projectFile = makeProject(projectDir, 'plates', [{ group: '', name: 'hole', setUp: 'hole' }], inputs);
const runFolder = (name) => path.join(projectDir, 'simulations', 'plates', name);
// The same run with its C-scan file 4 bytes short: a load that fails.
cpSync(runFolder('hole'), runFolder('short'), { recursive: true });
truncateSync(path.join(runFolder('short'), 'utPelmin-C.dat'), readFileSync(path.join(runFolder('short'), 'utPelmin-C.dat')).length - 4);
{
  const project = JSON.parse(readFileSync(projectFile, 'utf8'));
  project.data.postprocessor.push({ group: '', name: 'short', dir: 'simulations\\plates\\short' });
  writeFileSync(projectFile, JSON.stringify(project, null, 4));
}

let app;
const script = (body, ...args) => app.script(body, ...args);
const state = (expr) => script(`const s = window.__kelvaraPreprocessor ?? window.__kelvaraResults; return ${expr};`);
const results = (expr) => script(`const s = window.__kelvaraResults; return ${expr};`);
const present = (css) => script('return !!document.querySelector(arguments[0])', css);

/** The main window's top left corner on the screen: page coordinates start there. */
function windowOrigin() {
  const id = mainWindowId(app);
  const shell = Object.fromEntries(xdotool('getwindowgeometry', '--shell', id).split('\n').map((l) => l.split('=')));
  return { x: Number(shell.X), y: Number(shell.Y) };
}

/** The centre of an element (or a given point of it, from its left and top) in page coordinates. */
function pointOf(css, at = null) {
  return script(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
    const at = arguments[1];
    return { x: Math.round(r.left + (at ? at.x : r.width / 2)), y: Math.round(r.top + (at ? at.y : r.height / 2)) };`, css, at);
}

/** Moves the real pointer to a page point and clicks it, as a hand on the mouse does. */
async function clickPage(point, { repeat = 1 } = {}) {
  const origin = windowOrigin();
  xdotool('mousemove', '--sync', origin.x + point.x, origin.y + point.y);
  await sleep(50);
  if (repeat > 1) xdotool('click', '--repeat', repeat, '--delay', 40, 1);
  else xdotool('click', 1);
}

/** The program's message box on the screen (a window named as the main one, but smaller), or null. */
function smallBox() {
  let ids;
  try {
    ids = xdotool('search', '--onlyvisible', '--name', '^Kelvara$').split('\n').filter(Boolean);
  } catch {
    return null;
  }
  const width = (id) => Number(/WIDTH=(\d+)/.exec(xdotool('getwindowgeometry', '--shell', id))[1]);
  return ids.find((id) => width(id) < 900) ?? null;
}

/** Presses a key on the real keyboard; the window under the pointer takes it. */
function key(name) {
  xdotool('key', '--clearmodifiers', name);
}

async function dialogReady(css) {
  await app.dialogReady(css, WAIT);
}

async function escape() {
  key('Escape');
  await waitFor(async () => !(await present('dialog[open]')), WAIT, 'the dialog to close');
}

/** Takes the window's picture at the default size and the smallest, under `name`-<width>.png. */
async function screenshots(name) {
  const files = [];
  for (const [width, height] of [[1200, 800], [960, 640]]) {
    await app.driver.manage().window().setRect({ width, height });
    await waitFor(() => script('return window.innerWidth === arguments[0]', width), WAIT, `the window ${width} wide`);
    await sleep(400);
    const file = path.join(shots, `${name}-${width}.png`);
    writeFileSync(file, Buffer.from(await app.driver.takeScreenshot(), 'base64'));
    files.push(file);
  }
  await app.driver.manage().window().setRect({ width: 1200, height: 800 });
  await waitFor(() => script('return window.innerWidth === 1200'), WAIT, 'the window at its default size');
  return files;
}

/** Every line of the simulation log as the page receives it, newest last. */
async function logLines() {
  const read = await app.call(`
    if (!window.__logSeen) {
      window.__logSeen = [];
      await window.__kelvara.host.events.listen('log', (lines) => (window.__logSeen = lines.map((l) => JSON.parse(l).message)));
    }
    await window.__kelvara.invoke('refresh', {});
    return window.__logSeen;`);
  assert.equal(read.ok, true, read.error);
  return read.value;
}

async function toPage(tab, urlEnd) {
  await clickPage(await script(`const b = [...document.querySelectorAll('button, a')].find((e) => e.textContent.trim() === arguments[0]);
    const r = b.getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`, tab));
  await waitFor(async () => (await app.driver.getCurrentUrl()).endsWith(urlEnd), WAIT, `the ${tab} page`);
}

before(async () => {
  const documents = path.join(folder.home, 'Documents', 'Kelvara');
  mkdirSync(documents, { recursive: true });
  writeFileSync(path.join(documents, 'probes.json'), JSON.stringify([
    { name: 'P1', frequency: 2, pb: 50, angle: '60', dimensions: { x: 8, y: 9 } }
  ]));
  writeFileSync(path.join(documents, 'materials.json'), JSON.stringify([{ name: 'Copper', velocityLong: 4660, velocityShear: 2330 }]));
  // Each scan line of the stand-in engine waits, so that a run lasts long enough to be stopped.
  app = await startProgram(folder, { env: { KELVARA_ENGINE_LINE_DELAY_MS: '250' } });
  await waitFor(() => present('[data-testid=parameter-tree]'), WAIT, 'the tree');
});
after(async () => {
  await app?.stop();
  rmSync(folder.base, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});

// A dialog left open by a failed check would stand in front of every later click.
async function closeDialogs() {
  await script('for (const d of document.querySelectorAll("dialog[open]")) d.close(); document.activeElement?.blur();');
}

describe('the preprocessor by hand', () => {
  afterEach(closeDialogs);

  it('shows why the start button of a project never saved is disabled, on the element under the pointer', async () => {
    const point = await pointOf('[aria-label="start simulation"]');
    const under = await script(`const e = document.elementFromPoint(arguments[0], arguments[1]);
      return { button: !!e.closest('button'), tip: e.closest('[title]')?.getAttribute('title') ?? null,
        disabled: document.querySelector('[aria-label="start simulation"]').disabled };`, point.x, point.y);
    assert.deepEqual(under, { button: false, tip: 'Save the project before its first run', disabled: true });
    // The web view shows the tooltip in a window of its own while the pointer rests there.
    const windows = () => xdotool('search', '--onlyvisible', '--pid', app.pids[0], '.*').split('\n').length;
    await clickPage({ x: point.x + 400, y: point.y + 300 });
    await sleep(300);
    const without = windows();
    const origin = windowOrigin();
    xdotool('mousemove', '--sync', origin.x + point.x - 2, origin.y + point.y - 2);
    await sleep(200);
    xdotool('mousemove', '--sync', origin.x + point.x, origin.y + point.y);
    await waitFor(() => windows() > without, WAIT, 'the tooltip window');
    // The screen's own picture: the tooltip lies outside the page.
    execFileSync('scrot', ['-o', path.join(shots, 'start-tooltip.png')]);
    xdotool('mousemove', '--sync', origin.x + point.x + 400, origin.y + point.y + 300);
  });

  it('opens the project; clicking the help icons reads their tooltips and leaves the switches, the labels still flip them', async () => {
    const opened = await app.call('await window.__kelvaraPreprocessor.projectStore.load(args[0]);', projectFile);
    assert.equal(opened.ok, true, opened.error);
    await waitFor(() => script('return !document.querySelector("[aria-label=\'start simulation\']").disabled'), WAIT, 'the start button');
    await clickPage(await pointOf('[aria-label="configure simulation"]'));
    await dialogReady('#configureSimulationModal');
    const settings = () => state('({ binary: s.projectStore.active.data.preprocessor.binary, retain: s.projectStore.active.data.preprocessor.retainKernelOutput })');
    const start = await settings();
    assert.deepEqual(start, { binary: 'Quorsix', retain: false });
    for (const tip of ['The experimental kernel', 'This retains data']) {
      const icon = `#configureSimulationModal [data-tip^="${tip}"]`;
      await clickPage(await pointOf(icon));
      await sleep(300);
      assert.deepEqual(await settings(), start, `a click on the icon of "${tip}"`);
    }
    // The tooltip of the icon under the pointer, for the picture.
    const [wide] = await screenshots('configure-simulation');
    assert.ok(existsSync(wide));
    await clickPage(await pointOf('#configureSimulationModal label[for=experimental_kernel]', { x: 10, y: 8 }));
    await waitFor(async () => (await settings()).binary === 'Quorlite', WAIT, 'the label to switch the kernel on');
    await clickPage(await pointOf('#configureSimulationModal label[for=experimental_kernel]', { x: 10, y: 8 }));
    await waitFor(async () => (await settings()).binary === 'Quorsix', WAIT, 'the label to switch it off');
    await escape();
  });

  it('opens Probes and Materials with focus on the dialog: a Space at once changes no leaf', async () => {
    const leaves = ['Transmitter:Spectrum:Frequency', 'Transmitter:Spectrum:Bandwidth', 'Transmitter:BeamAngles:Angle',
      'Transmitter:ShapeandElements:X:Length', 'Transmitter:ShapeandElements:Y:Length',
      'Method:Material:MetalProperties:LongitudinalVelocity', 'Method:Material:MetalProperties:TransversalVelocity'];
    const values = () => script('const t = window.__kelvaraPreprocessor.projectStore.active.data.tree; return arguments[0].map((p) => t.findChildByPattern(p).value);', leaves);
    const before = await values();
    for (const [button, dialog, table] of [['probes', '#presetProbesModal', 'probe-presets'], ['materials', '#presetMaterialsModal', 'material-presets']]) {
      await clickPage(await pointOf(`[aria-label=${button}]`));
      await dialogReady(dialog);
      await waitFor(() => script(`return document.querySelectorAll('[data-testid=${table}] tbody tr').length === 1`), WAIT, 'the preset');
      const focus = await script(`const a = document.activeElement; return { box: a.classList.contains('modal-box'), inside: !!a.closest(arguments[0]), text: a.textContent.trim().slice(0, 20) };`, dialog);
      assert.deepEqual([focus.box, focus.inside], [true, true], JSON.stringify(focus));
      key('space');
      key('Return');
      await sleep(300);
      assert.equal(await script('return document.querySelector(arguments[0]).open', dialog), true, 'the dialog stays open');
      assert.deepEqual(await values(), before);
      if (button === 'probes') await screenshots('probes');
      await escape();
    }
  });

  it('keeps the processes field to what is stored: a refused text is outlined, and leaving shows the stored count', async () => {
    await clickPage(await pointOf('[aria-label="configure simulation"]'));
    await dialogReady('#configureSimulationModal');
    await clickPage(await pointOf('#configureSimulationModal label[for=parametric_mode]', { x: 10, y: 8 }));
    await waitFor(() => state('s.projectStore.active.data.preprocessor.parametric.enabled'), WAIT, 'parametric mode');
    const field = '#configureSimulationModal input[aria-label="Number of processes"]';
    const read = () => script(`const f = document.querySelector(arguments[0]);
      return { text: f.value, invalid: f.getAttribute('aria-invalid') === 'true', border: getComputedStyle(f).borderColor,
        stored: window.__kelvaraPreprocessor.projectStore.active.data.preprocessor.parametric.processes };`, field);
    const typeIn = async (text) => {
      await clickPage(await pointOf(field));
      key('ctrl+a');
      key('BackSpace');
      if (text) xdotool('type', '--delay', 40, text);
      await waitFor(async () => (await read()).text === text, WAIT, `the field to read ${text}`);
    };
    await typeIn('4');
    const plain = await read();
    assert.deepEqual([plain.text, plain.invalid, plain.stored], ['4', false, 4]);
    key('Tab');
    for (const text of ['abc', '17', '2.5', '0']) {
      await typeIn(text);
      const typed = await read();
      assert.deepEqual([typed.text, typed.invalid, typed.stored], [text, true, 4], text);
      assert.notEqual(typed.border, plain.border, `${text} is outlined`);
      if (text === '17') await screenshots('processes-refused');
      key('Tab');
      await sleep(200);
      const left = await read();
      assert.deepEqual([left.text, left.invalid, left.stored], ['4', false, 4], `leaving ${text}`);
    }
    // Closed with a refused text in the field, the dialog opens again on the stored count.
    await typeIn('abc');
    key('Escape');
    await waitFor(async () => !(await present('dialog[open]')), WAIT, 'the dialog to close');
    await clickPage(await pointOf('[aria-label="configure simulation"]'));
    await dialogReady('#configureSimulationModal');
    const reopened = await read();
    assert.deepEqual([reopened.text, reopened.invalid, reopened.stored], ['4', false, 4]);
    await typeIn('16');
    assert.equal((await read()).stored, 16);
    key('Tab');
    await clickPage(await pointOf('#configureSimulationModal label[for=parametric_mode]', { x: 10, y: 8 }));
    await waitFor(async () => !(await state('s.projectStore.active.data.preprocessor.parametric.enabled')), WAIT, 'single mode');
    await escape();
  });

  async function openStart(name) {
    await clickPage(await pointOf('[aria-label="start simulation"]'));
    await dialogReady('#startSimulationModal');
    await clickPage(await pointOf('#startSimulationModal input[aria-label=Name]'));
    key('ctrl+a');
    key('BackSpace');
    xdotool('type', '--delay', 30, name);
    await waitFor(() => script('return document.querySelector("#startSimulationModal input[aria-label=Name]").value === arguments[0]', name),
      WAIT, `the name ${name}`);
    await waitFor(() => script('return !document.querySelector("#startSimulationModal button[type=submit]").disabled'), WAIT, 'Simulate offered');
  }

  it('starts one run for a double click on Simulate, shows it running and stops it', async () => {
    const before = (await logLines()).length;
    await openStart('twice');
    await clickPage(await pointOf('#startSimulationModal button[type=submit]'), { repeat: 2 });
    await waitFor(() => present('[aria-label="stop simulation"]'), WAIT, 'the stop button');
    assert.deepEqual(readdirSync(path.join(projectDir, 'simulations', 'plates')).sort(), ['hole', 'short', 'twice']);
    assert.deepEqual((await logLines()).slice(before), []);
    assert.equal(await state('s.simulationRunner.status'), 'Running');
    await clickPage(await pointOf('[aria-label="stop simulation"]'));
    await waitFor(() => present('[aria-label="start simulation"]'), WAIT, 'the start button again');
    await waitFor(async () => (await logLines()).includes('Simulation twice ended unsuccessfully.'), WAIT, 'the stopped run in the log');
    assert.deepEqual((await logLines()).slice(before), ['Simulation twice ended unsuccessfully.']);
    await waitFor(() => !existsSync(runFolder('twice')), WAIT, 'the stopped run\'s folder to go');
  });

  it("puts the failing engine's own reason in the log, with the run's name, before its end", async () => {
    await script('window.__kelvaraPreprocessor.projectStore.active.data.tree.findChildByPattern("Method:Mesh:Size:XIncrement").value = 0.5');
    const before = (await logLines()).length;
    await openStart('big01');
    await clickPage(await pointOf('#startSimulationModal button[type=submit]'));
    await waitFor(async () => (await logLines()).includes('Simulation big01 ended unsuccessfully.'), WAIT, 'the failed run in the log');
    assert.deepEqual((await logLines()).slice(before), [
      'Simulation big01: Quorsix: the x scan increment must be at least 1 mm',
      'Simulation big01 ended unsuccessfully.'
    ]);
    // The main window tells of it in a box of its own, which the user closes with Return.
    const box = await waitFor(() => smallBox(), WAIT, 'the box that tells of the failed run');
    xdotool('windowfocus', '--sync', box);
    key('Return');
    await waitFor(() => smallBox() === null, WAIT, 'the box to close');
    // With no window manager here, nothing gives the main window its focus back, as a desktop does.
    const main = mainWindowId(app);
    xdotool('windowfocus', '--sync', main);
    await script('window.__kelvaraPreprocessor.projectStore.active.data.tree.findChildByPattern("Method:Mesh:Size:XIncrement").value = 2');
  });
});

describe('the results page by hand', () => {
  afterEach(closeDialogs);
  const cursor = () => results('({ x: s.plotCursor.x, y: s.plotCursor.y, z: s.plotCursor.z })');

  async function openSimulations() {
    await clickPage(await pointOf('[aria-label="Simulations"]'));
    await dialogReady('#load-results-modal');
  }
  async function load(name) {
    await openSimulations();
    await clickPage(await pointOf(`tr[data-run="${name}"] [aria-label="load"]`));
  }
  /** Every axis label of every chart, as the charts hold them and as they have drawn them. */
  const axisLabels = () => app.call(`
    const { echarts } = await window.__kelvaraResults.chartLibrary();
    const out = {};
    for (const el of document.querySelectorAll('[data-plot]')) {
      const chart = echarts.getInstanceByDom(el.querySelector('.chart'));
      const model = chart.getModel();
      const labels = [];
      for (const kind of ['xAxis', 'yAxis']) {
        const axis = model.getComponent(kind, 0)?.axis;
        if (axis) for (const l of axis.getViewLabels()) labels.push(String(l.formattedLabel));
      }
      const drawnTexts = chart.getZr().storage.getDisplayList(true).map((e) => e.style?.text).filter((t) => t != null).map(String);
      out[el.dataset.plot] = { labels, drawnTexts };
    }
    return out;`);

  before(async () => {
    await startTrace(app);
    await toPage('Results', '/results');
    await waitFor(() => script('return !!window.__kelvaraResults && !!document.querySelector("[data-page-label]")'), WAIT, 'the results page');
    await clickPage(await pointOf('[aria-label="add layout or plot"]'));
    await clickPage(await script(`const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === 'Add CABD layout');
      const r = b.getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`));
    await script('document.activeElement?.blur()');
    await waitFor(async () => (await script('return document.querySelectorAll("[data-plot]").length')) === 4, WAIT, 'four plots');
  });

  it('after a failed load and a visit to the preprocessor shows empty plots with no "NaN" on any axis', async () => {
    await load('hole');
    await waitForLoad(app, 'hole');
    await waitFor(() => results('s.loadedResults.side.length > 0'), WAIT, 'the views');
    // The failed load's message is caught in the page for this load only: a later load that
    // fails must still show its message, which the waits for a load then name.
    await script('window.__alerts = []; window.__alert = window.alert; window.alert = (text) => window.__alerts.push(String(text));');
    await load('short');
    await waitFor(() => script('return window.__alerts.length === 1'), WAIT, 'the failed load\'s message');
    await script('window.alert = window.__alert;');
    await script('for (const d of document.querySelectorAll("dialog[open]")) d.close();');
    await toPage('Preprocessor', '/preprocessor');
    await toPage('Results', '/results');
    await waitFor(async () => (await script('return document.querySelectorAll("[data-plot] .chart").length')) === 4, WAIT, 'the plots again');
    await sleep(500);
    const read = await axisLabels();
    assert.equal(read.ok, true, read.error);
    for (const [plot, { labels, drawnTexts }] of Object.entries(read.value)) {
      assert.ok(![...labels, ...drawnTexts].some((t) => t.includes('NaN')), `${plot}: ${JSON.stringify({ labels, drawnTexts })}`);
    }
    assert.deepEqual(await results('[s.loadedResults.signal.length, s.loadedResults.side.length, s.loadedResults.front.length, s.loadedResults.top.length]'), [0, 0, 0, 0]);
    await screenshots('results-after-failed-load');
  });

  it('leaves the plot cursor to a text field and a slider that have the focus, and moves it from the plot', async () => {
    await load('hole');
    await waitForLoad(app, 'hole');
    await waitFor(() => results('s.loadedResults.top.length > 0'), WAIT, 'the C-scan');
    const cell = await script(`const r = document.querySelector('[data-plot="Top (C)"] .chart').getBoundingClientRect();
      return { x: Math.round(r.left + 25 + (r.width - 30) / 2), y: Math.round(r.top + (r.height - 25) / 2) };`);
    await clickPage(cell);
    await waitFor(() => script('return !!document.querySelector("[data-plot=\'Top (C)\'] [data-active-dot]")'), WAIT, 'the active C-plot');
    const at = await cursor();
    // The plot takes the arrow keys while nothing else has the focus.
    key('Right');
    await waitFor(async () => (await cursor()).x === String(Number(at.x) + 2), WAIT, 'the cursor one step right');
    key('Left');
    await waitFor(async () => (await cursor()).x === at.x, WAIT, 'the cursor back');

    const name = '[data-tab] input';
    const field = await script(`const f = document.querySelector(arguments[0]); return { value: f.value, width: f.getBoundingClientRect().width };`, name);
    await clickPage(await pointOf(name, { x: Math.min(field.width - 4, 30), y: 8 }));
    await waitFor(() => script('return document.activeElement === document.querySelector(arguments[0])', name), WAIT, 'the name field focused');
    key('End');
    const caret = () => script('return document.activeElement.selectionStart');
    const end = await caret();
    key('Left');
    key('Left');
    await waitFor(async () => (await caret()) === end - 2, WAIT, 'the caret two to the left');
    key('Up');
    key('Down');
    await sleep(300);
    assert.deepEqual(await cursor(), at);
    assert.equal(await script('return document.querySelector(arguments[0]).value', name), field.value);

    // The downsampling slider in the "Simulations" dialog takes the keys as well.
    await openSimulations();
    await clickPage(await pointOf('#load-results-modal input[type=checkbox]'));
    await waitFor(() => results('s.plotSettings.downsampleEnabled'), WAIT, 'downsampling on');
    const slider = '#load-results-modal input[type=range]';
    const factor = async () => Number(await results('s.plotSettings.downsample'));
    // A click at the slider's left end sets its least factor and gives it the keys; Right then
    // takes it one step (5) up.
    await clickPage(await pointOf(slider, { x: 4, y: 8 }));
    await waitFor(async () => (await factor()) === 5 &&
      script('return document.activeElement === document.querySelector(arguments[0])', slider), WAIT, 'the slider focused at 5');
    key('Right');
    await waitFor(async () => (await factor()) === 10, WAIT, 'the slider to take the key');
    await sleep(300);
    assert.deepEqual(await cursor(), at);
    await script('for (const d of document.querySelectorAll("dialog[open]")) d.close(); document.activeElement?.blur();');
  });

  it('keeps the sample cursor within the A-scan loaded by 30 after downsampling is switched off', async () => {
    await script('const s = window.__kelvaraResults; s.plotSettings.downsampleEnabled = true; s.plotSettings.downsample = 30;');
    await load('hole');
    await waitForLoad(app, 'hole');
    await waitFor(() => results('s.loadedResults.signal.length > 0'), WAIT, 'the A-scan');
    const length = await results('s.loadedResults.signal.length');
    assert.equal(length, Math.floor((await results('s.loadedResults.metadata.samples')) / 30));
    await openSimulations();
    await clickPage(await pointOf('#load-results-modal input[type=checkbox]'));
    await waitFor(async () => !(await results('s.plotSettings.downsampleEnabled')), WAIT, 'downsampling off');
    await script('for (const d of document.querySelectorAll("dialog[open]")) d.close(); document.activeElement?.blur();');
    const plot = await script(`const r = document.querySelector('[data-plot="Signal (A)"] .chart').getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
    await clickPage(plot);
    await waitFor(() => script('return !!document.querySelector("[data-plot=\'Signal (A)\'] [data-active-dot]")'), WAIT, 'the active A-plot');
    await script(`window.__kelvaraResults.plotCursor.z = String(arguments[0] - 3)`, length);
    for (let i = 0; i < 5; i++) key('Right');
    await waitFor(async () => (await cursor()).z === String(length - 1), WAIT, `z at ${length - 1}`);
    await sleep(300);
    assert.equal((await cursor()).z, String(length - 1));
  });
});
