// The program's CPU time while nothing changes: the program and its web processes over
// [seconds] (default 30) on the preprocessor page, then on the results page with the CABD layout
// drawn, each with a fresh project and then with a saved project of [runs] runs (default 1,000)
// that has an unsaved change, as a share of one core, beside the machine's load.
//   xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" node bench/idle_cpu.mjs [seconds] [runs]
import { readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { descendants, makeProgramFolder, sleep, startProgram, waitFor } from '../tests/e2e/harness.mjs';

const seconds = Number(process.argv[2] ?? 30);
const runs = Number(process.argv[3] ?? 1000);
const TICKS = 100; // clock ticks a second, as the kernel counts process times
const loadAverage = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

/** User and system time of these processes, in seconds. */
function cpu(pids) {
  let ticks = 0;
  for (const pid of pids) {
    try {
      const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // gone meanwhile
    }
  }
  return ticks / TICKS;
}

async function idle(app, what) {
  // Whatever the page still does after it has drawn (a scene's first frames, a chart's last
  // paint) ends before the count starts.
  await sleep(5000);
  const pids = [...app.pids, ...descendants(app.pids)];
  const before = cpu(pids);
  const t0 = Date.now();
  await sleep(seconds * 1000);
  const used = cpu(pids) - before;
  const share = (100 * used) / ((Date.now() - t0) / 1000);
  console.log(`${what}: ${used.toFixed(2)} s of CPU in ${seconds} s, ${share.toFixed(2)} % of a core (load average ${loadAverage()})`);
}

const folder = makeProgramFolder();
let app;
try {
  app = await startProgram(folder);
  await app.driver.manage().setTimeouts({ script: 600000 });
  // The scene's first frame, which under load may take seconds of shader compiling, is drawn
  // before the page counts as still.
  await waitFor(() => app.script('return !navigator.webdriver || window.__kelvaraScene?.frames > 0'), 120000, 'the scene');
  await idle(app, 'preprocessor page');
  const page = async (name) => (await app.script(`return document.querySelector('nav a[href="/${name}"]')`)).click();
  await page('results');
  await waitFor(() => app.script('return !!window.__kelvaraResults'), 30000, 'the results page');
  await app.script(`const s = window.__kelvaraResults;
    s.plotSheets.sheets.push({ name: 'CABD', plots: ['TopPlot', 'SignalPlot', 'SidePlot', 'EndPlot'] });
    s.plotSheets.currentSheetIndex = s.plotSheets.sheets.length - 1;`);
  await waitFor(
    () => app.script('const c = [...document.querySelectorAll("[data-plot] .chart")]; return c.length === 4 && c.every((e) => e.dataset.drawn)'),
    60000,
    'the plots'
  );
  await idle(app, 'results page, CABD layout');
  // A long project, saved, then changed in a setting: the unsaved changes are kept against a
  // crash while they last.
  const big = await app.call(`
    const store = window.__kelvaraResults.projectStore;
    for (let i = 0; i < args[0]; i++)
      store.active.data.postprocessor.push({ group: 'sweep ' + (i % 10), name: 'run ' + i, dir: 'simulations\\\\idle\\\\sweep ' + (i % 10) + '\\\\run ' + i });
    await store.saveAs(args[1]);
    store.active.data.preprocessor.accuracy = '3';
    return store.isModified();`, runs, path.join(folder.documents, 'idle.kvproj'));
  if (!big.ok || big.value !== true) throw new Error(`the project of ${runs} runs: ${JSON.stringify(big)}`);
  await idle(app, `results page, CABD layout, ${runs} runs unsaved`);
  await page('preprocessor');
  await waitFor(() => app.script('return document.location.pathname.endsWith("/preprocessor")'), 30000, 'the preprocessor page');
  await idle(app, `preprocessor page, ${runs} runs unsaved`);
} finally {
  await app?.stop();
  rmSync(folder.base, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}
