// The preprocessor page in the real program: the tree editor and its validation view, the
// start and configure dialogs, whole runs of the stand-in engine, and the presets.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, beforeEach, describe, it } from 'node:test';
import { buildDir, makeProgramFolder, settle, startProgram, waitFor } from './harness.mjs';
import { TREE_SCRIPT } from './support/tree.mjs';

// Page-side helpers: the tree lookups, the page's test hook and a leaf by its path.
const DOM = `
  const k = window.__kelvaraPreprocessor;
  ${TREE_SCRIPT}
  function leaf(path) { return k.projectStore.active.data.tree.findChildByPattern(path); }
`;

class Page {
  constructor(app) {
    this.app = app;
  }
  run(body, ...args) {
    return this.app.script(DOM + body, ...args);
  }
  async el(selector) {
    return waitFor(() => this.app.script('return document.querySelector(arguments[0])', selector), selector);
  }
  async click(selector) {
    await (await this.el(selector)).click();
  }
  /** Clicks the button that opens the dialog `dialog` and waits until it is open and still. */
  async openDialog(selector, dialog) {
    await this.click(selector);
    await this.app.dialogReady(dialog);
  }
  present(selector) {
    return this.app.script('return !!document.querySelector(arguments[0])', selector);
  }
  /** Opens the groups of a path, one header click each, unless open already. */
  async expand(...names) {
    for (let i = 1; i <= names.length; i++) {
      const header = await this.run('return nodeEl(arguments[0]).querySelector(":scope > button")', names.slice(0, i));
      if ((await header.getAttribute('aria-expanded')) !== 'true') await header.click();
    }
  }
  /** Replaces the text of a leaf's input (0 start, 1 end, 2 increment) by typing. */
  async type(names, index, text) {
    const input = await this.run('return inputs(arguments[0])[arguments[1]]', names, index);
    await input.sendKeys(this.selectAll, this.backspace);
    if (text !== '') await input.sendKeys(text);
  }
  async typeInto(selector, text) {
    const input = await this.el(selector);
    await input.sendKeys(this.selectAll, this.backspace);
    if (text !== '') await input.sendKeys(text);
  }
  get selectAll() {
    return '\uE009a\uE009'; // Control+A
  }
  get backspace() {
    return '\uE003';
  }
  badge() {
    return this.run(`const b = document.querySelector('[data-testid=validation-badge]');
      return { count: Number(b.dataset.count), ok: !!b.querySelector('[data-testid=validation-ok]') };`);
  }
  /** The validation dialog's header and rows, then closes it with Escape. */
  async validationList() {
    await this.openDialog('[data-testid=validation-badge]', '#viewValidationErrorsModal');
    const list = await this.run(`const d = document.querySelector('#viewValidationErrorsModal');
      const t = d.querySelector('table');
      return { text: d.innerText, header: t ? [...t.querySelectorAll('th')].map((c) => c.textContent) : [],
        rows: t ? [...t.querySelectorAll('tbody tr')].map((r) => [...r.cells].map((c) => c.textContent)) : [] };`);
    await this.escape();
    return list;
  }
  async escape() {
    await this.app.driver.actions().sendKeys('\uE00C').perform();
    await waitFor(async () => !(await this.present('dialog[open]')), 'the dialog to close');
  }
  /** Leaves the page for the results page and comes back, as a tab change does. */
  async leaveAndComeBack() {
    await this.app.script(`const a = document.createElement('a'); a.href = '/results'; document.body.append(a); a.click();`);
    await waitFor(async () => (await this.app.driver.getCurrentUrl()).endsWith('/results'), 'the results page');
    await this.app.script('history.back()');
    await waitFor(async () => (await this.app.driver.getCurrentUrl()).endsWith('/preprocessor'), 'the page again');
    await waitFor(() => this.present('[data-testid=parameter-tree]'), 'the tree');
  }
  async saveAs(file) {
    const saved = await this.app.call('return window.__kelvaraPreprocessor.projectStore.saveAs(args[0])', file);
    assert.deepEqual(saved, { ok: true, value: null });
  }
}

const METHOD_CAL = ['Method', 'Calibration'];
const SPECTRUM = ['Transmitter', 'Spectrum'];

describe('tree editor and validation view', () => {
  const folder = makeProgramFolder();
  let app;
  let page;
  // Starts the program as the cases here expect it; again for a case after one that left it unusable.
  async function start() {
    app = await startProgram(folder);
    page = new Page(app);
    await page.el('[data-testid=parameter-tree]');
    return app;
  }
  before(start);
  beforeEach(async () => {
    app = await settle(app, { restart: start });
  });
  after(async () => {
    await app?.stop();
    rmSync(folder.base, { recursive: true, force: true });
  });

  it('lists the four sections, collapsed, under a root without a header', async () => {
    const top = await page.run(`const root = nodeEl([]);
      return { rootHeader: !!root.querySelector(':scope > button'),
        sections: [...root.querySelector(':scope > ul').children].map((li) =>
          { const rows = li.querySelector(':scope > ul');
            // Closed rows may already be made ahead of time; they must show nothing.
            const shown = !!rows && (rows.getAttribute('aria-hidden') !== 'true' || rows.getBoundingClientRect().height > 0);
            return [li.dataset.node, li.querySelector(':scope > button').getAttribute('aria-expanded'), shown]; }) };`);
    assert.deepEqual(top, {
      rootHeader: false,
      sections: ['Method', 'Transmitter', 'Receiver', 'Defect'].map((name) => [name, 'false', false])
    });
    assert.equal(await page.run('return k.projectStore.active.data.tree.expanded === false && leaf("Method").expanded'), false);
  });

  it('empties a cleared field\'s leaf and shows the placeholder, and writes every keystroke', async () => {
    const size = ['Method', 'Mesh', 'Size', 'X - Start'];
    await page.expand(...size.slice(0, 3));
    await page.type(size, 0, '');
    const cleared = await page.run(`const i = inputs(arguments[0])[0];
      return { value: i.value, placeholder: i.placeholder, leaf: leaf('Method:Mesh:Size:XStart').value };`, size);
    assert.deepEqual(cleared, { value: '', placeholder: '0', leaf: null });
    await page.type(size, 0, '-2.5');
    assert.equal(await page.run('return leaf("Method:Mesh:Size:XStart").value'), -2.5);
    // A change made elsewhere shows in the field.
    await page.run('leaf("Method:Mesh:Size:XStart").value = 4');
    await waitFor(() => page.run('return inputs(arguments[0])[0].value === "4"', size), 'the field to follow');
    await page.type(size, 0, '0');
  });

  it('greys a leaf another leaf disables, keeps its value, and drops it from the badge and list at once', async () => {
    await page.expand(...SPECTRUM);
    const frequency = [...SPECTRUM, 'Frequency'];
    const before = await page.badge();
    await page.type(frequency, 0, '15');
    const invalid = await page.run('const i = inputs(arguments[0])[0]; return [i.dataset.invalid, i.disabled];', frequency);
    assert.deepEqual(invalid, ['true', false]);
    assert.equal((await page.badge()).count, before.count + 1);
    const listed = await page.validationList();
    assert.ok(listed.rows.some(([node, error]) => node === 'Transmitter › Spectrum › Frequency' && error === 'Frequency is restricted from 1 to 12 MHz'));

    // "Input Spectrum" disables the frequency.
    const type = await page.run('return nodeEl(arguments[0]).querySelector("select")', [...SPECTRUM, 'Type']);
    await type.click();
    await app.script(`const s = arguments[0]; s.value = '0'; s.dispatchEvent(new Event('change', { bubbles: true }));`, type);
    const disabled = await page.run(`const i = inputs(arguments[0])[0];
      return [i.disabled, i.dataset.invalid, i.value, leaf('Transmitter:Spectrum:Frequency').value,
        getComputedStyle(nodeEl(arguments[0]).firstElementChild).opacity];`, frequency);
    assert.deepEqual(disabled.slice(0, 4), [true, 'false', '15', 15]);
    assert.ok(Number(disabled[4]) < 1, 'the row is greyed');
    const after = await page.validationList();
    assert.ok(!after.rows.some(([node]) => node === 'Transmitter › Spectrum › Frequency'));
    assert.equal((await page.badge()).count, after.rows.length);
    await page.run('leaf("Transmitter:Spectrum:Type").value = -1; leaf("Transmitter:Spectrum:Frequency").value = 1.25;');
  });

  it('in parametric mode shows start, end and increment, outlines an end value alone and adds the end column', async () => {
    await page.openDialog('[aria-label="configure simulation"]', '#configureSimulationModal');
    await (await page.el('#configureSimulationModal input[aria-label="Parametric mode"]')).click();
    assert.equal(await page.run('return k.projectStore.active.data.preprocessor.parametric.enabled'), true);
    await page.escape();
    const counts = await page.run(`return [...nodeEl(['Transmitter', 'Spectrum']).querySelectorAll(':scope > ul > li[data-node]')]
      .filter((li) => li.querySelector(':scope > [data-leaf=number]')).map((li) => inputs(['Transmitter', 'Spectrum', li.dataset.node]).length);`);
    assert.deepEqual(counts, [3, 3]);

    const couplant = ['Transmitter', 'Couplant'];
    const before = await page.badge();
    await page.type(couplant, 1, '5');
    const outline = await page.run('return inputs(arguments[0]).map((i) => i.dataset.invalid)', couplant);
    assert.deepEqual(outline, ['false', 'true', 'false']);
    assert.equal((await page.badge()).count, before.count);
    const endOnly = await page.validationList();
    assert.ok(!endOnly.rows.some(([node]) => node === 'Transmitter › Couplant'));

    await page.type(couplant, 0, '7');
    const listed = await page.validationList();
    assert.deepEqual(listed.header, ['Node', 'Error (start value)', 'Error (end value)']);
    const row = listed.rows.find(([node]) => node === 'Transmitter › Couplant');
    assert.deepEqual(row, ['Transmitter › Couplant', 'Couplant is restricted from 0 to 1 (0% - 100%)', 'Couplant is restricted from 0 to 1 (0% - 100%)']);
    await page.type(couplant, 1, '1');
    const endValid = await page.validationList();
    assert.deepEqual(endValid.rows.find(([node]) => node === 'Transmitter › Couplant'), ['Transmitter › Couplant', 'Couplant is restricted from 0 to 1 (0% - 100%)', '']);
    await page.type(couplant, 0, '0');
  });

  it('with no invalid leaf shows the green check and "No validation errors found."', async () => {
    // The default set-up breaks no rule; the tests above put back every value they broke.
    const frequency = [...SPECTRUM, 'Frequency'];
    assert.deepEqual((await page.validationList()).rows, []);
    await page.type(frequency, 0, '15');
    await waitFor(async () => (await page.badge()).count === 1, 'one error');
    assert.equal((await page.badge()).ok, false);
    await page.type(frequency, 0, '2');
    await waitFor(async () => (await page.badge()).ok, 'the green check');
    assert.equal((await page.badge()).count, 0);
    const list = await page.validationList();
    assert.match(list.text, /No validation errors found\./);
    assert.deepEqual(list.rows, []);
  });

  it('a closed group shows nothing of its rows and keeps them from the keyboard; opened again, they follow the tree', async () => {
    const rows = `const list = nodeEl(arguments[0]).querySelector(':scope > ul');
      const fields = [...list.querySelectorAll('input, select, button')];
      return { height: list.getBoundingClientRect().height, hidden: list.getAttribute('aria-hidden'), fields: fields.length,
        seen: fields.filter((f) => f.getBoundingClientRect().height > 0 && f.tabIndex >= 0).length,
        keyboard: fields.filter((f) => f.tabIndex >= 0).length, depth: inputs([...arguments[0], 'Depth'])[0].value };`;
    await page.expand(...METHOD_CAL);
    const opened = await page.run(rows, METHOD_CAL);
    assert.equal(opened.hidden, null);
    // The type, and the inputs of the diameter and the depth.
    assert.ok(opened.fields >= 3, JSON.stringify(opened));
    assert.ok(opened.height > 0 && opened.seen === opened.fields && opened.keyboard === opened.fields, JSON.stringify(opened));
    // Closing the section hides the group below it too, and a change made meanwhile shows on opening.
    await page.click('li[data-node=Method] > button');
    assert.equal(await page.run('return nodeEl(["Method"]).querySelector(":scope > button").getAttribute("aria-expanded")'), 'false');
    const closed = await page.run(`const list = nodeEl(['Method']).querySelector(':scope > ul');
      return [list.getBoundingClientRect().height, list.getAttribute('aria-hidden'),
        [...list.querySelectorAll('input, select, button')].filter((f) => f.tabIndex >= 0).length];`);
    assert.deepEqual(closed, [0, 'true', 0]);
    await page.run('leaf("Method:Calibration:Depth").value = 12.5');
    await page.click('li[data-node=Method] > button');
    await waitFor(async () => (await page.run(rows, METHOD_CAL)).depth === '12.5', 'the field to follow');
    const again = await page.run(rows, METHOD_CAL);
    assert.equal(again.hidden, null);
    assert.deepEqual([again.fields, again.seen, again.keyboard], [opened.fields, opened.fields, opened.fields]);
    assert.ok(again.height > 0, JSON.stringify(again));
    await page.run('leaf("Method:Calibration:Depth").value = 30');
  });

  it('shows a new project as a fresh tree: closed groups, its values, typed text and the focus gone', async () => {
    const metal = ['Method', 'Material', 'Metal Properties'];
    await page.expand(...metal);
    await page.type([...metal, 'Longitudinal Velocity'], 0, '5900.0');
    await page.run('leaf("Method:Material:MetalProperties:Damping").value = 7');
    const fields = `return [inputs([...arguments[0], 'Longitudinal Velocity'])[0].value, inputs([...arguments[0], 'Damping'])[0].value]`;
    assert.deepEqual(await page.run(fields, metal), ['5900.0', '7']);
    await page.run('k.projectStore.new()');
    const fresh = await page.run(`return [document.activeElement === document.body,
      nodeEl(['Method']).querySelector(':scope > button').getAttribute('aria-expanded')];`);
    assert.deepEqual(fresh, [true, 'false']);
    await page.expand(...metal);
    assert.deepEqual(await page.run(fields, metal), ['5900', '0']);
  });
});

describe('start dialog', () => {
  const folder = makeProgramFolder();
  let app;
  let page;
  const work = path.join(folder.base, 'work');
  // Starts the program as the cases here expect it; again for a case after one that left it unusable.
  async function start() {
    mkdirSync(path.join(work, 'simulations', 'P', 'taken'), { recursive: true });
    app = await startProgram(folder);
    page = new Page(app);
    await page.el('[data-testid=parameter-tree]');
    return app;
  }
  before(start);
  beforeEach(async () => {
    app = await settle(app, { restart: start });
  });
  after(async () => {
    await app?.stop();
    rmSync(folder.base, { recursive: true, force: true });
  });

  it('offers no start for a project never saved', async () => {
    assert.equal(await app.script('return document.querySelector("[aria-label=\'start simulation\']").disabled'), true);
    await page.saveAs(path.join(work, 'P.kvproj'));
    await waitFor(() => app.script('return !document.querySelector("[aria-label=\'start simulation\']").disabled'),
      'the start button');
  });

  it('refuses names against the rule and names whose folder exists, with their messages', async () => {
    await page.openDialog('[aria-label="start simulation"]', '#startSimulationModal');
    const state = async () =>
      app.script(`const d = document.querySelector('#startSimulationModal');
        return { taken: !!d.querySelector('[data-testid=name-taken]'), rule: !!d.querySelector('[data-testid=name-rule]'),
          simulate: !d.querySelector('button[type=submit]').disabled, text: d.innerText };`);
    let last;
    const settle = (expected) => waitFor(async () => {
      const s = (last = await state());
      return s.taken === expected.taken && s.rule === expected.rule && s.simulate === expected.simulate ? s : null;
    }, JSON.stringify(expected)).catch((error) => {
      throw new Error(`${error.message}; the dialog shows ${JSON.stringify(last)}`);
    });
    const cases = [
      ['', { taken: false, rule: true, simulate: false }],
      ['run 01', { taken: false, rule: true, simulate: false }],
      ['run.01', { taken: false, rule: true, simulate: false }],
      ['taken', { taken: true, rule: false, simulate: false }],
      ['run_01-a', { taken: false, rule: false, simulate: true }]
    ];
    for (const [name, expected] of cases) {
      await page.typeInto('#startSimulationModal input[aria-label=Name]', name);
      const s = await settle(expected);
      if (expected.rule) assert.match(s.text, /The simulation name can only contain letters a-Z or A-Z, 0-9, _ and -/);
      if (expected.taken) assert.match(s.text, /A simulation with identical name already exists/);
    }
    await page.click('#startSimulationModal button[type=button].btn-sm:not([aria-label])');
    await waitFor(async () => !(await page.present('dialog[open]')), 'Cancel to close the dialog');
  });

  it('stores the accuracy and the kernel choice in the open project, and saves them with it', async () => {
    const select = await page.el('select[aria-label=accuracy]');
    const options = await app.script('return [...arguments[0].options].map((o) => [o.textContent, o.value])', select);
    assert.deepEqual(options, [['Highest', '5'], ['High', '4'], ['Medium', '3'], ['Low', '2'], ['Lowest', '1']]);
    await (await app.script('return [...arguments[0].options].find((o) => o.textContent === "Medium")', select)).click();
    assert.equal(await page.run('return k.projectStore.active.data.preprocessor.accuracy'), '3');

    await page.openDialog('[aria-label="configure simulation"]', '#configureSimulationModal');
    const kernel = await page.el('#configureSimulationModal input[aria-label="Experimental kernel"]');
    await kernel.click();
    assert.equal(await page.run('return k.projectStore.active.data.preprocessor.binary'), 'Quorlite');
    await kernel.click();
    await page.escape();
    assert.deepEqual(await app.call('return window.__kelvaraPreprocessor.projectStore.save()'), { ok: true, value: null });
    const saved = JSON.parse(readFileSync(path.join(work, 'P.kvproj'), 'utf8')).data.preprocessor;
    assert.deepEqual([saved.accuracy, saved.binary], ['3', 'Quorsix']);
  });

  it('keeps the process count for input that is no whole number from 1 to 16', async () => {
    await page.openDialog('[aria-label="configure simulation"]', '#configureSimulationModal');
    const field = '#configureSimulationModal input[aria-label="Number of processes"]';
    assert.equal(await app.script(`return document.querySelector('${field}').disabled`), true);
    await (await page.el('#configureSimulationModal input[aria-label="Parametric mode"]')).click();
    // A text that is no count is refused whole: the "1" on the way to "17" does not stay, and
    // leaving the field shows the stored count again.
    for (const [text, stored] of [['4', 4], ['0', 4], ['x', 4], ['-3', 4], ['17', 4], ['2.5', 4], ['16', 16]]) {
      await page.typeInto(field, text);
      assert.equal(await page.run('return k.projectStore.active.data.preprocessor.parametric.processes'), stored, text);
      await (await page.el(field)).sendKeys('\uE004'); // Tab
      assert.equal(await app.script(`return document.querySelector('${field}').value`), String(stored), `${text} left`);
    }
    assert.equal(await app.script('return document.querySelector("#configureSimulationModal input[type=range]").value'), '16');
    await (await page.el('#configureSimulationModal input[aria-label="Parametric mode"]')).click();
    await page.escape();
  });
});

describe('runs from the page with the stand-in engine', () => {
  const folder = makeProgramFolder({ engine: 'stand-in' });
  let app;
  let page;
  const work = path.join(folder.base, 'work');
  const simulations = path.join(work, 'simulations', 'P');
  const projectFile = () => JSON.parse(readFileSync(path.join(work, 'P.kvproj'), 'utf8'));
  // Starts the program as the cases here expect it; again for a case after one that left it unusable.
  async function start() {
    mkdirSync(work, { recursive: true });
    // Each scan line waits, so that a run lasts long enough to be seen and stopped (about 5 s).
    app = await startProgram(folder, { env: { KELVARA_ENGINE_LINE_DELAY_MS: '250' } });
    page = new Page(app);
    await page.el('[data-testid=parameter-tree]');
    await page.saveAs(path.join(work, 'P.kvproj'));
    return app;
  }
  before(start);
  beforeEach(async () => {
    app = await settle(app, { restart: start });
  });
  after(async () => {
    await app?.stop();
    rmSync(folder.base, { recursive: true, force: true });
  });

  async function simulate(name) {
    await page.openDialog('[aria-label="start simulation"]', '#startSimulationModal');
    await page.typeInto('#startSimulationModal input[aria-label=Name]', name);
    await waitFor(() => app.script('return !document.querySelector("#startSimulationModal button[type=submit]").disabled'),
      'Simulate to be offered');
    // A run lasts a few seconds, only a few round trips of the driver on a busy machine: whether
    // the stop button and the loading mark showed together is noted in the page as it happens.
    await app.watch('running', `return (!!document.querySelector('[aria-label="stop simulation"]')
      && !!document.querySelector('[data-testid=run-loading]')) || null;`);
    await page.click('#startSimulationModal button[type=submit]');
    await waitFor(async () => !(await page.present('dialog[open]')), 'the dialog to close');
  }
  /** Waits until the run just started has shown the stop button and the loading mark together. */
  const ranVisibly = () => waitFor(async () => (await app.watched('running')).length > 0,
    'the stop button and the loading mark');
  /** Waits until a run is going on now, with the stop button and the loading mark. */
  const running = () => waitFor(async () =>
    (await page.present('[aria-label="stop simulation"]')) && (await page.present('[data-testid=run-loading]')),
    'the stop button and the loading mark');
  const idle = () => waitFor(() => page.present('[aria-label="start simulation"]'), 'the start button again');

  it('runs "run_01": stop button and loading mark while it runs, log in the console window, entry and files', async () => {
    await simulate('run_01');
    await ranVisibly();
    await idle();
    assert.equal(await page.present('[data-testid=run-loading]'), false);
    await waitFor(() => projectFile().data.postprocessor.length === 1, 'the saved entry');
    assert.deepEqual(projectFile().data.postprocessor, [{ group: '', name: 'run_01', dir: 'simulations\\P\\run_01' }]);
    // The engine's input and progress files go once the entry is saved.
    const kept = ['.kvcache', 'utPelmin-A.dat', 'utPelmin-C.dat', 'utPelmin.txt'];
    const listed = () => readdirSync(path.join(simulations, 'run_01')).sort();
    await waitFor(() => listed().join() === kept.join(), 'the engine input and progress files removed');
    assert.deepEqual(listed(), kept);

    const main = await app.driver.getWindowHandle();
    await page.click('[aria-label="view simulation log"]');
    const consoleWindow = await waitFor(async () => (await app.driver.getAllWindowHandles()).find((h) => h !== main),
      'the console window');
    await app.driver.switchTo().window(consoleWindow);
    await waitFor(() => app.script(`return [...document.querySelectorAll('[data-testid=console-message]')]
      .some((m) => m.textContent === 'Simulation run_01 ended successfully')`), 'the log line');
    await app.driver.switchTo().window(main);

    // The name of the run just finished is taken.
    await page.openDialog('[aria-label="start simulation"]', '#startSimulationModal');
    await waitFor(() => app.script(`const d = document.querySelector('#startSimulationModal');
      return d.querySelector('input').value === 'run_01' && !!d.querySelector('[data-testid=name-taken]')
        && d.querySelector('button[type=submit]').disabled;`), 'the taken message');
    await page.escape();
  });

  it('runs a sweep of three combinations two at a time', async () => {
    await page.openDialog('[aria-label="configure simulation"]', '#configureSimulationModal');
    await (await page.el('#configureSimulationModal input[aria-label="Parametric mode"]')).click();
    await page.typeInto('#configureSimulationModal input[aria-label="Number of processes"]', '2');
    await page.escape();
    await page.expand(...SPECTRUM);
    const frequency = [...SPECTRUM, 'Frequency'];
    await page.type(frequency, 0, '2');
    await page.type(frequency, 1, '4');
    await page.type(frequency, 2, '1');
    await page.run(`window.__mostRunning = 0; window.__sampler = setInterval(() => {
      const n = k.parametricRunner._runners.filter((r) => r.status === 'Running').length;
      window.__mostRunning = Math.max(window.__mostRunning, n); }, 20);`);
    await simulate('sweep');
    await ranVisibly();
    await waitFor(() => projectFile().data.postprocessor.length === 4, 'three more entries');
    await idle();
    const most = await page.run('clearInterval(window.__sampler); return window.__mostRunning;');
    assert.equal(most, 2);
    assert.deepEqual(projectFile().data.postprocessor.slice(1).map((e) => [e.group, e.name]).sort(),
      [['sweep', 'Frequency2'], ['sweep', 'Frequency3'], ['sweep', 'Frequency4']]);
    for (const run of ['Frequency2', 'Frequency3', 'Frequency4']) {
      assert.ok(existsSync(path.join(simulations, 'sweep', run, 'utPelmin.txt')), run);
    }
  });

  it('stops the run in progress when parametric mode is switched, either way', async () => {
    const toggle = async () => {
      await page.openDialog('[aria-label="configure simulation"]', '#configureSimulationModal');
      await (await page.el('#configureSimulationModal input[aria-label="Parametric mode"]')).click();
      await page.escape();
    };
    // Parametric mode is on: a batch, stopped by switching it off.
    await simulate('stopped_batch');
    await running();
    await toggle();
    await idle();
    // Nothing was kept of it, so its folder goes with its runs and the name is free again.
    await waitFor(() => !existsSync(path.join(simulations, 'stopped_batch')), "the stopped batch's folder to go");
    // Then a single run, stopped by switching it on.
    await simulate('stopped_single');
    await running();
    await toggle();
    await idle();
    await waitFor(() => !existsSync(path.join(simulations, 'stopped_single')), 'the stopped run\'s folder to go');
    assert.equal(projectFile().data.postprocessor.length, 4);
    assert.equal(await page.run('return k.simulationRunner.status'), 'Stopped');
  });
});

describe('presets', () => {
  const folder = makeProgramFolder();
  let app;
  let page;
  let documents;
  const writeJson = (file, value) => {
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, JSON.stringify(value));
  };
  const rows = (table) =>
    app.script(`return [...document.querySelectorAll('[data-testid=${table}] tbody tr')].map((r) =>
      [...r.cells].map((c) => c.textContent.trim()))`);
  // Starts the program as the cases here expect it; again for a case after one that left it unusable.
  async function start() {
    app = await startProgram(folder);
    page = new Page(app);
    documents = (await app.invoke('plugin:path|resolve_directory', { directory: 'document' })).value;
    await page.el('[data-testid=parameter-tree]');
    return app;
  }
  before(start);
  beforeEach(async () => {
    app = await settle(app, { restart: start });
  });
  after(async () => {
    await app?.stop();
    rmSync(folder.base, { recursive: true, force: true });
  });

  it('lists only the Documents file when it is the only one, read again on coming back, resource presets first', async () => {
    writeJson(path.join(documents, 'Kelvara', 'probes.json'), [{ name: 'D1' }, { name: 'D2' }]);
    await page.leaveAndComeBack();
    await page.openDialog('[aria-label=probes]', '#presetProbesModal');
    await waitFor(async () => (await rows('probe-presets')).length === 2, 'two probes');
    assert.deepEqual((await rows('probe-presets')).map((r) => r[0]), ['D1', 'D2']);
    await page.escape();

    writeJson(path.join(folder.program, 'resources', 'probes.json'), [{ name: 'R1' }, { name: 'R2' }]);
    writeJson(path.join(documents, 'Kelvara', 'probes.json'), [
      { name: 'D1', frequency: 2, pb: 50, angle: '60', dimensions: { x: 8, y: '9' },
        manufacturerHref: 'javascript:alert(1)', datasheetHref: 'https://example.org/d1.pdf' },
      { name: '<b>bold</b>', manufacturer: '<img src=x>' }
    ]);
    await page.leaveAndComeBack();
    await page.openDialog('[aria-label=probes]', '#presetProbesModal');
    await waitFor(async () => (await rows('probe-presets')).length === 4, 'four probes');
    const listed = await rows('probe-presets');
    assert.deepEqual(listed.map((r) => r[0]), ['R1', 'R2', 'D1', '<b>bold</b>']);
    assert.deepEqual(listed[2].slice(0, 6), ['D1', '', '1', '2', '60', '8 x 9']);
    assert.deepEqual(listed[0].slice(0, 6), ['R1', '', '0', '', '', 'x']);
    const markup = await app.script(`return [...document.querySelectorAll('[data-testid=probe-presets] tbody tr')][3]
      .querySelectorAll('td img, td b').length`);
    assert.equal(markup, 0);
    const links = await app.script(`return [...[...document.querySelectorAll('[data-testid=probe-presets] tbody tr')][2]
      .querySelectorAll('button[aria-label]')].map((b) => b.disabled)`);
    assert.deepEqual(links, [true, false]);
    await page.escape();
  });

  it('"Use" writes frequency 2 and bandwidth 1 and opens the panel and the groups on the way', async () => {
    await page.click('[aria-label="hide properties"]');
    await waitFor(async () => !(await page.present('[data-testid=properties-panel]')), 'the panel to hide');
    await page.openDialog('[aria-label=probes]', '#presetProbesModal');
    await waitFor(async () => (await rows('probe-presets')).length === 4, 'the probes');
    const use = await app.script(`return [...document.querySelectorAll('[data-testid=probe-presets] tbody tr')][2]
      .querySelector('button:not([aria-label])')`);
    await use.click();
    await waitFor(async () => !(await page.present('dialog[open]')), 'the dialog to close');
    await page.el('[data-testid=properties-panel]');
    const shown = await page.run(`
      const open = [['Transmitter'], ['Transmitter', 'Spectrum'], ['Transmitter', 'Beam Angles'], ['Transmitter', 'Shape and Elements'],
        ['Transmitter', 'Shape and Elements', 'X'], ['Transmitter', 'Shape and Elements', 'Y']]
        .map((p) => nodeEl(p).querySelector(':scope > button').getAttribute('aria-expanded'));
      const field = (p) => inputs(p)[0].value;
      return { open, values: [field(['Transmitter', 'Spectrum', 'Frequency']), field(['Transmitter', 'Spectrum', 'Bandwidth']),
        field(['Transmitter', 'Beam Angles', 'Angle']), field(['Transmitter', 'Shape and Elements', 'X', 'Length']),
        field(['Transmitter', 'Shape and Elements', 'Y', 'Length'])] };`);
    assert.deepEqual(shown, { open: Array(6).fill('true'), values: ['2', '1', '60', '8', '9'] });
  });

  it('"Use" on a material writes both velocities', async () => {
    writeJson(path.join(documents, 'Kelvara', 'materials.json'), [{ name: 'Copper', velocityLong: '4660', velocityShear: 2330 }]);
    await page.leaveAndComeBack();
    await page.openDialog('[aria-label=materials]', '#presetMaterialsModal');
    await waitFor(async () => (await rows('material-presets')).length === 1, 'the material');
    assert.deepEqual((await rows('material-presets'))[0], ['Copper', '4660', '2330', 'Use']);
    await (await app.script('return document.querySelector("[data-testid=material-presets] tbody button")')).click();
    const values = await page.run(`return ['LongitudinalVelocity', 'TransversalVelocity']
      .map((n) => leaf('Method:Material:MetalProperties:' + n).value)`);
    assert.deepEqual(values, [4660, 2330]);
  });
});

describe('shipped presets', () => {
  const folder = makeProgramFolder({ resources: true });
  let app;
  let page;
  // Starts the program as the cases here expect it; again for a case after one that left it unusable.
  async function start() {
    app = await startProgram(folder);
    page = new Page(app);
    await page.el('[data-testid=parameter-tree]');
    return app;
  }
  before(start);
  beforeEach(async () => {
    app = await settle(app, { restart: start });
  });
  after(async () => {
    await app?.stop();
    rmSync(folder.base, { recursive: true, force: true });
  });

  it('lists every probe and material of the files the build puts beside the program', async () => {
    for (const [button, table, file, dialog] of [
      ['probes', 'probe-presets', 'probes.json', '#presetProbesModal'],
      ['materials', 'material-presets', 'materials.json', '#presetMaterialsModal']
    ]) {
      const shipped = JSON.parse(readFileSync(path.join(buildDir, 'resources', file), 'utf8'));
      await page.openDialog(`[aria-label=${button}]`, dialog);
      await waitFor(() => app.script(`return document.querySelectorAll('[data-testid=${table}] tbody tr').length === ${shipped.length}`),
        `${shipped.length} rows`);
      const names = await app.script(`return [...document.querySelectorAll('[data-testid=${table}] tbody tr')].map((r) => r.cells[0].textContent)`);
      assert.deepEqual(names, shipped.map((p) => p.name));
      await page.escape();
    }
  });

  it('shows the page with the tree open', async () => {
    await page.expand('Method', 'Material', 'Metal Properties');
    await page.expand('Transmitter', 'Spectrum');
    await page.expand('Transmitter', 'Beam Angles');
    await app.script('document.querySelector("[data-testid=properties-panel]").scrollTop = 0');
    const shot = Buffer.from(await app.driver.takeScreenshot(), 'base64');
    const out = process.env.KELVARA_SCREENSHOTS ?? folder.base;
    writeFileSync(path.join(out, 'preprocessor.png'), shot);
    assert.ok(shot.length > 10000);
  });
});

