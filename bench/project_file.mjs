// Opening and saving a project with many runs in the real program, each until the next frame
// has been painted: a project of [runs] runs (default 1,000) opened [rounds] times from the
// File menu's path (the store's load) and saved as many times, against the web view parsing and
// writing out the same text. Prints the medians and the machine's load.
//   xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" node bench/project_file.mjs [runs] [rounds]
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { makeProgramFolder, startProgram, waitFor } from '../tests/e2e/harness.mjs';

const runs = Number(process.argv[2] ?? 1000);
const rounds = Number(process.argv[3] ?? 7);
const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const loadAverage = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

const folder = makeProgramFolder();
let app;
try {
  app = await startProgram(folder);
  await app.driver.manage().setTimeouts({ script: 600000 });
  await waitFor(() => app.script('return !!window.__kelvaraPreprocessor'), 30000, 'the preprocessor page');
  // The tree of a fresh project, as the store writes it, with the runs a batch would append.
  const saved = await app.call(`
    const store = window.__kelvaraPreprocessor.projectStore;
    const postprocessor = [];
    for (let i = 0; i < args[0]; i++)
      postprocessor.push({ group: 'sweep ' + (i % 10), name: 'run ' + i, dir: 'simulations\\\\bench\\\\sweep ' + (i % 10) + '\\\\run ' + i });
    store.active.data.postprocessor.push(...postprocessor);
    return null;`, runs);
  if (!saved.ok) throw new Error(saved.error);
  const file = path.join(folder.documents, 'bench.kvproj');
  const savedAs = await app.call('await window.__kelvaraPreprocessor.projectStore.saveAs(args[0]);', file);
  if (!savedAs.ok) throw new Error(savedAs.error);
  const text = readFileSync(file, 'utf8');
  writeFileSync(file, text);

  const open = [];
  const save = [];
  const reference = [];
  for (let i = 0; i < rounds; i++) {
    const round = await app.call(`
      const store = window.__kelvaraPreprocessor.projectStore;
      const painted = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      await painted();
      let t0 = performance.now();
      await store.load(args[0]);
      await painted();
      const open = performance.now() - t0;
      await painted();
      t0 = performance.now();
      await store.save();
      await painted();
      const save = performance.now() - t0;
      // The web view's own work on the same text: parsing it and writing it out again.
      await painted();
      t0 = performance.now();
      const parsed = JSON.parse(args[1]);
      JSON.stringify(parsed, null, 4);
      await painted();
      return { open, save, reference: performance.now() - t0 };`, file, text);
    if (!round.ok) throw new Error(round.error);
    open.push(round.value.open);
    save.push(round.value.save);
    reference.push(round.value.reference);
    console.log(`  round ${i + 1}: ${JSON.stringify(round.value)}`);
  }
  console.log(`project of ${runs} runs (${text.length} bytes), median of ${rounds}, load average ${loadAverage()}:`);
  console.log(`  opened until painted ${median(open).toFixed(0)} ms; saved until painted ${median(save).toFixed(0)} ms; parse and write out in the page with two frames ${median(reference).toFixed(0)} ms`);
} finally {
  await app?.stop();
  rmSync(folder.base, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}
