// Memory of the program's web process before any load, against a bare WebKitGTK window's
// (bench/kelvara_bare_window --stay, one static page): the program on its first page, the
// preprocessor with the 3D set-up view drawn, then on the results page with nothing loaded, and
// the bare window after the same settling time, and the bare window showing one window-sized
// WebGL canvas (--webgl: what a GL context alone costs, beside the 3D view's cost). Rounds alternate the two, each a fresh start;
// RSS and PSS come from /proc/<pid>/smaps_rollup. Prints the medians and the ratios, and where
// the resident memory lies (smaps): libraries, the main malloc heap, other anonymous memory
// (the JS heap, WebKit's allocator, other threads' malloc arenas, GL buffers) and shared memory.
// Run after a build, under Xvfb:
//   xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" node bench/empty_page_memory.mjs [rounds] [settle s]
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { buildDir, makeProgramFolder, startProgram, waitFor, webProcesses } from '../tests/e2e/harness.mjs';

const rounds = Number(process.argv[2] ?? 5);
const settle = Number(process.argv[3] ?? 6) * 1000;
const bareExe = path.join(buildDir, 'bench', 'kelvara_bare_window');
if (!existsSync(bareExe)) throw new Error(`no bare window at ${bareExe}; build it first`);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
// Resident and proportional set sizes of these processes together, in MB, and the resident
// memory by kind of mapping.
function memory(pids) {
  let rss = 0;
  let pss = 0;
  const kinds = { libraries: 0, heap: 0, anonymous: 0, shared: 0, other: 0 };
  for (const pid of pids) {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    rss += Number(/^Rss:\s+(\d+)/m.exec(text)[1]) / 1024;
    pss += Number(/^Pss:\s+(\d+)/m.exec(text)[1]) / 1024;
    let kind = 'other';
    for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
      const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
      if (head) {
        const name = head[1];
        kind = name === '' ? 'anonymous' : name === '[heap]' ? 'heap' : /\.so[.\d]*$/.test(name) ? 'libraries'
          : name.startsWith('/memfd:') || name.startsWith('/dev/') ? 'shared' : 'other';
        continue;
      }
      const resident = /^Rss:\s+(\d+)/.exec(line);
      if (resident) kinds[kind] += Number(resident[1]) / 1024;
    }
  }
  return { rss, pss, kinds };
}

async function program() {
  const folder = makeProgramFolder();
  let app;
  try {
    app = await startProgram(folder);
    await app.driver.manage().window().setRect({ width: 1200, height: 800 });
    // The 3D view has drawn once its probe is there and its frame count stops moving.
    await waitFor(() => app.script('return !!window.__kelvaraScene && window.__kelvaraScene.frames > 0'), 60000, 'the scene');
    await sleep(settle);
    const preprocessor = memory(webProcesses(app.pids));
    await (await app.script(`return document.querySelector('nav a[href="/results"]')`)).click();
    await waitFor(async () => (await app.driver.getCurrentUrl()).endsWith('/results'), 60000, 'the results page');
    await sleep(settle);
    const results = memory(webProcesses(app.pids));
    return { preprocessor, results };
  } finally {
    await app?.stop();
    rmSync(folder.base, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

async function bare(...extra) {
  const home = path.join(os.tmpdir(), `kelvara-bare-${process.pid}`);
  const env = { ...process.env, HOME: home, XDG_CACHE_HOME: path.join(home, 'cache'), MESA_SHADER_CACHE_DISABLE: 'true' };
  const child = spawn(bareExe, ['--stay', ...extra], { env, stdio: 'ignore' });
  try {
    await waitFor(() => webProcesses([child.pid]).length > 0, 60000, 'the bare web process');
    await sleep(settle);
    return memory(webProcesses([child.pid]));
  } finally {
    child.kill();
    await new Promise((r) => child.once('exit', r));
    rmSync(home, { recursive: true, force: true });
  }
}

const seen = { preprocessor: [], results: [], bare: [], webgl: [] };
for (let i = 0; i < rounds; i++) {
  const p = await program();
  const b = await bare();
  const g = await bare('--webgl');
  seen.preprocessor.push(p.preprocessor);
  seen.results.push(p.results);
  seen.bare.push(b);
  seen.webgl.push(g);
  const mb = (m) => `RSS ${m.rss.toFixed(0)} / PSS ${m.pss.toFixed(0)} MB`;
  console.log(
    `  round ${i + 1}: preprocessor ${mb(p.preprocessor)}; results ${mb(p.results)}; bare ${mb(b)}; ` +
      `bare with WebGL ${mb(g)}; load ${os.loadavg()[0].toFixed(1)}`
  );
  const split = (m) => Object.entries(m.kinds).map(([k, v]) => `${k} ${v.toFixed(0)}`).join(', ');
  console.log(
    `    RSS by mapping, MB: preprocessor ${split(p.preprocessor)}; results ${split(p.results)}; bare ${split(b)}; ` +
      `bare with WebGL ${split(g)}`
  );
}
const of = (list, k) => median(list.map((m) => m[k]));
for (const k of ['rss', 'pss']) {
  const b = of(seen.bare, k);
  const p = of(seen.preprocessor, k);
  const r = of(seen.results, k);
  const g = of(seen.webgl, k);
  console.log(
    `${k.toUpperCase()}, median of ${rounds}: bare window ${b.toFixed(0)} MB; preprocessor page ${p.toFixed(0)} MB (${(p / b).toFixed(2)} x); ` +
      `empty results page ${r.toFixed(0)} MB (${(r / b).toFixed(2)} x); bare window with WebGL ${g.toFixed(0)} MB ` +
      `(${(g / b).toFixed(2)} x; preprocessor ${(p / g).toFixed(2)} x of it)`
  );
}
