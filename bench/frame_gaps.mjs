// The window during a long export and import: the longest gap between the page's frames and the
// slowest answer of the page to the driver while a project with one run of incompressible data
// is packed into an archive and unpacked again, both sent through the page's bridge as the
// actions send them. KELVARA_BUILD_DIR picks the build to measure, so that two builds can be
// set side by side. The export starts once the page has settled: in the first seconds after
// its first answer the page still builds its views (on a software renderer the 3D view's first
// draw alone holds its thread for seconds), and those gaps are the start's, reported apart.
//   xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" node bench/frame_gaps.mjs [megabytes]
import { makeProgramFolder, startProgram } from '../tests/e2e/harness.mjs';
import { randomFillSync } from 'node:crypto';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';

const megabytes = Number(process.argv[2] ?? 256);
const folder = makeProgramFolder();
const dir = path.join(folder.base, 'project');
const run = path.join(dir, 'simulations', 'Large', 'run1');
mkdirSync(run, { recursive: true });
writeFileSync(path.join(run, 'utPelmin.txt'), 'report\n');
const data = Buffer.alloc(megabytes << 20);
for (let at = 0; at < data.length; at += 1 << 24) randomFillSync(data, at, Math.min(1 << 24, data.length - at));
writeFileSync(path.join(run, 'utPelmin-A.dat'), data);
const project = path.join(dir, 'Large.kvproj');
writeFileSync(project, JSON.stringify({ name: 'Large', data: { tree: {}, postprocessor: [{ group: '', name: 'run1', dir: 'simulations\\Large\\run1' }] } }));
const archive = path.join(folder.base, 'Large.bzip2');
const imported = path.join(folder.base, 'imported');
mkdirSync(imported);

const app = await startProgram(folder);
try {
  // A page that stops answering for longer than the driver's default 30 s is what this bench is
  // for: its answer is then reported late rather than the round ended by a timeout.
  await app.driver.manage().setTimeouts({ script: 600000 });
  // Settled: two seconds of frames without a gap over 50 ms, waited for up to a minute.
  const settled = await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    const begun = performance.now();
    let last = begun, calm = begun, longest = 0;
    const tick = (now) => {
      const gap = now - last;
      last = now;
      if (gap > 50) { calm = now; longest = Math.max(longest, gap); }
      if (now - calm >= 2000 || now - begun >= 60000) done({ after: calm - begun, longest, calm: now - calm >= 2000 });
      else requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);`);
  console.log(`start: the page ${settled.calm ? 'settled' : 'had not settled'} ${(settled.after / 1000).toFixed(1)} s ` +
    `after its first answer, longest frame gap meanwhile ${(settled.longest / 1000).toFixed(2)} s`);
  for (const [name, command, args] of [
    ['export', 'export_bzip2', { roots: [project, run], destinationFile: archive }],
    ['import', 'import_bzip2', { archiveFile: archive, destinationFolder: imported }]
  ]) {
    await app.script(`const [command, args] = arguments;
      const f = (window.__frames = { last: performance.now(), longest: 0, done: false });
      const tick = (now) => {
        f.longest = Math.max(f.longest, now - f.last);
        f.last = now;
        if (!f.done) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      const started = performance.now();
      window.__kelvara.invoke(command, args).then(
        () => ((f.done = true), (f.took = performance.now() - started)),
        (e) => ((f.done = true), (f.error = String(e))));`, command, args);
    // The driver's own round trips through the program meanwhile.
    let slowest = 0;
    for (;;) {
      const sent = Date.now();
      const state = await app.script('return window.__frames');
      slowest = Math.max(slowest, Date.now() - sent);
      if (state.done) {
        if (state.error) throw new Error(`${name}: ${state.error}`);
        console.log(`${name} of ${megabytes} MB: took ${(state.took / 1000).toFixed(1)} s, longest frame gap ` +
          `${(state.longest / 1000).toFixed(2)} s, slowest answer to the driver ${(slowest / 1000).toFixed(2)} s`);
        break;
      }
      await new Promise((r) => setTimeout(r, 100));
    }
  }
} finally {
  await app.stop();
  rmSync(folder.base, { recursive: true, force: true });
}
