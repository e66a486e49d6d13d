// Small desktop habits in the real program, with the real pointer and keys through xdotool and a
// window manager running: the caret in a dialog's text field, Escape and Tab on a menu, a double
// click on the title strip, where the console window opens; and on the results page the sample
// labels of a run deeper than 100 mm, whole inside their charts.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, afterEach, before, describe, it } from 'node:test';
import { mainWindowId, makeProgramFolder, sleep, startProgram, useWindowManager, waitFor, xdotool } from './harness.mjs';
import { waitForLoad } from './support/load.mjs';
import { writeGeneratedRun, writeProjectFile } from './support/runs.mjs';

useWindowManager();

const WAIT = 20000;
const folder = makeProgramFolder({ engine: 'stand-in' });
const shots = process.env.KELVARA_SCREENSHOTS ?? path.join(folder.base, 'shots');
mkdirSync(shots, { recursive: true });

// A project with one generated run 128 mm deep: the report's shear wave speed is read as it
// stands (3200), so samples 0.00004 apart up to 0.08, halved, run from 0 to 128 on the sample
// axis in millimetres.
const projectDir = path.join(folder.base, 'projects', 'deep');
const runDir = path.join(projectDir, 'simulations', 'deep', 'deep');
writeGeneratedRun(runDir, { nx: 41, samples: 2000 });
{
  const report = path.join(runDir, 'utPelmin.txt');
  const text = readFileSync(report, 'utf8').replace(
    'The time start, end, and increment: 10.0 30.0 0.01',
    'The time start, end, and increment: 0.0 0.08 0.00004'
  );
  writeFileSync(report, text);
}
const projectFile = writeProjectFile(projectDir, 'deep', [{ group: '', name: 'deep', dir: 'simulations\\deep\\deep' }]);

let app;
const script = (body, ...args) => app.script(body, ...args);
const present = (css) => script('return !!document.querySelector(arguments[0])', css);

function windowId(name) {
  return xdotool('search', '--onlyvisible', '--pid', app.pids[0], '--name', name).split('\n')[0];
}

function geometry(id) {
  const shell = Object.fromEntries(
    xdotool('getwindowgeometry', '--shell', id)
      .split('\n')
      .map((l) => l.split('='))
  );
  return {
    x: Number(shell.X),
    y: Number(shell.Y),
    width: Number(shell.WIDTH),
    height: Number(shell.HEIGHT)
  };
}

/** Moves the real pointer to a page point of the main window and clicks it. */
async function clickPage(point, { repeat = 1 } = {}) {
  const origin = geometry(mainWindowId(app));
  xdotool('mousemove', '--sync', origin.x + point.x, origin.y + point.y);
  await sleep(80);
  if (repeat > 1) xdotool('click', '--repeat', repeat, '--delay', 60, 1);
  else xdotool('click', 1);
}

function pointOf(css) {
  return script(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
    css
  );
}

function buttonPoint(text) {
  return script(
    `const b = [...document.querySelectorAll('button, a')].find((e) => e.textContent.trim() === arguments[0]);
     const r = b.getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
    text
  );
}

function key(name) {
  xdotool('key', '--clearmodifiers', name);
}

function type(text) {
  xdotool('type', '--delay', 30, text);
}

const fileMenuOpen = () => present('#fileMenuDropdown ul');
const focused = () => script('const e = document.activeElement; return e ? (e.getAttribute("aria-label") ?? e.textContent.trim()) : null');
const maximized = async () => {
  const answer = await app.invoke('plugin:window|is_maximized');
  assert.equal(answer.ok, true, answer.error);
  return answer.value;
};

async function shot(name) {
  const file = path.join(shots, name);
  writeFileSync(file, Buffer.from(await app.driver.takeScreenshot(), 'base64'));
  return file;
}

before(async () => {
  app = await startProgram(folder);
  await waitFor(() => present('[data-testid=parameter-tree]'), WAIT, 'the tree');
  // The window manager gives the window the focus once the pointer is over it.
  await clickPage({ x: 600, y: 400 });
});
after(async () => {
  await app?.stop();
  rmSync(folder.base, {
    recursive: true,
    force: true,
    maxRetries: 10,
    retryDelay: 200
  });
});
afterEach(async () => {
  await script('for (const d of document.querySelectorAll("dialog[open]")) d.close();');
});

describe('desktop habits', () => {
  it("puts the caret in the start dialog's Name field, so that what is typed at once is kept", async () => {
    const opened = await app.call('await window.__kelvaraPreprocessor.projectStore.load(args[0]);', projectFile);
    assert.equal(opened.ok, true, opened.error);
    await clickPage(await pointOf('[aria-label="start simulation"]'));
    await app.dialogReady('#startSimulationModal', WAIT);
    type('weld7');
    await waitFor(
      async () => (await script('return document.querySelector("#startSimulationModal input").value')) === 'weld7',
      WAIT,
      'the name typed'
    );
    assert.equal(await focused(), 'Name');
    await shot('habits-start-dialog.png');
    key('Escape');
    await waitFor(async () => !(await present('dialog[open]')), WAIT, 'the dialog to close');
  });

  it('closes the File menu on Escape, with the focus back on its button, and when Tab leaves it', async () => {
    await clickPage(await buttonPoint('File'));
    await waitFor(fileMenuOpen, WAIT, 'the File menu');
    await shot('habits-file-menu.png');
    key('Escape');
    await waitFor(async () => !(await fileMenuOpen()), WAIT, 'the File menu to close on Escape');
    assert.equal(await focused(), 'File');

    await clickPage(await buttonPoint('File'));
    await waitFor(fileMenuOpen, WAIT, 'the File menu again');
    // Past the menu's entries and on to the next control of the title bar.
    for (let i = 0; i < 12 && (await fileMenuOpen()); i++) {
      key('Tab');
      await sleep(60);
    }
    assert.equal(await fileMenuOpen(), false, 'the menu closed once the focus left it');
    assert.equal(await script('return document.getElementById("fileMenuDropdown").contains(document.activeElement)'), false);
  });

  it('maximises the window on a double click of the title strip, and restores it on the next', async () => {
    assert.equal(await maximized(), false);
    const before = geometry(mainWindowId(app));
    // A point of the strip between the menus and the centre text.
    const strip = await script(`const r = document.querySelector('[data-testid=drag-strip]').getBoundingClientRect();
      return { x: Math.round(r.left + r.width * 0.3), y: Math.round(r.top + r.height / 2) };`);
    assert.equal(
      await script('return document.elementFromPoint(arguments[0], arguments[1])?.dataset.testid', strip.x, strip.y),
      'drag-strip'
    );
    await clickPage(strip, { repeat: 2 });
    await waitFor(maximized, WAIT, 'the window maximised');
    const [screenWidth] = xdotool('getdisplaygeometry').split(' ').map(Number);
    await waitFor(() => geometry(mainWindowId(app)).width === screenWidth, WAIT, 'the window as wide as the screen');
    await sleep(300);
    await clickPage(strip, { repeat: 2 });
    await waitFor(async () => !(await maximized()), WAIT, 'the window restored');
    await waitFor(() => geometry(mainWindowId(app)).width === before.width, WAIT, 'the window at its old width');
    // One press and a move drags the window rather than maximising it.
    assert.equal(await maximized(), false);
  });

  it('opens the console window centred over the main window', async () => {
    await clickPage(await pointOf('[aria-label="view simulation log"]'));
    let consoleId;
    await waitFor(
      () => {
        try {
          consoleId = windowId('^Console$');
          return !!consoleId;
        } catch {
          return false;
        }
      },
      WAIT,
      'the console window'
    );
    await sleep(500);
    const main = geometry(mainWindowId(app));
    const shown = geometry(consoleId);
    const centre = (g) => [g.x + g.width / 2, g.y + g.height / 2];
    const [mx, my] = centre(main);
    const [cx, cy] = centre(shown);
    assert.ok(Math.abs(mx - cx) <= 2 && Math.abs(my - cy) <= 2, `console at ${JSON.stringify(shown)} over main at ${JSON.stringify(main)}`);
    // Closed by its own Close button, as a user closes it.
    const mainHandle = await app.driver.getWindowHandle();
    const consoleHandle = await waitFor(
      async () => (await app.driver.getAllWindowHandles()).find((h) => h !== mainHandle),
      WAIT,
      'the console page'
    );
    await app.driver.switchTo().window(consoleHandle);
    await waitFor(() => present('[aria-label="Close"]'), WAIT, "the console's Close button");
    // Clicked after the script has answered: the window it runs in goes away with the click.
    await app.script('setTimeout(() => document.querySelector(\'[aria-label="Close"]\').click(), 100)');
    await app.driver.switchTo().window(mainHandle);
    await waitFor(async () => (await app.driver.getAllWindowHandles()).length === 1, WAIT, 'the console closed');
  });
});

describe('sample labels deeper than 100 mm', () => {
  const results = (expr) => script(`const s = window.__kelvaraResults; return ${expr};`);

  /** The text boxes of the side plot's vertical axis labels, and whether each lies inside its chart. */
  function sampleLabelBoxes(plot) {
    return app.call(
      `const { echarts } = await window.__kelvaraResults.chartLibrary();
       const chart = echarts.getInstanceByDom(document.querySelector('[data-plot="' + args[0] + '"] .chart'));
       const [width, height] = [chart.getWidth(), chart.getHeight()];
       const left = chart.getOption().grid[0].left;
       return chart.getZr().storage.getDisplayList(true).filter((e) => e.type === 'tspan').map((e) => {
         const r = e.getBoundingRect().clone();
         r.applyTransform(e.getComputedTransform());
         return { text: e.style.text, x: r.x, right: r.x + r.width, y: r.y, inside: r.x >= -0.5 && r.x + r.width <= width + 0.5 && r.y >= -0.5 && r.y + r.height <= height + 0.5, left };
       }).filter((l) => l.right <= left + 0.5);`,
      plot
    );
  }

  before(async () => {
    await clickPage(await buttonPoint('Results'));
    await waitFor(
      () => script('return !!window.__kelvaraResults && !!document.querySelector("[data-page-label]")'),
      WAIT,
      'the results page'
    );
    await app.call('await window.__kelvaraResults.projectStore.load(args[0]);', projectFile);
    await clickPage(await pointOf('[aria-label="add layout or plot"]'));
    await clickPage(await buttonPoint('Add CABD layout'));
    await clickPage(await pointOf('[aria-label="Simulations"]'));
    await app.dialogReady('#load-results-modal', WAIT);
    await clickPage(await pointOf('tr[data-run="deep"] [aria-label="load"]'));
    await waitForLoad(app, 'deep');
    await waitFor(() => results('s.loadedResults.side.length > 0'), WAIT, 'the side view');
    // The side plot's sample axis in millimetres.
    await clickPage(
      await script(`const b = [...document.querySelectorAll('[data-plot="Side (B)"] button')].find((e) => e.textContent.trim() === 'μs');
      const r = b.getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`)
    );
  });

  for (const [width, height] of [
    [1200, 800],
    [960, 640]
  ]) {
    it(`shows the widest depth label whole inside the B-scan at ${width} × ${height}`, async () => {
      await app.driver.manage().window().setRect({ width, height });
      await waitFor(() => script('return window.innerWidth === arguments[0]', width), WAIT, `the window ${width} wide`);
      let boxes;
      try {
        await waitFor(async () => {
          boxes = await sampleLabelBoxes('Side (B)');
          return boxes.ok && boxes.value.some((l) => /^1\d\d\.\d+$/.test(l.text));
        }, WAIT, 'depth labels past 100 mm');
      } catch (error) {
        const units = await script('return [...document.querySelectorAll(\'[data-plot="Side (B)"] button\')].map((b) => b.textContent.trim())');
        throw new Error(`${error.message}: ${JSON.stringify(boxes)} buttons ${JSON.stringify(units)}`);
      }
      await sleep(500);
      boxes = await sampleLabelBoxes('Side (B)');
      const labels = boxes.value;
      const widest = labels.reduce((a, b) => (b.right - b.x > a.right - a.x ? b : a));
      assert.match(widest.text, /^1\d\d\.\d+$/);
      assert.deepEqual(
        labels.filter((l) => !l.inside),
        [],
        `labels cut at ${width} × ${height}`
      );
      assert.ok(widest.x >= 0, `"${widest.text}" starts at ${widest.x}`);
      await shot(`habits-bscan-deep-${width}.png`);
    });
  }
});
