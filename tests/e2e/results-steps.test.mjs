// The results page right a moment after each step a user takes with the real mouse, at the
// default and the minimum window size: the axes after the downsampling switch is turned off, the
// cursor lines of a plot just added, the cursor over the darkest cells, the colour list after a
// visit to the preprocessor, a layout added while the tab page is full, and a run whose folder
// was removed by hand.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, afterEach, before, describe, it } from 'node:test';
import { makeProgramFolder, sleep, startProgram, useWindowManager, waitFor, xdotool } from './harness.mjs';
import { waitForLoad } from './support/load.mjs';
import { makeProject, writeSetUps } from './support/runs.mjs';
import { windowRect } from './support/screen.mjs';

const folder = makeProgramFolder({ engine: 'stand-in' });
useWindowManager();
const inputs = writeSetUps({ hole: { Defect_Specification_Variant: 8, Defect_Specification_Measurement_Diameter: 3 } });
const projectDir = path.join(folder.base, 'projects', 'plates');
const shots = process.env.KELVARA_SCREENSHOTS ?? path.join(folder.base, 'shots');
mkdirSync(shots, { recursive: true });
const SIZES = [
  [1200, 800],
  [960, 640]
];

let app;
let id;

const state = (expr) => app.script(`const s = window.__kelvaraResults; return ${expr};`);

/** Clicks the centre of what `css` (and, if given, its text) finds, with the real mouse. */
async function clickOn(css, text = null) {
  const r = await waitFor(
    () =>
      app.script(
        `const e = [...document.querySelectorAll(arguments[0])]
          .find((e) => arguments[1] === null || e.textContent.replace(/\\s+/g, ' ').trim() === arguments[1]);
        const r = e?.getBoundingClientRect();
        if (!e || getComputedStyle(e).visibility !== 'visible' || !r.width) return null;
        return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };`,
        css,
        text
      ),
    60000,
    `${css} ${text ?? ''}`
  );
  // A menu or dialog grows into place as it opens.
  await sleep(300);
  const w = windowRect(id);
  xdotool('mousemove', w.x + r.x - 1, w.y + r.y);
  await sleep(100);
  xdotool('mousemove', w.x + r.x, w.y + r.y);
  await sleep(150);
  xdotool('click', 1);
  await sleep(300);
}

function pointerAway() {
  const w = windowRect(id);
  xdotool('mousemove', w.x + w.width + 20, w.y + w.height + 20);
}

async function menu(entry) {
  await clickOn('[aria-label="add layout or plot"]');
  await clickOn('[data-layout-menu] button', entry);
  pointerAway();
}

async function closeAllLayouts() {
  const count = () => state('s.plotSheets.sheets.length');
  while ((await count()) > 0) {
    const before = await count();
    // The current tab's close button; a tab that is leaving fades out inert and takes no click.
    await waitFor(async () => {
      await clickOn('[data-tab]:not([inert]):has([data-current]) [aria-label="close layout"]');
      if ((await count()) < before) return true;
      await sleep(2000);
      return (await count()) < before;
    }, 60000, 'the layout closed');
  }
  await waitFor(async () => (await app.script('return document.querySelectorAll("[data-tab]").length')) === 0, 60000, 'no tab left');
}

async function openSimulations() {
  await clickOn('[aria-label="configure simulation"]');
  await app.dialogReady('#load-results-modal');
}

async function closeSimulations() {
  await clickOn('#load-results-modal [aria-label="close"]');
  await waitFor(async () => !(await app.script('return document.getElementById("load-results-modal").open')), 60000, 'the dialog closed');
}

async function setDownsampling(on) {
  if ((await state('s.plotSettings.downsampleEnabled')) !== on) await clickOn('#load-results-modal input[type=checkbox]');
  await waitFor(async () => (await state('s.plotSettings.downsampleEnabled')) === on, 60000, `downsampling ${on ? 'on' : 'off'}`);
}

async function loadRun(name) {
  await clickOn(`tr[data-run="${name}"] [aria-label="load"]`);
  await waitForLoad(app, name);
  await waitFor(() => state('s.loadedResults.side.length > 0 && s.loadedResults.front.length > 0'), 60000, 'the views');
}

async function resize(width, height) {
  xdotool('windowsize', id, width, height);
  await waitFor(async () => (await app.script('return [innerWidth, innerHeight].join()')) === `${width},${height}`, 60000, `a ${width} × ${height} page`);
}

/** Waits until every plot's chart has finished drawing, progressive heat maps included. */
function drawn() {
  return waitFor(
    () => app.script('const c = [...document.querySelectorAll("[data-plot] .chart")]; return c.length > 0 && c.every((e) => e.dataset.drawn)'),
    60000,
    'the plots drawn'
  );
}

async function screenshot(name) {
  if (await app.script('return document.querySelectorAll("[data-plot]").length > 0')) await drawn();
  await sleep(1000);
  const png = await app.driver.takeScreenshot();
  writeFileSync(path.join(shots, name), png, 'base64');
}

/** Each plot's first and last label of both axes, as the chart shows them. */
function axisEnds() {
  return app.call(`
    const { echarts } = await window.__kelvaraResults.chartLibrary();
    const out = [];
    for (const el of document.querySelectorAll('[data-plot]')) {
      const option = echarts.getInstanceByDom(el.querySelector('.chart')).getOption();
      const ends = (axis) => {
        const data = axis.data ?? [];
        const f = axis.axisLabel?.formatter;
        const shown = (v) => (typeof f === 'function' ? f(typeof v === 'object' ? v.value : v, 0) : String(v?.value ?? v));
        return data.length ? [shown(data[0]), shown(data[data.length - 1])] : [];
      };
      out.push({ plot: el.dataset.plot, x: ends(option.xAxis[0]), y: ends(option.yAxis[0]) });
    }
    return out;`);
}

/**
 * Every plot whose cursor lines do not stand where the cursor is: the visible lines on the
 * lines' layer (outlines apart) against the pixels of the cursor's categories.
 */
function misplacedCursorLines() {
  return app.call(`
    const { echarts } = await window.__kelvaraResults.chartLibrary();
    const c = window.__kelvaraResults.plotCursor;
    const wrong = [];
    for (const el of document.querySelectorAll('[data-plot]')) {
      const plot = el.dataset.plot;
      const chart = echarts.getInstanceByDom(el.querySelector('.chart'));
      const option = chart.getOption();
      const xs = option.xAxis[0].data.map((d) => String(d?.value ?? d));
      const ys = (option.yAxis[0].data ?? []).map((d) => String(d?.value ?? d));
      const at = { 'Top (C)': [xs.indexOf(c.x), ys.indexOf(c.y)], 'Side (B)': [xs.indexOf(c.x), Number(c.z)],
        'End (D)': [xs.indexOf(c.y), Number(c.z)], 'Signal (A)': [Number(c.z), null] }[plot];
      const px = (axis, v) => Math.round(chart.convertToPixel({ [axis]: 0 }, v) - 0.5) + 0.5;
      const want = [px('xAxisIndex', at[0]), ...(at[1] === null ? [] : [px('yAxisIndex', at[1])])].sort();
      const lines = chart.getZr().storage.getDisplayList(true).filter((e) => e.zlevel === 1 && !e.invisible && e.type === 'line');
      const got = lines.filter((l) => l.name !== 'cursor outline').map((l) => (l.shape.x1 === l.shape.x2 ? l.shape.x1 : l.shape.y1)).sort();
      const outlined = lines.filter((l) => l.name === 'cursor outline').length;
      const heat = plot !== 'Signal (A)';
      if (JSON.stringify(got) !== JSON.stringify(want) || outlined !== (heat ? want.length : 0))
        wrong.push({ plot, got, want, outlined, all: chart.getZr().storage.getDisplayList(true).filter((e) => e.zlevel === 1).map((e) => [e.type, e.name, e.invisible, JSON.stringify(e.shape)]), size: [chart.getWidth(), chart.getHeight()], at, drawn: el.querySelector('.chart').dataset.drawn });
    }
    return wrong;`);
}

before(async () => {
  const projectFile = makeProject(projectDir, 'plates', [{ group: '', name: 'hole', setUp: 'hole' }], inputs);
  app = await startProgram(folder);
  id = xdotool('search', '--sync', '--onlyvisible', '--pid', app.pids[0], '--name', '^Kelvara$').split('\n')[0];
  xdotool('windowactivate', '--sync', id);
  await clickOn('nav a', 'Results');
  await waitFor(() => app.script('return !!window.__kelvaraResults && !!document.querySelector("[data-page-label]")'), 60000, 'the results page');
  // The project as a user's "Open project" opens it.
  const opened = await app.call('await window.__kelvaraResults.projectStore.load(args[0]);', projectFile);
  assert.equal(opened.ok, true, opened.error);
});
after(async () => {
  await app?.stop();
  rmSync(folder.base, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});
afterEach(async () => {
  await app.script('for (const d of document.querySelectorAll("dialog[open]")) d.close(); document.activeElement?.blur();');
});

describe('the results page a moment after each step', () => {
  it('keeps the axes of a downsampled load after downsampling is switched off', async () => {
    await menu('Add CABD layout');
    for (const [width, height] of SIZES) {
      await resize(width, height);
      await openSimulations();
      await setDownsampling(true);
      await loadRun('hole');
      assert.equal(await state('s.loadedResults.downsample'), 20);
      await drawn();
      const loaded = await axisEnds();
      assert.equal(loaded.ok, true, loaded.error);
      await openSimulations();
      await setDownsampling(false);
      await closeSimulations();
      await drawn();
      const after = await axisEnds();
      assert.deepEqual(after.value, loaded.value, 'the axes stay those of the factor the views were loaded with');
      // The B- and D-scans share the sample axis.
      const y = (plot) => after.value.find((p) => p.plot === plot).y;
      assert.deepEqual(y('End (D)'), y('Side (B)'));
      await screenshot(`steps-downsampling-off-${width}x${height}.png`);
    }
  });

  it('draws the cursor lines of a plot as soon as it is added, and outlines them over the grey scale', async () => {
    for (const [width, height] of SIZES) {
      await resize(width, height);
      await closeAllLayouts();
      await menu('Add CB layout');
      await drawn();
      await menu('Add A Plot (Signal) to current layout');
      await menu('Add D Plot (Cross-section, front) to current layout');
      await waitFor(async () => (await app.script('return document.querySelectorAll("[data-plot]").length')) === 4, 60000, 'four plots');
      await drawn();
      // The cursor has not moved since the plots were added.
      let wrong;
      await waitFor(async () => ((wrong = (await misplacedCursorLines()).value), wrong?.length === 0), 60000, 'the cursor lines').catch((error) => {
        throw new Error(`${error.message}: ${JSON.stringify(wrong)}`);
      });
      await menu('Add B Plot (Cross-section, side) to current layout');
      await waitFor(async () => (await app.script('return document.querySelectorAll("[data-plot]").length')) === 5, 60000, 'five plots');
      await drawn();
      await waitFor(async () => ((wrong = (await misplacedCursorLines()).value), wrong?.length === 0), 60000, 'the new plot\'s cursor lines').catch((error) => {
        throw new Error(`${error.message}: ${JSON.stringify(wrong)}`);
      });

      await clickOn('[aria-label="colour scale"]');
      await clickOn('[data-scale="grayscale"]');
      pointerAway();
      await waitFor(() => state('s.plotSettings.colorscale.at(-1) === "rgb(0,0,0)"'), 60000, 'the grey scale');
      await drawn();
      assert.deepEqual((await misplacedCursorLines()).value, []);
      await screenshot(`steps-new-plot-grayscale-${width}x${height}.png`);
    }
  });

  it('marks the scale in force in the colour list after a visit to the preprocessor', async () => {
    await clickOn('[aria-label="colour scale"]');
    await clickOn('[data-scale="grayscale"]');
    pointerAway();
    await waitFor(() => state('s.plotSettings.colorscale.at(-1) === "rgb(0,0,0)"'), 60000, 'the grey scale');
    await clickOn('nav a', 'Preprocessor');
    await waitFor(async () => (await app.script('return location.pathname')).endsWith('/preprocessor'), 60000, 'the preprocessor');
    await clickOn('nav a', 'Results');
    await waitFor(() => app.script('return !!document.querySelector("[data-page-label]")'), 60000, 'the results page');
    await clickOn('[aria-label="colour scale"]');
    const marked = await app.script('return [...document.querySelectorAll("[data-scale]")].filter((b) => b.classList.contains("bg-neutral")).map((b) => b.dataset.scale)');
    assert.deepEqual(marked, ['grayscale']);
    await screenshot('steps-colour-list-after-return.png');
    await app.script('document.activeElement?.blur()');
  });

  it('shows the page of a layout added while the tab page is full, each name whole', async () => {
    for (const [width, height] of SIZES) {
      await resize(width, height);
      await closeAllLayouts();
      const perPage = Math.max(1, Math.floor((width - 160) / 160));
      for (let i = 0; i < perPage; i++) await menu('Add empty layout');
      await waitFor(async () => (await app.script('return document.querySelectorAll("[data-tab]").length')) === perPage, 60000, 'a full page');
      const cut = await app.script('return [...document.querySelectorAll("[data-tab] input")].filter((i) => i.scrollWidth > i.clientWidth).map((i) => [i.value, i.scrollWidth, i.clientWidth])');
      assert.deepEqual(cut, [], `names cut at ${width} px`);
      await screenshot(`steps-tabs-full-${width}x${height}.png`);
      await menu('Add CB layout');
      await waitFor(async () => (await app.script('return document.querySelector("[data-page-label]").textContent.trim()')) === '2/2', 60000, 'the second page shown');
      // The tabs of the page before fade out.
      const tabs = () => app.script('return [...document.querySelectorAll("[data-tab]")].map((t) => [t.querySelector("input").value, !!t.querySelector("[data-current]")])');
      let shown;
      await waitFor(async () => JSON.stringify((shown = await tabs())) === JSON.stringify([['CB', true]]), 60000, 'the new tab alone').catch(() => undefined);
      assert.deepEqual(shown, [['CB', true]]);
      await screenshot(`steps-tabs-new-page-${width}x${height}.png`);
    }
    await closeAllLayouts();
  });

  it('names a run whose folder was removed and its folder, and keeps the plots of the run studied', async () => {
    await menu('Add CABD layout');
    for (const [width, height] of SIZES) {
      await resize(width, height);
      const gone = `gone${width}`;
      mkdirSync(path.join(projectDir, 'simulations', 'plates', gone), { recursive: true });
      await app.script(`
        window.__alerts = [];
        const shown = window.alert;
        window.alert = (text) => { window.__alerts.push(String(text)); };
        window.__kelvaraResults.projectStore.active.data.postprocessor.push({ group: '', name: arguments[0], dir: 'simulations\\\\plates\\\\' + arguments[0] });`, gone);
      rmSync(path.join(projectDir, 'simulations', 'plates', gone), { recursive: true });
      await drawn();
      const before = await state('({ top: s.loadedResults.top.length, side: s.loadedResults.side.length, signal: s.loadedResults.signal.length, cursor: [s.plotCursor.x, s.plotCursor.y, s.plotCursor.z] })');
      const axes = (await axisEnds()).value;
      await openSimulations();
      await clickOn(`tr[data-run="${gone}"] [aria-label="load"]`);
      const alerts = await waitFor(async () => {
        const a = await app.script('return window.__alerts');
        return a.length > 0 && a;
      }, 60000, 'the message');
      const folderShown = path.join(projectDir, 'simulations', 'plates', gone);
      assert.deepEqual(alerts, [`The run "${gone}" cannot be loaded: its folder "${folderShown}" does not exist`]);
      assert.equal(await app.script('return document.getElementById("load-results-modal").open'), true);
      await closeSimulations();
      assert.deepEqual(
        await state('({ top: s.loadedResults.top.length, side: s.loadedResults.side.length, signal: s.loadedResults.signal.length, cursor: [s.plotCursor.x, s.plotCursor.y, s.plotCursor.z] })'),
        before
      );
      assert.ok(before.top > 0 && before.side > 0 && before.signal > 0, 'the plots of the run studied');
      await drawn();
      assert.deepEqual((await axisEnds()).value, axes);
      await screenshot(`steps-removed-folder-${width}x${height}.png`);
    }
  });

  it('shows nothing of the run loaded before the page was loaded again, with its layouts kept', async () => {
    await closeAllLayouts();
    await menu('Add CB layout');
    await drawn();
    assert.ok((await state('s.loadedResults.side.length')) > 0, 'a run is loaded');
    // The page loaded afresh over the same native side, as the shell does after its web process ended.
    await app.script('location.reload()');
    await waitFor(() => app.script('return !!window.__kelvaraResults && !!document.querySelector("[data-plot]")'), 60000, 'the results page again');
    for (const [width, height] of SIZES) {
      await resize(width, height);
      await drawn();
      // Any view fetch the page would make after its reload has been answered by now.
      await app.invoke('loaded_results_metadata');
      await drawn();
      assert.deepEqual(await state('[s.loadedResults.top.length, s.loadedResults.side.length, s.loadedResults.front.length, s.loadedResults.signal.length]'), [0, 0, 0, 0]);
      assert.deepEqual(await state('s.plotSheets.sheets.map((l) => l.name)'), ['CB']);
      // No cell is drawn: the plots' canvases hold only axes on the page's background.
      const ends = (await axisEnds()).value;
      assert.deepEqual(ends.find((p) => p.plot === 'Side (B)').y, [], 'the B-scan has no sample rows');
      await screenshot(`steps-reloaded-page-${width}x${height}.png`);
    }
  });
});
