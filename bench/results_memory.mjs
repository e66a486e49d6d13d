// Memory of the results page in the real program, on a run of 101 by 101 positions with 2,000
// samples each (1 mm steps), downsample 1: the web process's resident memory after the load of
// the CABD layout and after each of a row of C-scan clicks (real clicks on cells, each waited for
// until the A-, B- and D-plots have drawn), with the number of elements each chart holds.
// Run after a build, under Xvfb:
//   xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" node bench/results_memory.mjs [clicks]
import { readFileSync, rmSync } from 'node:fs';
import { By, makeProgramFolder, startProgram, waitFor, webProcesses } from '../tests/e2e/harness.mjs';
import { makeLargeRunProject, openLargeRunLayout } from './large_run.mjs';

const clicks = Number(process.argv[2] ?? 20);
const folder = makeProgramFolder({ engine: 'stand-in' });
const projectFile = makeLargeRunProject(folder);

const rssMB = (pid) => {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmRSS:'));
  return Number(line.split(/\s+/)[1]) / 1024;
};

// Each chart's count of drawn elements, and the page's waiting for the plots after the replies.
const INSTRUMENT = `
  const host = window.__kelvara.host;
  if (!host.__counted) {
    const invoke = host.invoke.bind(host);
    window.__pending = 0;
    host.invoke = (command, args) => { window.__pending++; return invoke(command, args).finally(() => window.__pending--); };
    host.__counted = true;
  }
  window.__drawnAfterReplies = (plots) => new Promise((resolve, reject) => {
    const start = performance.now();
    const check = () => {
      const charts = plots.map((p) => document.querySelector('[data-plot="' + p + '"] .chart'));
      if (window.__pending === 0 && charts.every((c) => c && c.dataset.drawn)) resolve(performance.now() - start);
      else if (performance.now() - start > 180000) reject(new Error('plots not drawn'));
      else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  });
  window.__elements = async () => {
    const { echarts } = await window.__kelvaraResults.chartLibrary();
    const out = {};
    for (const el of document.querySelectorAll('[data-plot]')) {
      const chart = echarts.getInstanceByDom(el.querySelector('.chart'));
      if (chart) out[el.dataset.plot] = chart.getZr().storage.getDisplayList(true).length;
    }
    return out;
  };`;

let app;
try {
  app = await startProgram(folder);
  const web = () => webProcesses(app.pids);
  await openLargeRunLayout(app, projectFile, INSTRUMENT);
  const report = (what, ms) => {
    const pids = web();
    console.log(`${what}: web process RSS ${pids.map((p) => rssMB(p).toFixed(0)).join(' + ')} MB${ms === undefined ? '' : `, drawn in ${ms.toFixed(0)} ms`}`);
  };
  report('page with the empty CABD layout');

  await app.script('document.querySelector("[aria-label=\\"configure simulation\\"]").click()');
  // Generous waits: each ends as soon as what it waits for is there, and a loaded machine is slow.
  await app.dialogReady('#load-results-modal', 60000);
  const loaded = await app.call(`
    document.querySelector('tr[data-run="big"] [aria-label="load"]').click();
    await new Promise((r) => setTimeout(r, 0));
    return await window.__drawnAfterReplies(['Top (C)', 'Signal (A)', 'Side (B)', 'End (D)']);`);
  if (!loaded.ok) throw new Error(loaded.error);
  report('loaded', loaded.value);
  console.log('  elements', JSON.stringify((await app.call('return await window.__elements();')).value));

  const canvas = await app.driver.findElement(By.css('[data-plot="Top (C)"] .chart canvas'));
  for (let i = 1; i <= clicks; i++) {
    // A cell of the C-scan, spread over the grid, as a real click with the mouse.
    const x = ((i * 37) % 91) - 45;
    const y = ((i * 53) % 91) - 45;
    const at = await app.call(`
      const { echarts } = await window.__kelvaraResults.chartLibrary();
      const el = document.querySelector('[data-plot="Top (C)"] .chart');
      const chart = echarts.getInstanceByDom(el);
      const [px, py] = chart.convertToPixel({ gridIndex: 0 }, [String(args[0]), String(args[1])]);
      const canvas = el.querySelector('canvas');
      return [Math.round(px - canvas.clientWidth / 2), Math.round(py - canvas.clientHeight / 2)];`, x, y);
    if (!at.ok) throw new Error(at.error);
    await app.driver.actions().move({ origin: canvas, x: at.value[0], y: at.value[1] }).click().perform();
    await waitFor(() => app.script('return window.__kelvaraResults.plotCursor.x === arguments[0] && window.__kelvaraResults.plotCursor.y === arguments[1]', String(x), String(y)), 60000, `the cursor at ${x}, ${y}`);
    const drawn = await app.call(`
      await new Promise((r) => setTimeout(r, 0));
      return await window.__drawnAfterReplies(['Signal (A)', 'Side (B)', 'End (D)']);`);
    if (!drawn.ok) throw new Error(drawn.error);
    report(`click ${i} (${x}, ${y})`, drawn.value);
    console.log('  elements', JSON.stringify((await app.call('return await window.__elements();')).value));
  }
} finally {
  await app?.stop();
  rmSync(folder.base, { recursive: true, force: true });
}
