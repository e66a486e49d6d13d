// Every control within reach where a person points at it: the right end of the rows of a scrolled
// list, the title rows of the plots in the densest layout, down to the window's smallest size,
// and tooltips inside the window. Clicks go through the real mouse (xdotool) or the driver's
// pointer at page coordinates, never to an element.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, mainWindowId, makeProgramFolder, root, startProgram, waitFor, xdotool } from './harness.mjs';
import { waitForLoad } from './support/load.mjs';
import { makeProject, writeSetUps } from './support/runs.mjs';

const require = createRequire(path.join(root, 'web/package.json'));
const { Origin } = require('selenium-webdriver');

const WAIT = 20000;
// From 2 px inside a number field's right edge to the middle of its spin buttons.
const SPINNER = 5;
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

/** Where the page's viewport starts on the screen: the main window's origin. */
function windowOrigin(app) {
  const id = mainWindowId(app);
  const shell = Object.fromEntries(xdotool('getwindowgeometry', '--shell', id).split('\n').map((l) => l.split('=')));
  return { x: Number(shell.X), y: Number(shell.Y) };
}

/** A real click of the mouse at a point of the page. */
async function mouseClick(app, point) {
  const origin = windowOrigin(app);
  xdotool('mousemove', Math.round(origin.x + point.x), Math.round(origin.y + point.y));
  await pause(100);
  xdotool('click', 1);
}

/** Sets the window's size and waits until the page has it. */
async function resize(app, width, height) {
  await app.driver.manage().window().setRect({ width, height });
  await waitFor(() => app.script(`return innerWidth === ${width} && innerHeight === ${height}`), WAIT, `a ${width} × ${height} window`);
  // Title rows fit themselves in the frame after the layout has settled.
  await app.call('for (let i = 0; i < 4; i++) await new Promise((r) => requestAnimationFrame(r));');
}

async function shoot(app, dir, name) {
  mkdirSync(dir, { recursive: true });
  const file = path.join(dir, name);
  writeFileSync(file, Buffer.from(await app.driver.takeScreenshot(), 'base64'));
  return file;
}

describe('the Properties panel and the presets table, scrolled', () => {
  const folder = makeProgramFolder();
  const shots = process.env.KELVARA_SCREENSHOTS ?? folder.base;
  let app;
  before(async () => {
    // Enough probes that the table scrolls, each with a data sheet to open.
    const probes = Array.from({ length: 40 }, (_, i) => ({
      name: `Probe ${i}`,
      manufacturer: 'Maker',
      datasheetHref: `https://sheets.example.org/probe-${i}`,
      frequency: 2,
      pb: 50,
      angle: 45,
      dimensions: { x: 10, y: 12 }
    }));
    mkdirSync(path.join(folder.documents, 'Kelvara'), { recursive: true });
    writeFileSync(path.join(folder.documents, 'Kelvara', 'probes.json'), JSON.stringify(probes));
    app = await startProgram(folder);
    await waitFor(() => app.script('return !!document.querySelector("[data-testid=parameter-tree]")'), WAIT, 'the tree');
    // Every group open, so that the panel scrolls far.
    await waitFor(
      () => app.script(`const closed = [...document.querySelectorAll('[data-testid=parameter-tree] button[aria-expanded=false]')];
        for (const b of closed) b.click();
        return closed.length === 0;`),
      WAIT,
      'every group open'
    );
  });
  after(async () => {
    await app?.stop();
    rmSync(folder.base, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  /**
   * The last enabled control that `css` finds in the tree, scrolled to the panel's middle, with
   * the point 2 px inside its right edge (at `high` of its height) and the panel's scroll offset.
   */
  const target = (css, high = 0.5) =>
    app.script(
      `const panel = document.querySelector('[data-testid=properties-panel]');
       const all = [...panel.querySelectorAll(arguments[0])].filter((e) => !e.disabled && e.getClientRects().length);
       const el = all[all.length - 1];
       el.scrollIntoView({ block: 'center' });
       const r = el.getBoundingClientRect();
       const p = panel.getBoundingClientRect();
       document.activeElement?.blur();
       return { el, x: r.right - 2, y: r.top + r.height * arguments[1], scrolled: panel.scrollTop,
         panelRight: p.right, gutter: panel.offsetWidth - panel.clientWidth };`,
      css,
      high
    );

  it('keeps the scrollbar beside the rows, clear of their controls', async () => {
    const t = await target('[data-leaf=toggle] input');
    assert.ok(t.scrolled > 0, 'the panel has scrolled');
    // The scrollbar takes room of its own: more than the panel's two 1 px borders.
    assert.ok(t.gutter > 2, `the scrollbar is laid out beside the rows (${t.gutter} px)`);
  });

  it('toggles a checkbox clicked at its right edge', async () => {
    const t = await target('[data-leaf=toggle] input');
    const before = await app.script('return arguments[0].checked', t.el);
    await mouseClick(app, t);
    await waitFor(async () => (await app.script('return arguments[0].checked', t.el)) !== before, WAIT, 'the checkbox toggled');
  });

  it('opens a drop-down clicked at its arrow', async () => {
    const t = await target('[data-leaf=select] select');
    const before = await app.script('return arguments[0].selectedIndex', t.el);
    const last = await app.script('return arguments[0].options.length - 1', t.el);
    // The list is the desktop's own menu, a window of its own: a key in it, once it is open,
    // picks the neighbouring option.
    const windows = () => xdotool('search', '--onlyvisible', '--pid', app.pids[0], '.*').split('\n').length;
    const without = windows();
    await mouseClick(app, t);
    await waitFor(() => windows() > without, WAIT, 'the list open');
    await pause(200);
    xdotool('key', before === last ? 'Up' : 'Down');
    await pause(200);
    xdotool('key', 'Return');
    await waitFor(async () => (await app.script('return arguments[0].selectedIndex', t.el)) !== before, WAIT, 'another option chosen');
  });

  it('takes a click at a number field\'s right edge, and steps it at its spinner', async () => {
    const t = await target('[data-leaf=number] input', 0.3);
    await mouseClick(app, t);
    await waitFor(() => app.script('return document.activeElement === arguments[0]', t.el), WAIT, 'the field focused');
    const before = await app.script('return arguments[0].value', t.el);
    await mouseClick(app, { x: t.x - SPINNER, y: t.y });
    await waitFor(async () => (await app.script('return arguments[0].value', t.el)) !== before, WAIT, 'the number stepped');
  });

  it('in parametric mode steps the increment field, the row\'s last, at its spinner', async () => {
    await app.script('window.__kelvaraPreprocessor.projectStore.active.data.preprocessor.parametric.enabled = true');
    await waitFor(() => app.script('return !!document.querySelector("[aria-label$=\' increment\']")'), WAIT, 'the sweep fields');
    const t = await target('[data-leaf=number] input[aria-label$=" increment"]', 0.3);
    assert.ok(t.scrolled > 0);
    // The row's last field ends inside the panel's content, not under its scrollbar.
    assert.ok(t.x + 2 <= t.panelRight - t.gutter + 1, JSON.stringify(t));
    await mouseClick(app, t);
    await waitFor(() => app.script('return document.activeElement === arguments[0]', t.el), WAIT, 'the field focused');
    const before = await app.script('return arguments[0].value', t.el);
    await mouseClick(app, { x: t.x - SPINNER, y: t.y });
    await waitFor(async () => (await app.script('return arguments[0].value', t.el)) !== before, WAIT, 'the increment stepped');
    await shoot(app, shots, 'preprocessor-scrolled.png');
    await app.script('window.__kelvaraPreprocessor.projectStore.active.data.preprocessor.parametric.enabled = false');
  });

  it('shows the whole name of a leaf and of a drop-down\'s choice on hover', async () => {
    const cut = await app.script(`const panel = document.querySelector('[data-testid=properties-panel]');
      const names = [...panel.querySelectorAll('[data-leaf] > span')].filter((s) => s.title !== s.textContent);
      const choices = [...panel.querySelectorAll('select')].filter((s) => s.title !== s.options[s.selectedIndex].text);
      return { names: names.length, choices: choices.length, selects: panel.querySelectorAll('select').length };`);
    assert.deepEqual({ names: cut.names, choices: cut.choices }, { names: 0, choices: 0 });
    assert.ok(cut.selects > 0);
  });

  it('opens a data sheet from the last column of the scrolled probes table, clicked at its right edge', async () => {
    await (await app.driver.findElement(By.css('[aria-label=probes]'))).click();
    await app.dialogReady('#presetProbesModal', WAIT);
    await waitFor(() => app.script('return document.querySelectorAll("[data-testid=probe-presets] tbody tr").length >= 40'), WAIT, 'the probes');
    const t = await app.script(`const rows = document.querySelectorAll('[data-testid=probe-presets] tbody tr');
      const button = rows[rows.length - 1].querySelector('[aria-label="data sheet"]');
      button.scrollIntoView({ block: 'center', inline: 'end' });
      const box = button.closest('.overflow-auto');
      const r = button.getBoundingClientRect();
      return { x: r.right - 2, y: r.top + r.height / 2, scrolled: box.scrollTop, gutter: box.offsetWidth - box.clientWidth };`);
    assert.ok(t.scrolled > 0, 'the table has scrolled');
    assert.ok(t.gutter > 0, 'the scrollbar is laid out beside the rows');
    await mouseClick(app, t);
    await waitFor(
      () => existsSync(folder.opened) && readFileSync(folder.opened, 'utf8').includes('https://sheets.example.org/probe-39'),
      WAIT,
      'the data sheet opened'
    );
    await app.driver.actions().sendKeys('\uE00C').perform();
  });
});

describe('the plots of a 3 × 3 layout', () => {
  const folder = makeProgramFolder({ engine: 'stand-in' });
  const shots = process.env.KELVARA_SCREENSHOTS ?? folder.base;
  const inputs = writeSetUps({ hole: { Defect_Specification_Variant: 8, Defect_Specification_Measurement_Diameter: 3 } });
  const projectDir = path.join(folder.base, 'projects', 'grid');
  let app;

  const byText = (css, text) => app.driver.findElement(By.xpath(`//${css}[normalize-space(.)=${JSON.stringify(text)}]`));
  async function menu(entry) {
    await app.click(await app.driver.findElement(By.css('[aria-label="add layout or plot"]')));
    await app.click(await byText('button', entry));
    await app.script('document.activeElement?.blur()');
  }

  // What each plot's title row offers, in the row or in its menu.
  const VIEW = ['amplitude unit', 'sample axis', 'path length', 'wave', 'sound path', 'zoom', 'reset'];
  const CONTROLS = {
    'Signal (A)': ['unrectified', 'fullwave rectified', 'halfwave rectified negative', 'halfwave rectified positive', ...VIEW],
    'Side (B)': VIEW,
    'Top (C)': ['find zero', 'zoom', 'reset'],
    'End (D)': VIEW
  };

  /**
   * The buttons of the title row of the `index`th plot (or of its opened menu, with `inMenu`):
   * whether each is the element at its centre, and whether it lies inside the plot's frame and
   * the window.
   */
  const reach = (index, inMenu) =>
    app.script(
      `const frame = document.querySelectorAll('[data-plot]')[arguments[0]];
       const f = frame.getBoundingClientRect();
       const where = frame.querySelector(arguments[1] ? '[data-title-menu]' : '[data-title-row]');
       return [...where.querySelectorAll('button, [role=button]')]
         .filter((b) => arguments[1] || !b.closest('[data-title-menu]'))
         .map((b) => {
           const r = b.getBoundingClientRect();
           const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
           return { label: b.getAttribute('aria-label'), hit: !!hit && b.contains(hit),
             inFrame: r.left >= f.left && r.right <= f.right && r.top >= f.top && r.bottom <= f.bottom,
             inWindow: r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight };
         });`,
      index,
      inMenu
    );

  /** Checks every plot's controls at the window's size now. */
  async function checkTitleRows() {
    const frames = await app.driver.findElements(By.css('[data-plot]'));
    assert.equal(frames.length, 9);
    for (const [i, frame] of frames.entries()) {
      const plot = await frame.getAttribute('data-plot');
      const inRow = await reach(i, false);
      const bad = inRow.filter((b) => !(b.hit && b.inFrame && b.inWindow));
      assert.deepEqual(bad, [], `every title-row button of plot ${i + 1}, ${plot}, is under its own centre, in its frame and in the window`);
      let offered = inRow.map((b) => b.label);
      const more = await frame.findElements(By.css('[aria-label="more controls"]'));
      if (more.length) {
        assert.equal(await app.script('return getComputedStyle(arguments[0].querySelector("[data-title-menu]")).display', frame), 'none', 'the menu starts closed');
        // The menu opens under a click at the button's centre and holds the rest.
        const r = await app.script('const r = arguments[0].getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };', more[0]);
        await app.driver.actions({ async: true }).move({ origin: Origin.VIEWPORT, x: Math.round(r.x), y: Math.round(r.y) }).click().perform();
        await waitFor(() => app.script('const m = arguments[0].querySelector("[data-title-menu]"); const s = getComputedStyle(m); return s.display !== "none" && s.opacity === "1";', frame), WAIT, `the menu of plot ${i + 1}`);
        const inMenu = await reach(i, true);
        const badMenu = inMenu.filter((b) => !(b.hit && b.inFrame && b.inWindow));
        assert.deepEqual(badMenu, [], `the menu of plot ${i + 1}, ${plot}, lies in its frame`);
        offered = [...offered.filter((l) => l !== 'more controls'), ...inMenu.map((b) => b.label)];
        await app.script('document.activeElement?.blur()');
        await waitFor(() => app.script('return getComputedStyle(arguments[0].querySelector("[data-title-menu]")).display === "none"', frame), WAIT, 'the menu closed');
      }
      assert.deepEqual([...offered].sort(), [...CONTROLS[plot]].sort(), `every control of plot ${i + 1}, ${plot}, is offered`);
    }
    const area = await app.script(`const a = document.querySelector('[data-plot-area]').getBoundingClientRect();
      const frames = [...document.querySelectorAll('[data-plot]')].map((f) => f.getBoundingClientRect().bottom);
      return { bottom: a.bottom, lowest: Math.max(...frames), height: innerHeight };`);
    assert.ok(area.bottom <= area.height && area.lowest <= area.height, JSON.stringify(area));
    // And no more room left below than the page's own margin.
    assert.ok(area.height - area.bottom <= 8, JSON.stringify(area));
  }

  before(async () => {
    const file = makeProject(projectDir, 'grid', [{ group: '', name: 'hole', setUp: 'hole' }], inputs);
    app = await startProgram(folder);
    await app.click(await app.driver.findElement(By.xpath('//*[self::a or self::button][normalize-space(.)="Results"]')));
    await waitFor(() => app.script('return !!window.__kelvaraResults && !!document.querySelector("[data-page-label]")'), WAIT, 'the results page');
    const done = await app.call('await window.__kelvaraResults.projectStore.load(args[0]);', file);
    assert.equal(done.ok, true, done.error);
    await menu('Add empty layout');
    // A signal plot in each column; an end plot in the right one.
    for (const kind of ['A Plot (Signal)', 'A Plot (Signal)', 'A Plot (Signal)', 'B Plot (Cross-section, side)',
      'C Plot (Cross-section, top)', 'D Plot (Cross-section, front)', 'B Plot (Cross-section, side)',
      'D Plot (Cross-section, front)', 'C Plot (Cross-section, top)'])
      await menu(`Add ${kind} to current layout`);
    await app.click(await app.driver.findElement(By.css('[aria-label="Simulations"]')));
    await app.dialogReady('#load-results-modal');
    await app.click(await app.driver.findElement(By.css('tr[data-run="hole"] [aria-label="load"]')));
    await waitForLoad(app, 'hole');
    await waitFor(() => app.script('const c = [...document.querySelectorAll("[data-plot] .chart")]; return c.length === 9 && c.every((e) => e.dataset.drawn)'), WAIT, 'the plots drawn');
  });
  after(async () => {
    await app?.stop();
    rmSync(folder.base, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  it('at the default size, every title-row control is reachable inside its frame and the plots end inside the window', async () => {
    await resize(app, 1200, 800);
    await checkTitleRows();
    await shoot(app, shots, 'results-3x3.png');
  });

  it('at the smallest window, the same', async () => {
    await resize(app, 960, 640);
    await checkTitleRows();
    await shoot(app, shots, 'results-3x3-smallest.png');
    await resize(app, 1200, 800);
  });

  it('the right column\'s signal plot takes box zoom on and off from its zoom button at the smallest window', async () => {
    await resize(app, 960, 640);
    const zoom = await app.script(`const plots = [...document.querySelectorAll('[data-plot="Signal (A)"]')];
      const right = plots.sort((a, b) => b.getBoundingClientRect().left - a.getBoundingClientRect().left)[0];
      const z = right.querySelector('[aria-label=zoom]');
      const r = z.getBoundingClientRect();
      return { el: z, x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
    for (const on of [true, false]) {
      await mouseClick(app, zoom);
      await waitFor(async () => (await app.script('return arguments[0].classList.contains("text-primary")', zoom.el)) === on, WAIT, `box zoom ${on ? 'on' : 'off'}`);
    }
    await resize(app, 1200, 800);
  });

  it('keeps the end plot\'s tooltip at the window\'s right edge inside the window', async () => {
    const point = await app.script(`const plots = [...document.querySelectorAll('[data-plot="End (D)"]')];
      const right = plots.sort((a, b) => b.getBoundingClientRect().right - a.getBoundingClientRect().right)[0];
      const c = right.querySelector('.chart').getBoundingClientRect();
      return { x: Math.round(c.right - 7), y: Math.round(c.top + c.height / 3), right: c.right };`);
    assert.ok(point.right > 1100, 'the end plot stands at the right edge');
    await app.driver.actions({ async: true }).move({ origin: Origin.VIEWPORT, x: point.x - 3, y: point.y }).move({ origin: Origin.VIEWPORT, x: point.x, y: point.y }).perform();
    const tip = await waitFor(() => app.script(`const plots = [...document.querySelectorAll('[data-plot="End (D)"] .chart')];
      for (const c of plots) for (const d of c.querySelectorAll(':scope > div')) {
        if (!/mm/.test(d.textContent) || getComputedStyle(d).display === 'none' || getComputedStyle(d).opacity === '0') continue;
        const r = d.getBoundingClientRect();
        return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, text: d.textContent };
      }
      return null;`), WAIT, 'the tooltip');
    assert.ok(tip.left >= 0 && tip.right <= 1200 && tip.top >= 0 && tip.bottom <= 800, JSON.stringify(tip));
  });

  it('keeps the logo\'s tooltip inside the window and names a layout cut short on hover', async () => {
    const logo = await app.script('const r = document.querySelector("[data-testid=logo]").getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };');
    await app.driver.actions({ async: true }).move({ origin: Origin.VIEWPORT, x: logo.x, y: logo.y }).perform();
    const tip = await waitFor(() => app.script(`const t = document.querySelector('[data-testid=logo] > .tooltip-content');
      if (getComputedStyle(t).opacity !== '1') return null;
      const r = t.getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, text: t.textContent };`), WAIT, 'the logo\'s tooltip');
    assert.match(tip.text, /^Kelvara \d+\.\d+\.\d+$/);
    assert.ok(tip.left >= 0 && tip.top >= 0 && tip.right <= 1200 && tip.bottom <= 800, JSON.stringify(tip));
    await app.driver.actions({ async: true }).move({ origin: Origin.VIEWPORT, x: 600, y: 300 }).perform();
    const name = 'A layout named at length, far longer than its tab';
    await app.script('window.__kelvaraResults.plotSheets.sheets[0].name = arguments[0]', name);
    await waitFor(async () => (await app.script('return document.querySelector("[aria-label=\'layout name\']").title')) === name, WAIT, 'the tab\'s whole name on hover');
  });
});
