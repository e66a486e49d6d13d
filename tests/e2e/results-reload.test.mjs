// The results page loaded again after its web process ended: it shows its own tab underlined and
// the plot layouts the user built with the real mouse and keys, their names, their plots and the
// one picked, at the default and the minimum window size. The driver's session ends with the web
// process, so the page after the reload is judged by what the screen shows, against what it
// showed before. A program started afresh begins without them.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import path from 'node:path';
import { isDeepStrictEqual } from 'node:util';
import { after, describe, it } from 'node:test';
import { deadline, makeProgramFolder, sleep, startProgram, useWindowManager, waitFor, webProcesses, xdotool } from './harness.mjs';
import { grabScreen, saveScreen, windowRect } from './support/screen.mjs';

const folder = makeProgramFolder();
useWindowManager();
after(() => {
  rmSync(folder.base, { recursive: true, force: true });
});
const shots = process.env.KELVARA_SCREENSHOTS ?? path.join(folder.base, 'shots');

const sheets = (app) => app.script(`const s = window.__kelvaraResults.plotSheets;
  return { current: s.currentSheetIndex, sheets: s.sheets.map((l) => ({ name: l.name, plots: [...l.plots] })) };`);
const frames = (app) => app.call('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');

/** The share of the pixels in `rect` (screen coordinates) that two screens show differently. */
function difference(a, b, rect) {
  let differ = 0;
  for (let y = rect.y; y < rect.y + rect.height; y++) {
    for (let x = rect.x; x < rect.x + rect.width; x++) {
      const i = 3 * (y * a.width + x);
      const d = Math.max(Math.abs(a.rgb[i] - b.rgb[i]), Math.abs(a.rgb[i + 1] - b.rgb[i + 1]), Math.abs(a.rgb[i + 2] - b.rgb[i + 2]));
      if (d > 24) differ++;
    }
  }
  return differ / (rect.width * rect.height);
}

// Below this share of changed pixels two looks of a part of the page are the same: the page
// drawn again from the same state gives the same pixels, and a layout's name alone changes more.
const SAME = 0.0005;

describe('the results page loaded again after its web process ended', () => {
  it('shows its tab underlined and the layouts with their plots, and a new start shows none', async () => {
    let app = await startProgram(folder);
    try {
      const id = xdotool('search', '--sync', '--onlyvisible', '--pid', app.pids[0], '--name', '^Kelvara$').split('\n')[0];
      const place = () => windowRect(id);
      xdotool('windowactivate', '--sync', id);
      // Aside from the window, so that nothing on the page shows a hover.
      const pointerAway = () => {
        const w = place();
        xdotool('mousemove', w.x + w.width + 20, w.y + w.height + 20);
      };
      /** Clicks the centre of what `css` (and, if given, its text) finds, with the real mouse. */
      async function clickOn(css, text = null) {
        const r = await waitFor(() => app.script(`const e = [...document.querySelectorAll(arguments[0])]
            .find((e) => arguments[1] === null || e.textContent.replace(/\\s+/g, ' ').trim() === arguments[1]);
          const r = e?.getBoundingClientRect();
          if (!e || getComputedStyle(e).visibility !== 'visible' || !r.width) return null;
          return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };`, css, text), `${css} ${text ?? ''}`);
        // A menu fades in as it opens.
        await sleep(300);
        const w = place();
        xdotool('mousemove', w.x + r.x - 1, w.y + r.y);
        await sleep(100);
        xdotool('mousemove', w.x + r.x, w.y + r.y);
        await sleep(150);
        xdotool('click', 1);
        await sleep(300);
      }
      async function menu(entry) {
        await clickOn('[aria-label="add layout or plot"]');
        await clickOn('[data-layout-menu] button', entry);
      }
      /** The page's parts in screen coordinates: the tab row, the layout bar and the plot area. */
      async function parts() {
        const w = place();
        const rects = await app.script(`const at = (e) => { const r = e.getBoundingClientRect();
            return { x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height) }; };
          const plots = at(document.querySelector('[data-plot-area]'));
          const add = at(document.querySelector('[aria-label="add layout or plot"]'));
          // The layout bar: the row of the add button, as wide as the plot area.
          const bar = { x: plots.x, y: add.y - 4, width: plots.width, height: add.height + 8 };
          return { tabs: at(document.querySelector('nav')), bar, plots };`);
        for (const r of Object.values(rects)) Object.assign(r, { x: r.x + w.x, y: r.y + w.y });
        return rects;
      }
      /** The screen once two looks a second apart agree: fades and first drawings have ended. */
      async function still(rects) {
        let last = grabScreen();
        for (const end = Date.now() + deadline(); Date.now() < end; ) {
          await sleep(1000);
          const now = grabScreen();
          if (Object.values(rects).every((r) => difference(last, now, r) === 0)) return now;
          last = now;
        }
        return last;
      }
      const looks = (a, b, rects) => Object.fromEntries(Object.entries(rects).map(([k, r]) => [k, difference(a, b, r)]));

      // The Results tab, with the real mouse; a fresh start holds no layout.
      await clickOn('nav a', 'Results');
      await waitFor(async () => (await app.script('return location.pathname')).endsWith('/results'), 'the results page');
      assert.deepEqual(await sheets(app), { current: null, sheets: [] });
      pointerAway();
      const at1200 = await parts();
      const empty = await still(at1200);

      // Two layouts, the first renamed and given one more plot, then picked again.
      await menu('Add CB layout');
      await menu('Add A Plot (Signal) to current layout');
      await clickOn('[data-tab] input[aria-label="layout name"]');
      xdotool('key', 'ctrl+a');
      xdotool('type', '--delay', '40', 'Weld root');
      await menu('Add CABD layout');
      await clickOn('[data-tab] [aria-label="activate"]');
      const built = {
        current: 0,
        sheets: [
          { name: 'Weld root', plots: ['TopPlot', 'SidePlot', 'SignalPlot'] },
          { name: 'CABD', plots: ['TopPlot', 'SignalPlot', 'SidePlot', 'EndPlot'] }
        ]
      };
      await waitFor(async () => isDeepStrictEqual(await sheets(app), built), 'the layouts built').catch(async (error) => {
        throw new Error(`${error.message}: ${JSON.stringify(await sheets(app))}`);
      });
      await app.script('document.activeElement?.blur()');
      await frames(app);

      // What the page shows at the minimum size, then at the default one, before the crash.
      await app.driver.manage().window().setRect({ width: 960, height: 640 });
      await waitFor(async () => (await app.script('return innerWidth')) === 960, 'the minimum size');
      pointerAway();
      const at960 = await parts();
      const before960 = await still(at960);
      await app.driver.manage().window().setRect({ width: 1200, height: 800 });
      await waitFor(async () => (await app.script('return innerWidth')) === 1200, 'the default size');
      pointerAway();
      assert.deepEqual(await parts(), at1200, 'the page laid out as before');
      const before1200 = await still(at1200);
      saveScreen(before1200, shots, 'results-reload-before.png');
      // The comparison sees the layouts: without them the bar and the plot area look otherwise.
      const built1200 = looks(empty, before1200, at1200);
      assert.ok(built1200.bar > 0.005 && built1200.plots > 0.005, JSON.stringify(built1200));

      const [web, ...others] = webProcesses(app.pids);
      assert.ok(web, 'a web process under the program');
      assert.deepEqual(others, [], 'one web process for the one window');
      process.kill(web, 'SIGKILL');
      await waitFor(() => app.askedDialogs().some((d) => d.op === 'message'), 'the crash told');
      await waitFor(() => webProcesses(app.pids).length === 1 && webProcesses(app.pids)[0] !== web, 'a new web process');
      assert.ok(app.running(), 'the program goes on');

      // The box that tells of the crash is closed as a user does; then the page looks as before.
      let after1200;
      let seen;
      await waitFor(async () => {
        xdotool('key', 'Escape');
        pointerAway();
        after1200 = await still(at1200);
        seen = looks(before1200, after1200, at1200);
        return Object.values(seen).every((d) => d < SAME);
      }, 90000, 'the reloaded page as it was').catch((error) => {
        saveScreen(after1200, shots, 'results-reload-after-1200-failed.png');
        throw new Error(`${error.message}: changed shares ${JSON.stringify(seen)}`);
      });
      saveScreen(after1200, shots, 'results-reload-after-1200.png');

      xdotool('windowsize', id, 960, 640);
      let after960;
      await waitFor(async () => {
        pointerAway();
        after960 = await still(at960);
        seen = looks(before960, after960, at960);
        return Object.values(seen).every((d) => d < SAME);
      }, 'the reloaded page at the minimum size as it was').catch((error) => {
        saveScreen(after960, shots, 'results-reload-after-960-failed.png');
        throw new Error(`${error.message}: changed shares ${JSON.stringify(seen)}`);
      });
      saveScreen(after960, shots, 'results-reload-after-960.png');
    } finally {
      await app.stop();
    }

    // The layouts belong to the window's session: a new start of the program has none.
    app = await startProgram(folder);
    try {
      assert.equal(await app.script("return sessionStorage.getItem('plotLayouts')"), null);
      await app.script("[...document.querySelectorAll('nav a')].find((a) => a.textContent.trim() === 'Results').click()");
      await waitFor(async () => (await app.script('return location.pathname')).endsWith('/results'), 'the results page');
      assert.deepEqual(await sheets(app), { current: null, sheets: [] });
      assert.equal(await app.script('return document.querySelectorAll("[data-tab]").length'), 0);
    } finally {
      await app.stop();
    }
  });
});
