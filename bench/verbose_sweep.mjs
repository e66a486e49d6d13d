// A parametric sweep of 50 runs, 16 at a time, whose engines each write 60 error lines of
// 2,000 characters before they fail, against the same sweep of engines that fail without a
// word; the console window is open throughout, as a user watching the log would have it.
// Prints each sweep's wall time, their ratio (target: at most 1.2), and the time a trivial page
// call took during each sweep (the main page asks for the loaded metadata every 100 ms;
// target: 95th percentile at most 100 ms), with the machine's load average beside them.
// Run after a build, under Xvfb:
//   xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" node bench/verbose_sweep.mjs [rounds]
import os from 'node:os';
import path from 'node:path';
import { makeProgramFolder, startProgram, waitFor } from '../tests/e2e/harness.mjs';

const rounds = Number(process.argv[2] ?? 1);
const RUNS = 50;
const quantile = (values, q) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor(q * s.length))] : NaN;
};

async function sweep(verbose) {
  const folder = makeProgramFolder({ engine: 'stand-in' });
  const env = { KELVARA_ENGINE_FAIL_BEFORE_RESULTS: '3' };
  if (verbose) Object.assign(env, { KELVARA_ENGINE_ERROR_LINES: '60', KELVARA_ENGINE_ERROR_LINE_BYTES: '2000' });
  const app = await startProgram(folder, { env });
  try {
    await app.driver.manage().setTimeouts({ script: 900000 });
    await waitFor(() => app.script('return !!window.__kelvaraPreprocessor'), 30000, 'the preprocessor');
    const main = await app.driver.getWindowHandle();
    await app.script('document.querySelector(\'[aria-label="view simulation log"]\').click()');
    const consoleWindow = await waitFor(
      async () => (await app.driver.getAllWindowHandles()).find((h) => h !== main), 60000, 'the console');
    await app.driver.switchTo().window(main);
    const file = path.join(folder.documents, 'sweep.kvproj');
    const saved = await app.call(`
      const k = window.__kelvaraPreprocessor;
      const p = k.projectStore.active;
      p.data.preprocessor.parametric = { enabled: true, processes: 16 };
      const f = p.data.tree.findChildByPattern('Transmitter:Spectrum:Frequency');
      f.value = 1; f.end = ${RUNS}; f.increment = 1;
      return k.projectStore.saveAs(args[0]);`, file);
    if (!saved.ok) throw new Error(saved.error);
    const began = Date.now();
    await app.script(`
      const h = window.__kelvara.host;
      window.__calls = [];
      window.__sampler = setInterval(async () => {
        const t = performance.now();
        await h.invoke('loaded_results_metadata', {});
        window.__calls.push(performance.now() - t);
      }, 100);
      window.__kelvaraPreprocessor.parametricRunner.run('sweep');`);
    await waitFor(() => app.script(`const r = window.__kelvaraPreprocessor.parametricRunner;
      return r._runners.length === ${RUNS} && r._runners.every((x) => x.status === 'Stopped');`),
      900000, 'the sweep to end');
    const seconds = (Date.now() - began) / 1000;
    const calls = await app.script('clearInterval(window.__sampler); return window.__calls;');
    await app.driver.switchTo().window(consoleWindow);
    const rows = await waitFor(() => app.script(
      'const n = document.querySelectorAll("[data-testid=console-message]").length; return n > 0 && n;'), 30000, 'rows');
    return { seconds, calls, rows, load: os.loadavg()[0] };
  } finally {
    await app.stop();
  }
}

for (let round = 1; round <= rounds; round++) {
  const quiet = await sweep(false);
  const verbose = await sweep(true);
  for (const [name, r] of [['without output', quiet], ['verbose', verbose]])
    console.log(`round ${round}, ${name}: ${r.seconds.toFixed(1)} s, page call median ${quantile(r.calls, 0.5).toFixed(1)} ms, ` +
      `95th percentile ${quantile(r.calls, 0.95).toFixed(1)} ms (${r.calls.length} calls), ${r.rows} console rows, ` +
      `load average ${r.load.toFixed(1)} on ${os.cpus().length} cores`);
  console.log(`round ${round}: verbose / without output = ${(verbose.seconds / quiet.seconds).toFixed(2)}`);
}
