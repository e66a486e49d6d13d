// The results page in the real program: runs of the real stand-in engine listed, loaded and
// studied on plot layouts; layouts and their pages; delete, configure and a failed load.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { isDeepStrictEqual } from 'node:util';
import { after, afterEach, before, describe, it } from 'node:test';
import { By, makeProgramFolder, root, startProgram, waitFor } from './harness.mjs';
import { waitForLoad } from './support/load.mjs';
import { makeProject, writeSetUps } from './support/runs.mjs';
import { startTrace, traceEntries } from './support/trace.mjs';

const require = createRequire(path.join(root, 'web/package.json'));
const { Key, Origin } = require('selenium-webdriver');

const folder = makeProgramFolder({ engine: 'stand-in' });

const inputs = writeSetUps({
  hole: { Defect_Specification_Variant: 8, Defect_Specification_Measurement_Diameter: 3 },
  crack: { Defect_Specification_Variant: 5, Defect_Specification_Angles_Tilt: 10 }
});
const projectDir = path.join(folder.base, 'projects', 'plates');
const runs = [
  { group: '', name: 'hole', setUp: 'hole' },
  { group: '', name: 'crack', setUp: 'crack' },
  { group: 'sweep', name: 'a1', setUp: 'hole' },
  { group: 'sweep', name: 'a2', setUp: 'crack' }
];
const runFolder = (dir) => path.join(projectDir, ...dir.split('\\'));
const shots = process.env.KELVARA_SCREENSHOTS ?? path.join(folder.base, 'shots');
mkdirSync(shots, { recursive: true });

let app;

// ---- page helpers ---------------------------------------------------------------------------

const state = (expr) => app.script(`const s = window.__kelvaraResults; return ${expr};`);
const cursor = () => state('({ x: s.plotCursor.x, y: s.plotCursor.y, z: s.plotCursor.z })');
const find = (css) => app.driver.findElement(By.css(css));
const findAll = (css) => app.driver.findElements(By.css(css));
const byText = (css, text) => app.driver.findElement(By.xpath(`//${css}[normalize-space(.)=${JSON.stringify(text)}]`));
/** Resolves once the page has drawn two more frames: what a change set off in it has run. */
const frames = () => app.call('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');

/**
 * Returns once the page has done what the last click set off and the native side has answered
 * every call made before: it answers them one after the other, in the order they came.
 */
async function idle() {
  await frames();
  await app.invoke('loaded_results_metadata');
  await frames();
}

/** Waits until the cursor holds these texts (any of x, y and z). */
async function cursorAt(expected) {
  let seen;
  await waitFor(async () => {
    seen = await cursor();
    return Object.entries(expected).every(([k, v]) => seen[k] === v);
  }, 5000, `the cursor at ${JSON.stringify(expected)}`).catch((error) => {
    throw new Error(`${error.message}; it is at ${JSON.stringify(seen)}`);
  });
}

const click = async (element) => app.click(await element);

async function openProject(file) {
  const done = await app.call('await window.__kelvaraResults.projectStore.load(args[0]);', file);
  assert.equal(done.ok, true, done.error);
}

async function openSimulations() {
  await click(find('[aria-label="Simulations"]'));
  await app.dialogReady('#load-results-modal');
}

async function closeDialogs() {
  await app.script('for (const d of document.querySelectorAll("dialog[open]")) d.close();');
}

async function layoutMenu(entry) {
  await click(find('[aria-label="add layout or plot"]'));
  await click(byText('button', entry));
  await app.script('document.activeElement?.blur()');
}

/** Loads the listed run of that name and waits until the plots hold its views. */
async function loadRun(name) {
  await openSimulations();
  await click(find(`tr[data-run="${name}"] [aria-label="load"]`));
  await waitForLoad(app, name);
  await waitFor(() => state('s.loadedResults.side.length > 0 && s.loadedResults.front.length > 0'), 10000, 'the views');
}

/** Page coordinates of the centre of a heat-map cell of the C-scan, from its grid margins. */
async function topCellPoint(ix, iy) {
  const box = await app.script(`
    const el = document.querySelector('[data-plot="Top (C)"] .chart');
    const r = el.getBoundingClientRect();
    const s = window.__kelvaraResults;
    const xs = [...new Set(s.loadedResults.top.map((t) => t[0]))].length;
    const ys = [...new Set(s.loadedResults.top.map((t) => t[1]))].length;
    return { left: r.left, top: r.top, width: r.width, height: r.height, xs, ys };`);
  // The C-scan's grid margins: left 25, right 5, top 6, bottom 25.
  const w = box.width - 25 - 5;
  const h = box.height - 6 - 25;
  return { x: Math.round(box.left + 25 + ((ix + 0.5) * w) / box.xs), y: Math.round(box.top + 6 + h - ((iy + 0.5) * h) / box.ys) };
}

async function clickAt(point) {
  await app.driver.actions({ async: true }).move({ origin: Origin.VIEWPORT, x: point.x, y: point.y }).click().perform();
}

async function press(key) {
  await app.driver.actions({ async: true }).sendKeys(key).perform();
}

/** The colour of a pixel of a plot's canvas, read from the page. */
function pixel(plot, x, y) {
  return app.script(
    `const c = document.querySelector('[data-plot="${plot}"] canvas');
     const r = c.getBoundingClientRect();
     const k = c.width / r.width;
     const d = c.getContext('2d').getImageData(Math.round((arguments[0] - r.left) * k), Math.round((arguments[1] - r.top) * k), 1, 1).data;
     return [d[0], d[1], d[2], d[3]];`,
    x,
    y
  );
}

/** Waits until every plot's chart has finished drawing, progressive heat maps included. */
function drawn() {
  return waitFor(() => app.script('const c = [...document.querySelectorAll("[data-plot] .chart")]; return c.length > 0 && c.every((e) => e.dataset.drawn)'), 15000, 'the plots drawn');
}

/**
 * Every axis label of each plot's chart, with where it lies in the chart and whether it lies
 * whole inside it: what reaches past the chart's edge is cut off there.
 */
function axisLabels() {
  return app.call(`
    const { echarts } = await window.__kelvaraResults.chartLibrary();
    const plots = {};
    for (const el of document.querySelectorAll('[data-plot]')) {
      const chart = echarts.getInstanceByDom(el.querySelector('.chart'));
      const [width, height] = [chart.getWidth(), chart.getHeight()];
      plots[el.dataset.plot] = chart.getZr().storage.getDisplayList(true).filter((e) => e.type === 'tspan').map((e) => {
        const r = e.getBoundingRect().clone();
        r.applyTransform(e.getComputedTransform());
        const inside = r.x >= -0.5 && r.y >= -0.5 && r.x + r.width <= width + 0.5 && r.y + r.height <= height + 0.5;
        return { text: e.style.text, at: [r.x, r.y, r.width, r.height].map(Math.round), inside };
      });
    }
    return plots;`);
}

async function screenshot(name) {
  await drawn();
  // A dialog just closed fades out over the plots: the picture waits until it has gone.
  await waitFor(() => app.script(`return !document.querySelector('dialog[open]') && document.getAnimations()
    .every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().endTime === Infinity)`), 10000,
  'the page to stand still');
  // The canvas goes on painting a large heat map's cells over a few frames after the chart
  // reports it has finished: the picture is taken once the canvases stay the same.
  const still = await app.call(`
    const sum = () => {
      let h = 0;
      for (const c of document.querySelectorAll('[data-plot] canvas')) {
        if (!c.width || !c.height) continue;
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        for (let i = 0; i < d.length; i += 28) h = (h * 31 + d[i] + 3 * d[i + 1] + 7 * d[i + 2] + 11 * d[i + 3]) % 2147483647;
      }
      return h;
    };
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    let last = sum();
    for (let same = 0, n = 0; n < 2000; n++) {
      await frame();
      const now = sum();
      same = now === last ? same + 1 : 0;
      last = now;
      if (same === 5) return true;
    }
    return false;`);
  assert.equal(still.value, true, 'the plots stop painting');
  const png = await app.driver.takeScreenshot();
  const file = path.join(shots, name);
  await import('node:fs').then((fs) => fs.writeFileSync(file, png, 'base64'));
  return file;
}

// ---- the suite --------------------------------------------------------------------------------

before(async () => {
  app = await startProgram(folder);
  await startTrace(app);
  // Through the main window's "Results" tab, as a user goes there.
  await click(await byText('*[self::button or self::a]', 'Results'));
  await waitFor(() => app.script('return !!window.__kelvaraResults && !!document.querySelector("[data-page-label]")'), 10000, 'the results page');
});
after(async () => {
  await app?.stop();
  // The web view's own processes may still be writing their caches for a moment.
  rmSync(folder.base, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});
// A dialog or menu left open by a failed check would stand in front of every later click.
afterEach(async () => {
  await closeDialogs();
  await app.script('document.activeElement?.blur()');
});

describe('a new project', () => {
  it('lists no run, the group drop-down disabled on "Single", and no layout', async () => {
    await openSimulations();
    assert.equal((await findAll('#load-results-modal tbody tr')).length, 0);
    const group = await find('#group');
    assert.equal(await group.isEnabled(), false);
    assert.equal(await app.script('const g = document.getElementById("group"); return g.options[g.selectedIndex].text'), 'Single');
    await closeDialogs();
    assert.equal(await find('[data-page-label]').getText(), '1/0');
    assert.equal(await find('[aria-label="previous plot layout"]').isEnabled(), false);
    assert.equal(await find('[aria-label="next plot layout"]').isEnabled(), false);
    await layoutMenu('Add A Plot (Signal) to current layout');
    assert.equal(await state('s.plotSheets.sheets.length'), 0);
    assert.equal((await findAll('[data-plot]')).length, 0);
  });
});

describe('a loaded run', () => {
  let projectFile;
  before(async () => {
    projectFile = makeProject(projectDir, 'plates', runs, inputs);
    await openProject(projectFile);
    await layoutMenu('Add CABD layout');
  });

  it('lists the single runs and the groups', async () => {
    await openSimulations();
    const names = await app.script('return [...document.querySelectorAll("#load-results-modal tbody tr")].map((r) => r.dataset.run)');
    assert.deepEqual(names, ['hole', 'crack']);
    assert.equal(await find('#group').isEnabled(), true);
    assert.deepEqual(await app.script('return [...document.getElementById("group").options].map((o) => o.text)'), ['Single', 'sweep']);
    await closeDialogs();
  });

  it('puts the cursor at the grid centre and draws the four plots', async () => {
    await loadRun('hole');
    const meta = await state('s.loadedResults.metadata');
    assert.notEqual(meta.defect.side_drilled_hole, null);
    // x 0 to 60 by 2, y -20 to 20 by 2
    assert.deepEqual(await cursor(), { x: '30', y: '0', z: String(Math.floor(meta.samples / 2)) });
    assert.deepEqual(
      await app.script('return [...document.querySelectorAll("[data-plot]")].map((p) => p.dataset.plot + ":" + !!p.querySelector("canvas"))'),
      ['Top (C):true', 'Signal (A):true', 'Side (B):true', 'End (D):true']
    );
    const signal = await app.invoke('loaded_results_signal', { x: 30, y: 0 });
    assert.deepEqual(await state('s.loadedResults.signal.map((p) => p.y)'), signal.value);
    await screenshot('cabd-side-drilled-hole.png');
  });

  it('shows the metadata JSON in "Simulation Output"', async () => {
    await click(find('[aria-label="Simulation Output"]'));
    const text = await app.script('return document.querySelector("#simulation-raw-info-modal textarea").value');
    // The reply as the page receives it, keys in the native side's order.
    const reply = await app.call('return JSON.stringify(await window.__kelvara.invoke("loaded_results_metadata"), null, 2);');
    assert.equal(text, `\t\t\t\t${reply.value}\n\t\t\t`);
    assert.match(text, /"side_drilled_hole": \{\n {6}"position"/);
  });

  it('keeps each heat map to a few drawn elements, whatever its cells and however often the cursor moves', async () => {
    // The elements each chart holds, and the cells of the views behind them.
    const counts = () =>
      app.call(`
        const { echarts } = await window.__kelvaraResults.chartLibrary();
        const s = window.__kelvaraResults.loadedResults;
        const elements = {};
        for (const plot of ['Top (C)', 'Side (B)', 'End (D)']) {
          const chart = echarts.getInstanceByDom(document.querySelector('[data-plot="' + plot + '"] .chart'));
          elements[plot] = chart.getZr().storage.getDisplayList(true).length;
        }
        return { elements, cells: { 'Top (C)': s.top.length, 'Side (B)': s.side.length, 'End (D)': s.front.length } };`);
    const seen = [];
    for (const [ix, iy] of [[2, 2], [20, 15], [7, 11], [28, 4], [13, 18]]) {
      await clickAt(await topCellPoint(ix, iy));
      // x 0 to 60 by 2, y -20 to 20 by 2
      const x = ix * 2;
      const y = iy * 2 - 20;
      await waitFor(async () => (await cursor()).x === String(x) && (await cursor()).y === String(y), 5000, `the cursor at ${x}, ${y}`);
      const views = JSON.stringify([(await app.invoke('loaded_results_side', { y })).value, (await app.invoke('loaded_results_front', { x })).value]);
      await waitFor(async () => JSON.stringify(await state('[s.loadedResults.side, s.loadedResults.front]')) === views, 10000, `the views at ${x}, ${y}`);
      await drawn();
      seen.push((await counts()).value);
    }
    for (const { elements, cells } of seen) {
      for (const plot of Object.keys(elements)) {
        // One element a cell would be thousands: an image and the frame are a few dozen.
        assert.ok(cells[plot] >= 600, `${plot}: a view of ${cells[plot]} cells`);
        assert.ok(elements[plot] < 300, `${plot}: ${elements[plot]} elements for ${cells[plot]} cells`);
      }
    }
    // Nothing is left behind by a move: every chart holds as many elements as after the first.
    for (const { elements } of seen) assert.deepEqual(elements, seen[0].elements);
  });

  it('reloads the A-, B- and D-scans at a clicked C-scan cell', async () => {
    await clickAt(await topCellPoint(5, 3));
    await waitFor(async () => (await cursor()).x === '10' && (await cursor()).y === '-14', 5000, 'the cursor at the cell');
    const expected = {
      signal: (await app.invoke('loaded_results_signal', { x: 10, y: -14 })).value,
      side: (await app.invoke('loaded_results_side', { y: -14 })).value,
      front: (await app.invoke('loaded_results_front', { x: 10 })).value
    };
    await waitFor(
      async () =>
        JSON.stringify(await state('[s.loadedResults.signal.map((p) => p.y), s.loadedResults.side, s.loadedResults.front]')) ===
        JSON.stringify([expected.signal, expected.side, expected.front]),
      5000,
      'the views at x 10, y -14'
    );
    assert.equal(await app.script('return !!document.querySelector("[data-plot=\'Top (C)\'] [data-active-dot]")'), true);
  });

  it('moves the C-scan cursor with the arrow keys within the scan', async () => {
    await press(Key.ARROW_RIGHT);
    await press(Key.ARROW_UP);
    await cursorAt({ x: '12', y: '-12' });
    await app.script('window.__kelvaraResults.plotCursor.x = "58"');
    await press(Key.ARROW_RIGHT);
    await cursorAt({ x: '60' });
    // At the end of the scan a step to the right does nothing: the step back counts from 60.
    await press(Key.ARROW_RIGHT);
    await press(Key.ARROW_LEFT);
    await cursorAt({ x: '58' });
  });

  it('"find zero" goes to the first largest C-scan value', async () => {
    const top = (await app.invoke('loaded_results_top')).value;
    let best = top[0];
    for (const t of top) if (t[2] > best[2]) best = t;
    await click(find('[aria-label="find zero"]'));
    await cursorAt({ x: String(best[0]), y: String(best[1]) });
  });

  it('moves the A-scan cursor with the arrow keys once the A-plot was clicked, within the samples', async () => {
    const r = await app.script('const r = document.querySelector("[data-plot=\'Signal (A)\'] .chart").getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };');
    await clickAt({ x: Math.round(r.x), y: Math.round(r.y) });
    await waitFor(() => app.script('return !!document.querySelector("[data-plot=\'Signal (A)\'] [data-active-dot]")'), 3000, 'the active A-plot');
    const z = Number((await cursor()).z);
    const samples = await state('s.loadedResults.metadata.samples');
    await press(Key.ARROW_LEFT);
    await cursorAt({ z: String(z - 1) });
    // At either end a step outwards does nothing: the step back counts from the end.
    await app.script(`window.__kelvaraResults.plotCursor.z = "${samples - 1}"`);
    await press(Key.ARROW_RIGHT);
    await press(Key.ARROW_LEFT);
    await cursorAt({ z: String(samples - 2) });
    await app.script('window.__kelvaraResults.plotCursor.z = "0"');
    await press(Key.ARROW_LEFT);
    await press(Key.ARROW_RIGHT);
    await cursorAt({ z: '1' });
  });

  it('moves the cursor lines without drawing the plots again, and draws a reloaded view once', async () => {
    await drawn();
    // Every chart hands out its option calls and its cursor lines, which sit on a layer of their own.
    await app.call(`
      const { echarts } = await window.__kelvaraResults.chartLibrary();
      window.__charts = {};
      for (const plot of document.querySelectorAll('[data-plot]')) {
        const chart = echarts.getInstanceByDom(plot.querySelector('.chart'));
        const entry = { chart, draws: 0 };
        const setOption = chart.setOption.bind(chart);
        chart.setOption = (...a) => { entry.draws++; return setOption(...a); };
        window.__charts[plot.dataset.plot] = entry;
      }
      window.__lines = (plot) => {
        const { chart } = window.__charts[plot];
        const lines = chart.getZr().storage.getDisplayList(true).filter((e) => e.zlevel === 1 && !e.invisible);
        const at = (axis, v) => Math.round(chart.convertToPixel({ [axis]: 0 }, v) - 0.5) + 0.5;
        return { lines: lines.map((l) => ({ ...l.shape })), at };
      };`);
    const draws = () => state('Object.fromEntries(Object.entries(window.__charts).map(([k, v]) => [k, v.draws]))');
    const lines = (plot, x, y) =>
      app.script(
        `const { lines, at } = window.__lines(arguments[0]);
         const want = [];
         if (arguments[1] !== null) want.push(at('xAxisIndex', arguments[1]));
         if (arguments[2] !== null) want.push(at('yAxisIndex', arguments[2]));
         const got = lines.map((l) => (l.x1 === l.x2 ? l.x1 : l.y1));
         return JSON.stringify(got.sort()) === JSON.stringify(want.sort());`,
        plot,
        x,
        y
      );
    const { x, y } = await cursor();
    const categories = (plot, axis) => state(`window.__charts[${JSON.stringify(plot)}].chart.getOption()[${JSON.stringify(axis)}][0].data`);
    const topX = await categories('Top (C)', 'xAxis');
    const topY = await categories('Top (C)', 'yAxis');
    const sideX = await categories('Side (B)', 'xAxis');
    const endY = await categories('End (D)', 'xAxis');
    const z = 40;

    // A new sample: the lines of the A-, B- and D-scans move, nothing is drawn again.
    await app.script(`window.__kelvaraResults.plotCursor.z = "${z}"`);
    await waitFor(() => lines('Side (B)', sideX.indexOf(x), z), 5000, 'the B-scan lines at the new sample');
    assert.equal(await lines('End (D)', endY.indexOf(y), z), true);
    assert.equal(await lines('Signal (A)', z, null), true);
    await idle();
    assert.deepEqual(await draws(), { 'Top (C)': 0, 'Signal (A)': 0, 'Side (B)': 0, 'End (D)': 0 });

    // A new x: the C- and B-scans move their lines; the A- and D-scans draw their new views once.
    const nextX = topX[(topX.indexOf(x) + 3) % topX.length];
    await app.script(`window.__kelvaraResults.plotCursor.x = "${nextX}"`);
    await waitFor(() => lines('Top (C)', topX.indexOf(nextX), topY.indexOf(y)), 5000, 'the C-scan lines at the new x');
    assert.equal(await lines('Side (B)', sideX.indexOf(nextX), z), true);
    await waitFor(async () => (await draws())['End (D)'] > 0 && (await draws())['Signal (A)'] > 0, 5000, 'the new views');
    await drawn();
    // Every reply to the reloads is in: a second draw of one view would have come by now.
    await idle();
    assert.deepEqual(await draws(), { 'Top (C)': 0, 'Signal (A)': 1, 'Side (B)': 0, 'End (D)': 1 });
    assert.equal(await lines('End (D)', endY.indexOf(y), z), true);

    // A sample that names no category draws no line on that axis.
    await app.script('window.__kelvaraResults.plotCursor.z = "-1"');
    await waitFor(() => lines('Side (B)', sideX.indexOf(nextX), null), 5000, 'no line at sample -1');
    await app.call('for (const e of Object.values(window.__charts)) delete e.chart.setOption;');
  });

  it('borders the heat-map cell under the mouse on a layer of its own, leaving the cells undrawn', async () => {
    await drawn();
    // Every canvas call on a heat map's own layers (the cells' layer and its progressive one) is
    // counted; the painter goes on painting cells for some frames after the chart has finished.
    await app.call(`
      const { echarts } = await window.__kelvaraResults.chartLibrary();
      window.__cellDraws = {};
      window.__hoverOf = {};
      for (const plot of ['Top (C)', 'Side (B)', 'End (D)']) {
        const chart = echarts.getInstanceByDom(document.querySelector('[data-plot="' + plot + '"] .chart'));
        window.__cellDraws[plot] = 0;
        window.__hoverOf[plot] = chart;
        const layers = chart.getZr().painter.getLayers();
        for (const key of Object.keys(layers)) {
          if (Number(key) >= 1) continue;
          const ctx = layers[key].ctx;
          for (const name of ['fill', 'stroke', 'fillRect', 'clearRect', 'drawImage']) {
            const call = ctx[name].bind(ctx);
            ctx[name] = (...a) => { window.__cellDraws[plot]++; return call(...a); };
          }
        }
      }
      const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const total = () => Object.values(window.__cellDraws).reduce((a, b) => a + b, 0);
      for (let quiet = 0; quiet < 5; ) { const before = total(); await frames(); quiet = total() === before ? quiet + 1 : 0; }`);
    const draws = () => state('({ ...window.__cellDraws })');
    // The visible hover borders of a plot (on the layer above the cursor lines) and the text of its tooltip.
    const hover = (plot) =>
      app.script(
        `const chart = window.__hoverOf[arguments[0]];
         const boxes = chart.getZr().storage.getDisplayList(true).filter((e) => e.zlevel === 2 && !e.invisible);
         const tip = [...chart.getDom().querySelectorAll('div')].find((d) => d.style.display !== 'none' && d.innerHTML.includes('<br>'));
         return { boxes: boxes.map((b) => ({ ...b.shape, stroke: b.style.stroke, lineWidth: b.style.lineWidth })), tip: tip ? tip.innerText : null };`,
        plot
      );
    const zero = await draws();

    for (const plot of ['Side (B)', 'End (D)', 'Top (C)']) {
      const box = await app.script(
        'const r = document.querySelector(`[data-plot="${arguments[0]}"] .chart`).getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height };',
        plot
      );
      // A point well inside the plot area, away from the cursor lines.
      const at = { x: Math.round(box.left + 45 + (box.width - 50) * 0.3), y: Math.round(box.top + (box.height - 25) * 0.7) };
      await app.driver.actions({ async: true }).move({ origin: Origin.VIEWPORT, x: at.x, y: at.y }).perform();
      await waitFor(async () => (await hover(plot)).boxes.length === 1 && (await hover(plot)).tip !== null, 5000, `the hover border and tooltip of ${plot}`);
      const { boxes, tip } = await hover(plot);
      const [b] = boxes;
      assert.equal(b.stroke, '#333');
      assert.equal(b.lineWidth, 1);
      // The border is the cell under the pointer, whose values the tooltip names.
      const px = { x: at.x - box.left, y: at.y - box.top };
      assert.ok(px.x >= b.x - 0.5 && px.x <= b.x + b.width + 0.5 && px.y >= b.y - 0.5 && px.y <= b.y + b.height + 0.5, `${plot}: ${JSON.stringify(b)} holds ${JSON.stringify(px)}`);
      const [ix, iy] = await app.script(
        'return window.__hoverOf[arguments[0]].convertFromPixel({ seriesIndex: 0 }, [arguments[1], arguments[2]]);',
        plot,
        b.x + b.width / 2,
        b.y + b.height / 2
      );
      const names = await state(`[window.__hoverOf[${JSON.stringify(plot)}].getOption().xAxis[0].data, window.__hoverOf[${JSON.stringify(plot)}].getOption().yAxis[0].data]`);
      const lines = tip.split('\n');
      assert.equal(lines.length, 3, tip);
      assert.equal(lines[0], `${Number(names[0][ix]).toFixed(plot === 'Top (C)' ? 1 : 2)} mm`);
      if (plot === 'Top (C)') assert.equal(lines[1], `${Number(names[1][iy]).toFixed(1)} mm`);
      else assert.match(lines[2], / %$/);
      // The border is painted on its own layer; no cell was drawn again.
      const layerPixel = await app.script(
        `const chart = window.__hoverOf[arguments[0]];
         const layer = chart.getZr().painter.getLayer(2);
         const k = layer.dom.width / chart.getWidth();
         const d = layer.ctx.getImageData(Math.round(arguments[1] * k), Math.round(arguments[2] * k), 1, 1).data;
         return [d[0], d[1], d[2], d[3]];`,
        plot,
        Math.round(b.x + b.width / 2),
        Math.round(b.y)
      );
      assert.ok(layerPixel[3] > 0 && layerPixel.slice(0, 3).every((c) => Math.abs(c - 0x33) <= 12), `${plot}: border pixel ${layerPixel}`);
      assert.deepEqual(await draws(), zero, `${plot}: cells drawn again on a hover`);
    }

    // Off the plots, the border goes away.
    const away = await app.script('const r = document.querySelector("[data-page-label]").getBoundingClientRect(); return { x: Math.round(r.left + 2), y: Math.round(r.top + 2) };');
    await app.driver.actions({ async: true }).move({ origin: Origin.VIEWPORT, x: away.x, y: away.y }).perform();
    await waitFor(async () => (await hover('Top (C)')).boxes.length === 0, 5000, 'no hover border off the plot');
    assert.deepEqual(await draws(), zero);
  });

  it('redraws the heat maps in a new colour scale with the same cursor', async () => {
    await drawn();
    const before = await cursor();
    const point = await topCellPoint(0, 0);
    const colourful = await pixel('Top (C)', point.x, point.y);
    assert.equal(colourful[3], 255);
    await click(find('[aria-label="colour scale"]'));
    await click(find('[data-scale="grayscale"]'));
    await waitFor(async () => {
      const [r, g, b, a] = await pixel('Top (C)', point.x, point.y);
      return a === 255 && r === g && g === b;
    }, 5000, 'grey cells');
    assert.notDeepEqual(colourful, await pixel('Top (C)', point.x, point.y));
    assert.deepEqual(await cursor(), before);
    assert.equal(await state('s.plotSettings.colorscale[6]'), 'rgb(0,0,0)');
    await click(find('[aria-label="colour scale"]'));
    await click(find('[data-scale="ultravision"]'));
    await app.script('document.activeElement?.blur()');
  });

  it('shares the rectification between two A-plots', async () => {
    await layoutMenu('Add A Plot (Signal) to current layout');
    await waitFor(async () => (await findAll('[data-plot="Signal (A)"]')).length === 2, 3000, 'a second A-plot');
    const second = (await findAll('[data-plot="Signal (A)"] [aria-label="unrectified"]'))[1];
    await click(second);
    const pressed = () => app.script('return [...document.querySelectorAll("[aria-label=\'unrectified\']")].map((b) => b.getAttribute("aria-pressed"))');
    await waitFor(async () => isDeepStrictEqual(await pressed(), ['true', 'true']), 5000, '"unrectified" pressed on both A-plots');
    assert.equal(await state('s.plotSettings.rectification'), 'Unrectified');
    await click((await findAll('[data-plot="Signal (A)"] [aria-label="fullwave rectified"]'))[0]);
  });

  it('shows the later of two runs loaded at once, and loads a run again once it has drawn', async () => {
    const closed = () => app.script('return !document.getElementById("load-results-modal").open');
    const viewsAt = async (x, y) => {
      const expected = {
        signal: (await app.invoke('loaded_results_signal', { x, y })).value,
        side: (await app.invoke('loaded_results_side', { y })).value,
        front: (await app.invoke('loaded_results_front', { x })).value
      };
      await waitFor(
        async () =>
          JSON.stringify(await state('[s.loadedResults.signal.map((p) => p.y), s.loadedResults.side, s.loadedResults.front]')) ===
          JSON.stringify([expected.signal, expected.side, expected.front]),
        10000,
        `the views at x ${x}, y ${y}`
      );
    };
    await openSimulations();
    // Two clicks in a row: the second load starts while the first is still under way.
    await app.script('for (const run of ["hole", "crack"]) document.querySelector(`tr[data-run="${run}"] [aria-label="load"]`).click();');
    await waitFor(closed, 20000, 'the loads');
    // While they ran, the dialog named the newer one as under way, and said nothing once it ended.
    const said = (await traceEntries(app, 'load status')).map((e) => e[2]);
    assert.deepEqual(said.slice(-2), ['Loading crack…', '']);
    await waitFor(() => state('s.loadedResults.metadata.defect?.rectangular_crack != null'), 10000, 'the crack');
    const samples = await state('s.loadedResults.metadata.samples');
    await cursorAt({ x: '30', y: '0', z: String(Math.floor(samples / 2)) });
    await viewsAt(30, 0);
    await drawn();

    await app.script('window.__kelvaraResults.plotCursor.x = "10"');
    await viewsAt(10, 0);
    await drawn();
    await loadRun('crack');
    await cursorAt({ x: '30', y: '0' });
    await viewsAt(30, 0);
    await drawn();
    assert.deepEqual(app.askedDialogs().filter((d) => d.op === 'message'), []);
  });

  it('shows a crack in the CABD layout', async () => {
    await closeAllLayouts();
    await layoutMenu('Add CABD layout');
    await loadRun('crack');
    assert.notEqual((await state('s.loadedResults.metadata')).defect.rectangular_crack, null);
    await screenshot('cabd-crack.png');
  });

  it('shows every axis label whole inside its chart, at 960 × 640 and at 1200 × 800', async () => {
    for (const run of ['hole', 'crack']) {
      await loadRun(run);
      for (const [width, height] of [[960, 640], [1200, 800]]) {
        await app.driver.manage().window().setRect({ width, height });
        await waitFor(async () => (await app.script('return window.innerWidth')) === width, 5000, `a ${width} px wide window`);
        await screenshot(`axis-labels-${run}-${width}x${height}.png`);
        const plots = await axisLabels();
        assert.equal(plots.ok, true, plots.error);
        for (const [plot, labels] of Object.entries(plots.value)) {
          assert.ok(labels.length >= 4, `${plot} shows its axis labels`);
          const cut = labels.filter((l) => !l.inside);
          assert.deepEqual(cut, [], `${run} at ${width} × ${height}: labels of ${plot} cut at its edge`);
        }
      }
    }
  });
});

describe('layouts', () => {
  const names = () => app.script('return [...document.querySelectorAll("[data-tab] input")].map((i) => i.value)');
  const currentName = () => state('s.plotSheets.currentSheetIndex === null ? null : s.plotSheets.sheets[s.plotSheets.currentSheetIndex].name');
  const tab = async (name) => (await findAll('[data-tab]'))[(await names()).indexOf(name)];

  /** What `read` gives once it equals `expected`, or what it last gave after five seconds: a closed
   * tab fades out before it leaves the page, and a busy page can take longer than the fade. */
  async function settled(read, expected) {
    let seen;
    try {
      await waitFor(async () => isDeepStrictEqual((seen = await read()), expected), 5000, 'the layout bar');
    } catch {
      // The caller's assertion names the difference.
    }
    return seen;
  }
  const tabsAndCurrent = async () => [await names(), await currentName()];

  async function addNamed(...list) {
    for (const name of list) {
      const before = (await findAll('[data-tab] input')).length;
      await layoutMenu('Add empty layout');
      await waitFor(async () => (await findAll('[data-tab] input')).length === before + 1, 5000, 'the new tab');
      const input = (await findAll('[data-tab] input')).at(-1);
      await input.clear();
      await input.sendKeys(name);
    }
  }

  before(async () => {
    await closeAllLayouts();
    await app.driver.manage().window().setRect({ width: 1000, height: 800 });
    await waitFor(async () => (await app.script('return window.innerWidth')) === 1000, 5000, 'a 1000 px wide window');
  });

  it('passes the current layout on as its tab closes', async () => {
    await addNamed('A', 'B', 'C');
    await click((await tab('A')).findElement(By.css('[aria-label="activate"]')));
    await waitFor(async () => (await (await tab('A')).findElements(By.css('[data-current]'))).length === 1, 5000, 'A current');
    await click((await tab('A')).findElement(By.css('[aria-label="close layout"]')));
    assert.deepEqual(await settled(tabsAndCurrent, [['B', 'C'], 'B']), [['B', 'C'], 'B']);
    await click((await tab('C')).findElement(By.css('[aria-label="activate"]')));
    await waitFor(async () => (await (await tab('C')).findElements(By.css('[data-current]'))).length === 1, 5000, 'C current');
    await click((await tab('B')).findElement(By.css('[aria-label="close layout"]')));
    assert.deepEqual(await settled(tabsAndCurrent, [['C'], 'C']), [['C'], 'C']);
    await click((await tab('C')).findElement(By.css('[aria-label="close layout"]')));
    assert.deepEqual(await settled(tabsAndCurrent, [[], null]), [[], null]);
    assert.equal((await findAll('[data-plot-grid]')).length, 0);
  });

  it('shows 5 tabs a page in a 1000 px wide window, and does not turn to a new layout\'s page', async () => {
    await addNamed('1', '2', '3', '4', '5');
    await layoutMenu('Add empty layout');
    await waitFor(async () => (await find('[data-page-label]').getText()) === '1/2', 5000, 'a second page');
    assert.deepEqual(await names(), ['1', '2', '3', '4', '5']);
    assert.equal(await currentName(), 'Plot Layout');
    const next = await find('[aria-label="next plot layout"]');
    assert.equal(await next.isEnabled(), true);
    await click(next);
    const secondPage = async () => [await names(), await find('[data-page-label]').getText(), await next.isEnabled()];
    assert.deepEqual(await settled(secondPage, [['Plot Layout'], '2/2', false]), [['Plot Layout'], '2/2', false]);
    // Closing the page's only tab turns back to the page before.
    await click((await tab('Plot Layout')).findElement(By.css('[aria-label="close layout"]')));
    const pageBefore = async () => [await find('[data-page-label]').getText(), await currentName(), (await names()).length];
    assert.deepEqual(await settled(pageBefore, ['1/1', '5', 5]), ['1/1', '5', 5]);
  });

  it('refuses a tenth plot and lays out nine in three by three', async () => {
    await closeAllLayouts();
    await layoutMenu('Add empty layout');
    for (let i = 0; i < 10; i++) await layoutMenu('Add D Plot (Cross-section, front) to current layout');
    await waitFor(async () => (await findAll('[data-plot="End (D)"]')).length >= 9, 5000, 'nine plots');
    await idle();
    assert.equal(await state('s.plotSheets.sheets[0].plots.length'), 9);
    assert.equal((await findAll('[data-plot="End (D)"]')).length, 9);
    assert.equal(await app.script('return getComputedStyle(document.querySelector("[data-plot-grid]")).gridTemplateColumns.split(" ").length'), 3);
    await closeAllLayouts();
    await app.driver.manage().window().setRect({ width: 1200, height: 800 });
  });
});

describe('runs of the project', () => {
  const entries = () => state('s.projectStore.active.data.postprocessor.map((e) => e.name)');
  const savedEntries = () => JSON.parse(readFileSync(path.join(projectDir, 'plates.kvproj'), 'utf8')).data.postprocessor.map((e) => e.name);

  before(async () => {
    await layoutMenu('Add CABD layout');
    await loadRun('crack');
  });

  it('shows a failed load in the message box, keeping the cursor and the loaded run', async () => {
    mkdirSync(runFolder('simulations\\plates\\broken'), { recursive: true });
    await app.script(`
      window.__alerts = [];
      const shown = window.alert;
      window.alert = (text) => { window.__alerts.push(String(text)); shown(text); };
      window.__kelvaraResults.projectStore.active.data.postprocessor.push({ group: '', name: 'broken', dir: 'simulations\\\\plates\\\\broken' });`);
    const before = await cursor();
    await openSimulations();
    await click(find('tr[data-run="broken"] [aria-label="load"]'));
    const alerts = await waitFor(async () => (await app.script('return window.__alerts')).length && app.script('return window.__alerts'), 30000, 'the message');
    assert.equal(alerts.length, 1);
    // The run folder as the page builds it: the project folder, "\\" and the entry's dir.
    const brokenFolder = await state(String.raw`(() => { const p = s.projectStore.activePath; return p.slice(0, Math.max(p.lastIndexOf("\\"), p.lastIndexOf("/"))) + "\\simulations\\plates\\broken"; })()`);
    const direct = await app.invoke('results_load', { path: brokenFolder, downsample: 1 });
    assert.equal(direct.ok, false);
    assert.equal(alerts[0], direct.error);
    assert.equal(await app.script('return document.getElementById("load-results-modal").open'), true);
    // The dialog no longer says a load is under way.
    await waitFor(() => app.script('return document.querySelector("[data-testid=load-status]").textContent.trim() === ""'), 5000, 'the status to clear');
    assert.deepEqual(await cursor(), before);
    assert.deepEqual(await state('s.loadedResults.top'), []);
  });

  it('hands the last loaded run\'s set-up to the preprocessor', async () => {
    await closeDialogs();
    await click(await find('[aria-label="configure simulation"][data-configure]'));
    await waitFor(async () => (await app.driver.getCurrentUrl()).endsWith('/preprocessor'), 5000, 'the preprocessor page');
    const variant = await state('s.projectStore.active.data.tree.findChildByPattern("Defect:Specification:Variant").value');
    assert.equal(variant, 5);
    const before = await cursor();
    await app.script('history.back()');
    await waitFor(() => app.script('return !!document.querySelector("[data-page-label]")'), 5000, 'the results page again');
    // The stores outlive the page: the layout and the cursor are still there; the configure
    // action waits for a load on this page.
    assert.equal((await findAll('[data-plot]')).length, 4);
    assert.deepEqual(await cursor(), before);
    await click(await find('[aria-label="configure simulation"][data-configure]'));
    await idle();
    assert.match(await app.driver.getCurrentUrl(), /\/results$/);
  });

  it('deletes a run folder with its entry and saves the project; "Single" comes back with the last group', async () => {
    await openSimulations();
    app.answerDialogs({ button: 'Delete' }, { button: 'Delete' }, { button: 'Delete' });
    await click(find('tr[data-run="crack"] [aria-label="delete"]'));
    await waitFor(async () => !(await entries()).includes('crack'), 5000, 'the entry removed');
    assert.equal(existsSync(runFolder('simulations\\plates\\crack')), false);
    assert.equal(existsSync(runFolder('simulations\\plates\\hole')), true);
    await waitFor(() => !savedEntries().includes('crack'), 5000, 'the project saved');
    await app.script('const g = document.getElementById("group"); g.value = "sweep"; g.dispatchEvent(new Event("change"));');
    await waitFor(async () => (await findAll('tr[data-run="a1"]')).length === 1, 3000, 'the group listed');
    await click(find('tr[data-run="a1"] [aria-label="delete"]'));
    await waitFor(async () => !(await entries()).includes('a1'), 5000, 'a1 removed');
    assert.equal(await find('#group').getAttribute('value'), 'sweep');
    await click(find('tr[data-run="a2"] [aria-label="delete"]'));
    await waitFor(async () => (await app.script('return document.getElementById("group").value')) === '', 5000, '"Single" again');
    assert.equal(await find('#group').isEnabled(), false);
    assert.deepEqual(await entries(), ['hole', 'broken']);
  });

  it('removes nothing from disk for a run whose folder would be the project folder; its entry goes', async () => {
    await app.script(`window.__kelvaraResults.projectStore.active.data.postprocessor.push({ group: '', name: 'odd', dir: '' });`);
    await openSimulations();
    await waitFor(async () => (await findAll('tr[data-run="odd"]')).length === 1, 3000, 'the odd entry');
    app.answerDialogs({ button: 'Remove' });
    await click(find('tr[data-run="odd"] [aria-label="delete"]'));
    await waitFor(async () => !(await entries()).includes('odd'), 5000, 'the odd entry removed');
    await idle();
    assert.equal(existsSync(path.join(projectDir, 'plates.kvproj')), true);
    assert.equal(existsSync(runFolder('simulations\\plates\\hole')), true);
    assert.deepEqual(await entries(), ['hole', 'broken']);
  });
});

async function closeAllLayouts() {
  await app.script('const s = window.__kelvaraResults; s.plotSheets.currentSheetIndex = null; s.plotSheets.sheets.length = 0;');
  // The closed tabs fade out before they leave the page.
  await waitFor(async () => (await findAll('[data-tab], [data-plot]')).length === 0, 5000, 'no layout left');
}
