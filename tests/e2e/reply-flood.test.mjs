// The reply channel under a flood: 1,340 calls of every kind sent at once (loads, queries with
// large replies through the page extension, exports, imports, log lines) are each answered once
// and the program lives on; a page loaded anew while large replies are on their way gets none
// of the old page's answers, and answers its own calls.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { alive, busyPageFailure, makeProgramFolder, startProgram, waitFor } from './harness.mjs';
import { writeGeneratedRun, writeProjectFile } from './support/runs.mjs';

// Generous: the machine may be busy, and a flood of loads and exports takes a while there.
const WAIT = 600000;

const folder = makeProgramFolder();
const work = path.join(folder.base, 'work');
// Two runs of different grids, whose side views (8,000 and 9,000 points, some 200 KB of numbers)
// go through shared memory.
const runA = path.join(work, 'runA');
const runB = path.join(work, 'runB');
writeGeneratedRun(runA, { nx: 8, samples: 1000 });
writeGeneratedRun(runB, { nx: 9, samples: 1000 });
// A small project to export and import.
const projectDir = path.join(work, 'project');
writeGeneratedRun(path.join(projectDir, 'simulations', 'Flood', 'run1'), { nx: 3, samples: 100 });
const project = writeProjectFile(projectDir, 'Flood', [{ group: '', name: 'run1', dir: 'simulations\\Flood\\run1' }]);

after(() => {
  rmSync(folder.base, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});

// Starts the flood in the page: every call at once, each answer counted as it settles into
// window.__flood; `done` once all have settled.
const startFlood = `
  const [runA, runB, project, work, round] = arguments;
  const k = window.__kelvara;
  const flood = (window.__flood = { sent: 0, settled: 0, twice: 0, failures: {}, done: false, counts: {} });
  const calls = [];
  const add = (kind, command, args) => {
    let settled = false;
    const settle = (ok, value) => {
      if (settled) flood.twice++;
      settled = true;
      flood.settled++;
      const c = (flood.counts[kind] ??= { ok: 0, failed: 0 });
      if (ok) c.ok++;
      else {
        c.failed++;
        flood.failures[kind] ??= String(value);
      }
    };
    flood.sent++;
    calls.push(k.invoke(command, args).then((v) => settle(true, v), (e) => settle(false, e)));
  };
  const queries = [
    ['side', 'loaded_results_side', { y: 0 }],
    ['front', 'loaded_results_front', { x: 0 }],
    ['signal', 'loaded_results_signal', { x: 3, y: 0 }],
    ['top', 'loaded_results_top', {}],
    ['metadata', 'loaded_results_metadata', {}]
  ];
  for (let i = 0; i < 100; i++) add('load', 'results_load', { path: i % 2 ? runB : runA, downsample: 1 });
  for (let i = 0; i < 900; i++) add(...queries[i % queries.length]);
  for (let i = 0; i < 20; i++)
    add('export', 'export_bzip2', { roots: [project], destinationFile: work + '/out/' + round + '-' + i + '.bzip2' });
  for (let i = 0; i < 20; i++)
    add('import', 'import_bzip2', { archiveFile: work + '/seed.bzip2', destinationFolder: work + '/in/' + round + '-' + i });
  for (let i = 0; i < 300; i++) add('log', 'log', { message: 'flood ' + i, level: 'info' });
  Promise.all(calls).then(() => (flood.done = true));
  return flood.sent;`;

describe('a flood of calls', () => {
  let app;
  before(async () => {
    mkdirSync(path.join(work, 'out'), { recursive: true });
    mkdirSync(path.join(work, 'in'), { recursive: true });
    app = await startProgram(folder);
    const seeded = await app.invoke('export_bzip2', { roots: [project], destinationFile: path.join(work, 'seed.bzip2') });
    assert.ok(seeded.ok, seeded.error);
  });
  after(async () => {
    await app?.stop();
  });

  it('answers each of 1,340 calls once and lives on, flood after flood', async () => {
    for (let round = 0; round < 3; round++) {
      const sent = await app.script(startFlood, runA, runB, project, work, round);
      assert.equal(sent, 1340);
      // The page is busy for seconds taking the answers: a poll it could not answer meanwhile
      // is asked again.
      const done = () => app.script('return window.__flood.done').catch((e) => (busyPageFailure(e) ? false : Promise.reject(e)));
      await waitFor(done, WAIT, `the answers of flood ${round}`);
      const flood = await app.script('return window.__flood');
      assert.equal(flood.settled, 1340, JSON.stringify(flood));
      assert.equal(flood.twice, 0);
      // Every kind of call worked: nothing was refused or lost on its way.
      assert.deepEqual(flood.failures, {});
      assert.deepEqual(flood.counts, {
        load: { ok: 100, failed: 0 },
        side: { ok: 180, failed: 0 },
        front: { ok: 180, failed: 0 },
        signal: { ok: 180, failed: 0 },
        top: { ok: 180, failed: 0 },
        metadata: { ok: 180, failed: 0 },
        export: { ok: 20, failed: 0 },
        import: { ok: 20, failed: 0 },
        log: { ok: 300, failed: 0 }
      });
      assert.ok(alive(app.pids[0]), 'the program is alive');
      // The last load was of run B: its side view is whole.
      const side = await app.invoke('loaded_results_side', { y: 0 });
      assert.ok(side.ok, side.error);
      assert.equal(side.value.length, 9 * 1000);
    }
  });

  it('gives a page loaded anew none of the old page answers, and answers its own', async () => {
    await app.invoke('results_load', { path: runA, downsample: 1 });
    // Large replies on their way to the page extension, and more behind them, when the page goes.
    await app.script(`for (let i = 0; i < 100; i++)
        window.__kelvara.invoke('loaded_results_side', { y: 0 }).catch(() => undefined);`);
    await app.driver.navigate().refresh();
    await waitFor(() => app.script('return !!window.__kelvara'), 60000, 'the bridge of the new page');
    const fresh = await app.call(`
      const k = window.__kelvara;
      const views = await Promise.all(Array.from({ length: 50 }, () => k.invoke('loaded_results_side', { y: 0 })));
      return { count: views.length, lengths: [...new Set(views.map((v) => v.length))],
               version: await k.invoke('plugin:app|version') };`);
    assert.ok(fresh.ok, fresh.error);
    assert.deepEqual(fresh.value.lengths, [8 * 1000]);
    assert.equal(fresh.value.count, 50);
    assert.equal(typeof fresh.value.version, 'string');
    assert.ok(alive(app.pids[0]), 'the program is alive');
  });
});
