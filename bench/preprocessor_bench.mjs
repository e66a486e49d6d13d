// The preprocessor page's waits in the real web view, each timed to the painted frame (the
// second animation frame after the work: the first one's rendering has then been done).
//
// In a fresh program each round: the first expand-all of the parameter tree, from the clicks
// on every group's header (the tree's own control, in tree order, in one go as fast as a
// script can click them) to the painted frame, right after the page has drawn and once the
// program's start is over (the 3D view drawn, the closed groups' rows made). The floor, at the
// same moments, is a fresh program of its own that opens the same groups in one step: rows the
// page has made are shown, rows not made yet come from the expanded tree as markup. The turns
// rotate every round. With `--compare DIR` (a build folder holding `kelvara` and `page-extension`) the
// same rounds run the other build in turn, so the two are compared in one run.
//
// In one program after that: expanding every group again, one keystroke in a number field, and
// the page's first draw from its tab.
//
// Everything runs in throw-away folders under the system's temporary folder; nothing is written
// into the checkout. Prints medians and quartiles, ratios of medians and the load average.
//   xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" node bench/preprocessor_bench.mjs [rounds] [runs] [--compare DIR]
import { makeProgramFolder, startProgram, waitFor } from '../tests/e2e/harness.mjs';
import { loadavg } from 'node:os';
import { copyFileSync, cpSync, existsSync, rmSync } from 'node:fs';
import path from 'node:path';

const args = process.argv.slice(2);
const compareAt = args.indexOf('--compare');
const compare = compareAt >= 0 ? path.resolve(args.splice(compareAt, 2)[1]) : null;
const rounds = Number(args[0] ?? 10);
const runs = Number(args[1] ?? 20);
const loadBefore = loadavg();
// Waits that hold on a machine with a load of 15 and more: each ends as soon as its condition holds.
const SCRIPT_TIMEOUT = 600000;
const START_TIMEOUT = 120000;

if (compare && !['kelvara', 'page-extension'].every((name) => existsSync(path.join(compare, name))))
  throw new Error(`no kelvara and page-extension in ${compare}`);

// In the page: the painted frame after the work, and a settled page before it (two frames and
// a pause, so that what the page's own start queued is not timed with the clicks).
const FRAMES = `
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const painted = async () => { await frame(); await frame(); };
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  const tree = () => document.querySelector('[data-testid=parameter-tree]');`;

// The clicks of an expand-all: every closed header, then the headers that the opened groups
// show, until none is closed. Svelte applies a click's change in a microtask, so a group's new
// headers are there after one; no frame is drawn in between.
const EXPAND_ALL = `
  const expandAll = async () => {
    for (;;) {
      const closed = [...tree().querySelectorAll('button[data-group][aria-expanded=false]')]
        .filter((b) => !b.closest('[aria-hidden=true]'));
      if (closed.length === 0) return;
      for (const header of closed) header.click();
      await new Promise((r) => queueMicrotask(() => queueMicrotask(r)));
    }
  };`;

async function fresh(build, body, ...values) {
  const folder = makeProgramFolder();
  if (build) {
    copyFileSync(path.join(build, 'kelvara'), folder.exe);
    rmSync(path.join(folder.program, 'page-extension'), { recursive: true, force: true });
    cpSync(path.join(build, 'page-extension'), path.join(folder.program, 'page-extension'), { recursive: true });
  }
  const app = await startProgram(folder);
  try {
    await app.driver.manage().setTimeouts({ script: SCRIPT_TIMEOUT });
    await waitFor(() => app.script('return !!document.querySelector("[data-testid=parameter-tree] li[data-node=Defect]")'),
      START_TIMEOUT, 'the tree');
    const result = await app.call(FRAMES + EXPAND_ALL + body, ...values);
    if (!result.ok) throw new Error(result.error);
    return result.value;
  } finally {
    await app.stop();
    rmSync(folder.base, { recursive: true, force: true, maxRetries: 5 });
  }
}

// The first expand-all, once the tree is drawn or, with `settled`, once the program's start is
// over: the 3D view has drawn (its first frame compiles its shaders, seconds of the web view's
// main thread under software GL), the page has made every closed group's rows, and frames come
// steadily. Returns the time and, for the floor, the expanded tree as markup with its values.
const SETTLED = `
  const settle = async () => {
    const unmade = () => [...tree().querySelectorAll('button[data-group]')]
      .filter((b) => !b.parentElement.querySelector(':scope > ul')).length;
    const sceneUp = () => [...document.querySelectorAll('[data-setup-scene] canvas')].some((c) => c.width > 1);
    const start = performance.now();
    let steady = 0;
    let last = performance.now();
    while (steady < 20 || unmade() > 0 || !sceneUp()) {
      if (performance.now() - start > 120000) throw new Error('the program did not settle');
      await frame();
      const now = performance.now();
      steady = now - last < 50 ? steady + 1 : 0;
      last = now;
    }
  };`;
const FIRST_EXPAND = SETTLED + `
  const [settled] = args;
  await painted();
  await pause(100);
  if (settled) await settle();
  const t0 = performance.now();
  await expandAll();
  // Where the time goes: the scripts (the clicks and the view's updates), the style and layout
  // they leave to the web view (forced here, as the frame would do it), the rest of the frame.
  const t1 = performance.now();
  document.body.offsetHeight;
  const t2 = performance.now();
  await painted();
  const time = performance.now() - t0;
  const parts = [t1 - t0, t2 - t1, performance.now() - t2];
  if (tree().querySelector('button[data-group][aria-expanded=false]')) throw new Error('a group stayed closed');
  const copy = tree().cloneNode(true);
  const fields = tree().querySelectorAll('input, select');
  copy.querySelectorAll('input, select').forEach((field, i) => {
    const live = fields[i];
    if (live.type === 'checkbox') { if (live.checked) field.setAttribute('checked', ''); }
    else if (live.tagName === 'SELECT') field.querySelectorAll('option')[live.selectedIndex]?.setAttribute('selected', '');
    else field.setAttribute('value', live.value);
  });
  // Each group's rows as markup, by the path of group names down to it.
  const keyOf = (header, root) => {
    const names = [];
    for (let el = header.parentElement; el && el !== root; el = el.parentElement) {
      const h = el.querySelector(':scope > button[data-group]');
      if (h) names.unshift(h.dataset.group);
    }
    return names.join('/');
  };
  const markup = {};
  for (const header of copy.querySelectorAll('button[data-group]')) {
    const rows = header.parentElement.querySelector(':scope > ul');
    if (rows) markup[keyOf(header, copy)] = rows.outerHTML;
  }
  return { time, parts, rows: tree().querySelectorAll('li').length, markup };`;

// The floor: the same drawing work done the cheapest way, in one step. A group whose rows the
// page has made (hidden) is opened by dropping the hiding; one whose rows are not made yet gets
// them from one markup text, taken from the expanded tree; every header is turned as the page
// turns it. No rows that exist are made again.
const FLOOR = SETTLED + `
  const [markup, settled] = args;
  const keyOf = (header, root) => {
    const names = [];
    for (let el = header.parentElement; el && el !== root; el = el.parentElement) {
      const h = el.querySelector(':scope > button[data-group]');
      if (h) names.unshift(h.dataset.group);
    }
    return names.join('/');
  };
  await painted();
  await pause(100);
  if (settled) await settle();
  const root = tree();
  const headers = [...root.querySelectorAll('button[data-group][aria-expanded=false]')].map((h) => [h, keyOf(h, root)]);
  const t0 = performance.now();
  for (const [header, key] of headers) {
    header.setAttribute('aria-expanded', 'true');
    header.querySelector('.arrow')?.classList.add('turned');
    const rows = header.parentElement.querySelector(':scope > ul');
    if (rows) {
      rows.removeAttribute('class');
      rows.removeAttribute('aria-hidden');
    } else if (markup[key]) header.parentElement.insertAdjacentHTML('beforeend', markup[key]);
  }
  await painted();
  const time = performance.now() - t0;
  // At least the page's rows: the page's own idle making of closed groups' rows goes on beside
  // the floor and may add a group's rows again (that only burdens the floor).
  if (root.querySelectorAll('li').length < args[2]) throw new Error('the floor drew ' + root.querySelectorAll('li').length + ' rows, not ' + args[2]);
  return time;`;

const q = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(p * s.length))];
};
const line = (name, xs, target) =>
  console.log(
    `${name}: median ${q(xs, 0.5).toFixed(1)} ms (quartiles ${q(xs, 0.25).toFixed(1)}–${q(xs, 0.75).toFixed(1)}, ` +
      `${xs.length} runs${target ? `; target at most ${target} ms` : ''})`
  );

const builds = compare ? [['this build', null], ['compared build', compare]] : [['this build', null]];
const moments = [['once the tree is drawn', false], ['once the program has settled', true]];
const empty = () => Object.fromEntries(moments.map(([moment]) => [moment, { times: [], parts: [[], [], []] }]));
const samples = new Map(builds.map(([name]) => [name, empty()]));
const floor = empty();
let markup = null;
let rows = 0;
for (let round = 0; round < rounds; round++) {
  // Turns: the builds and the floor, the first moving on by one every round (this build goes
  // first in the first round: the floor's markup comes from it).
  const turns = [...builds, ['floor', null]];
  const order = turns.map((_, i) => turns[(round + i) % turns.length]);
  for (const [moment, settled] of moments) {
    for (const [name, build] of order) {
      if (name === 'floor') {
        floor[moment].times.push(await fresh(null, FLOOR, markup, settled, rows));
        continue;
      }
      const sample = await fresh(build, FIRST_EXPAND, settled);
      samples.get(name)[moment].times.push(sample.time);
      sample.parts.forEach((part, i) => samples.get(name)[moment].parts[i].push(part));
      if (name === 'this build' && markup === null) ({ markup, rows } = sample);
    }
  }
}

console.log(`${rows} rows drawn when every group is expanded; each sample a fresh program`);
for (const [moment] of moments) {
  for (const [name] of builds) {
    const { times, parts } = samples.get(name)[moment];
    line(`${name}: first expand-all to the painted frame, ${moment}`, times, 100);
    line('  of which scripts', parts[0]);
    line('  of which style and layout', parts[1]);
    line('  of which the rest of the frame', parts[2]);
    console.log(`  / floor: ${(q(times, 0.5) / q(floor[moment].times, 0.5)).toFixed(2)} (ratio of medians)`);
  }
  line(`floor: the same groups opened in one step (${rows} rows), ${moment}`, floor[moment].times);
  if (compare) {
    const [a, b] = builds.map(([name]) => samples.get(name)[moment].times);
    console.log(`this build / compared build, ${moment}: ${(q(a, 0.5) / q(b, 0.5)).toFixed(2)} (ratio of medians)`);
  }
}

// One program: the page's work once its rows exist.
const later = await fresh(null, `
  const [runs] = args;
  const k = window.__kelvaraPreprocessor;
  const groups = [];
  (function walk(n) { if (n.children) { if (n.visible) groups.push(n); n.children.forEach(walk); } })(
    k.projectStore.active.data.tree);
  await expandAll();
  await painted();
  const expand = [];
  for (let i = 0; i < runs; i++) {
    for (const g of groups) g.expanded = false;
    await painted();
    await pause(20);
    const t0 = performance.now();
    await expandAll();
    await painted();
    expand.push(performance.now() - t0);
  }
  const field = tree().querySelector('li[data-node=Frequency] input');
  const keystroke = [];
  const keyScript = [];
  for (let i = 0; i < runs * 5; i++) {
    // Alternately valid and invalid, so that the outline, the badge and the list change with
    // every keystroke: the most a keystroke in this field can cost.
    field.value = i % 2 ? '2' : '15';
    await pause(5);
    const t0 = performance.now();
    field.dispatchEvent(new InputEvent('input', { bubbles: true }));
    await new Promise((r) => queueMicrotask(() => queueMicrotask(r)));
    const t1 = performance.now();
    await painted();
    keyScript.push(t1 - t0);
    keystroke.push(performance.now() - t0);
  }
  const tab = (name) => [...document.querySelectorAll('nav a')].find((a) => a.textContent.trim() === name);
  const firstDraw = [];
  for (let i = 0; i < runs; i++) {
    tab('Results').click();
    while (tree()) await pause(20);
    await painted();
    await pause(20);
    const t0 = performance.now();
    tab('Preprocessor').click();
    while (!tree()?.querySelector('li[data-node=Defect]')) await frame();
    await painted();
    firstDraw.push(performance.now() - t0);
  }
  return { expand, keystroke, keyScript, firstDraw };`, runs);
line('expanding every group again, to the painted frame', later.expand, 50);
line('one keystroke in a number field, to the painted frame', later.keystroke);
line('  of which scripts (handler, rules, view updates)', later.keyScript);
line('first draw of the page from its tab, to the painted frame', later.firstDraw);
const avg = (l) => l.map((x) => x.toFixed(1)).join(' ');
console.log(`load average before: ${avg(loadBefore)}, at the end: ${avg(loadavg())}`);
