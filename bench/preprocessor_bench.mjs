// The preprocessor page's work in the real web view, every group of the tree expanded:
// one keystroke in a number field (input handler, rules, badge and outlines, layout),
// expanding every group from all collapsed (the first time in a fresh tree, at once and once
// the page has had idle time to make the closed groups' rows; the first time in a page just
// drawn; and again), and the page's first draw when its tab is chosen. Prints the median and
// quartiles.
//   xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" node bench/preprocessor_bench.mjs [runs]
import { makeProgramFolder, startProgram, waitFor } from '../tests/e2e/harness.mjs';
import { loadavg } from 'node:os';
import { rmSync } from 'node:fs';

const runs = Number(process.argv[2] ?? 30);
const keystrokes = runs * 10;
const loadBefore = loadavg();

const folder = makeProgramFolder();
const app = await startProgram(folder);
try {
  await waitFor(() => app.script('return !!document.querySelector("[data-testid=parameter-tree]")'), 10000, 'the tree');
  await app.driver.manage().setTimeouts({ script: 600000 });
  const times = await app.call(
    `const [runs, keystrokes] = args;
     const k = window.__kelvaraPreprocessor;
     const groupsOf = () => {
       const groups = [];
       (function walk(n) { if (n.children) { if (n.visible) groups.push(n); n.children.forEach(walk); } })(
         k.projectStore.active.data.tree);
       return groups;
     };
     // The page's work is done when its scripts have run (the view applies changes in a
     // microtask), the next task has started (nothing left queued) and the web view has laid
     // the page out again. A message channel gives that task without the clamping of nested
     // timers, which would add a few milliseconds of waiting to every sample.
     const channel = new MessageChannel();
     const nextTask = () => new Promise((r) => { channel.port1.onmessage = () => r(); channel.port2.postMessage(0); });
     const settled = () => nextTask().then(() => document.body.offsetHeight);
     const pause = () => new Promise((r) => setTimeout(r, 20));
     // Script time alone: from the change to the end of the microtasks it queued.
     const scripted = () => new Promise((r) => queueMicrotask(() => queueMicrotask(r)));

     // Expanding from all collapsed: the first time in a fresh tree (a new project; after
     // prepare, once the tree is made), and then again. The view keeps the rows it made for
     // the tree before, so a fresh tree's rows need not be made again.
     const expandFresh = async (prepare) => {
       const times = [];
       for (let i = 0; i < runs; i++) {
         k.projectStore.new();
         await settled();
         await prepare();
         await pause();
         const groups = groupsOf();
         const t0 = performance.now();
         for (const g of groups) g.expanded = true;
         await settled();
         times.push(performance.now() - t0);
       }
       return times;
     };
     const first = await expandFresh(async () => {});
     // The same on a fresh tree that the page has had idle time to prepare, as when a user
     // opens a project and then starts opening groups: wait until every group's rows are made.
     const unmade = () => [...document.querySelectorAll('[data-testid=parameter-tree] button[data-group]')]
       .filter((b) => !b.parentElement.querySelector(':scope > ul')).length;
     const firstIdle = await expandFresh(async () => {
       for (let waited = 0; unmade() > 0 && waited < 10000; waited += 50) await new Promise((r) => setTimeout(r, 50));
     });
     const groups = groupsOf();
     const expand = [];
     for (let i = 0; i < runs; i++) {
       for (const g of groups) g.expanded = false;
       await settled();
       await pause();
       const t0 = performance.now();
       for (const g of groups) g.expanded = true;
       await settled();
       expand.push(performance.now() - t0);
     }
     const inputs = document.querySelectorAll('[data-testid=parameter-tree] input[type=number]');
     const field = [...document.querySelectorAll('[data-testid=parameter-tree] li[data-node=Frequency]')][0]
       .querySelector('input');
     const keystroke = [];
     const keyScript = [];
     for (let i = 0; i < keystrokes; i++) {
       // Alternately valid and invalid, so that the outline, the badge and the list change
       // with every keystroke: the most a keystroke in this field can cost.
       field.value = i % 2 ? '2' : '15';
       const t0 = performance.now();
       field.dispatchEvent(new InputEvent('input', { bubbles: true }));
       await scripted();
       const t1 = performance.now();
       await settled();
       keyScript.push(t1 - t0);
       keystroke.push(performance.now() - t0);
     }
     // For comparison, keystrokes that leave every result as it was (2 and 3 are both valid).
     const steady = [];
     for (let i = 0; i < keystrokes; i++) {
       field.value = i % 2 ? '2' : '3';
       const t0 = performance.now();
       field.dispatchEvent(new InputEvent('input', { bubbles: true }));
       await settled();
       steady.push(performance.now() - t0);
     }
     const badge = document.querySelector('[data-testid=validation-badge]').dataset.count;
     // Reference: as many rows as the expanded tree draws, made by the web view from one
     // markup text and laid out, measured the same way; the ratio tells the page's own cost
     // apart from how fast the machine is at the time.
     const rows = document.querySelectorAll('[data-testid=parameter-tree] li').length;
     const row = '<li class="pl-4"><div class="flex items-center gap-1 py-0.5 pl-4 pr-1 text-sm"><span>#</span>' +
       '<span class="min-w-0 flex-1 truncate">Name</span><input type="number" class="input input-xs w-16"></div></li>';
     const markup = row.repeat(rows);
     const reference = [];
     for (let i = 0; i < runs; i++) {
       const list = document.createElement('ul');
       await pause();
       const t0 = performance.now();
       list.innerHTML = markup;
       document.querySelector('[data-testid=properties-panel]').append(list);
       await settled();
       reference.push(performance.now() - t0);
       list.remove();
     }
     const tab = (name) => [...document.querySelectorAll('nav a')].find((a) => a.textContent.trim() === name);
     // The worst case: expanding every group at once in a page just drawn from its tab, before
     // it had idle time to make the closed groups' rows.
     const firstDrawn = [];
     for (let i = 0; i < runs; i++) {
       for (const g of groups) g.expanded = false;
       tab('Results').click();
       while (document.querySelector('[data-testid=parameter-tree]')) await pause();
       await pause();
       tab('Preprocessor').click();
       while (!document.querySelector('[data-testid=parameter-tree] li[data-node=Defect]')) await pause();
       await settled();
       await pause();
       const t0 = performance.now();
       for (const g of groupsOf()) g.expanded = true;
       await settled();
       firstDrawn.push(performance.now() - t0);
     }
     // The page's first draw: from choosing its tab on the results page to the tree laid out.
     const drawn = () => new Promise((r) => {
       const seen = () => document.querySelector('[data-testid=parameter-tree] li[data-node=Defect]');
       if (seen()) return r();
       const watch = new MutationObserver(() => { if (seen()) { watch.disconnect(); r(); } });
       watch.observe(document.body, { childList: true, subtree: true });
     });
     const firstDraw = [];
     for (let i = 0; i < runs; i++) {
       tab('Results').click();
       while (document.querySelector('[data-testid=parameter-tree]')) await pause();
       await pause();
       const t0 = performance.now();
       tab('Preprocessor').click();
       await drawn();
       document.body.offsetHeight;
       firstDraw.push(performance.now() - t0);
     }
     return { groups: groups.length, inputs: inputs.length, rows, badge, first, firstIdle, firstDrawn, expand, keystroke, keyScript, steady, reference, firstDraw };`,
    runs,
    keystrokes
  );
  if (!times.ok) throw new Error(times.error);
  const { groups, inputs, rows, badge, first, firstIdle, firstDrawn, expand, keystroke, keyScript, steady, reference, firstDraw } = times.value;
  const q = (xs, p) => {
    const s = [...xs].sort((a, b) => a - b);
    return s[Math.min(s.length - 1, Math.floor(p * s.length))];
  };
  const line = (name, xs, target) =>
    console.log(
      `${name}: median ${q(xs, 0.5).toFixed(2)} ms (quartiles ${q(xs, 0.25).toFixed(2)}–${q(xs, 0.75).toFixed(2)}, ` +
        `${xs.length} runs${target ? `; target at most ${target} ms` : ''})`
    );
  console.log(`${groups} groups, ${rows} rows and ${inputs} number inputs drawn when all are expanded; badge ${badge}`);
  line('one keystroke, every group expanded', keystroke, 4);
  line('  of which scripts (handler, rules, view updates)', keyScript);
  line('one keystroke that changes no result', steady);
  line('expanding every group', expand, 50);
  line('expanding every group the first time, at once', first, 50);
  line('expanding every group the first time, after the page was idle', firstIdle, 50);
  line('expanding every group the first time, in a page just drawn', firstDrawn);
  line('first draw of the page from its tab', firstDraw);
  line(`reference: ${rows} plain rows from one markup text`, reference);
  console.log(`expanding / reference: ${(q(expand, 0.5) / q(reference, 0.5)).toFixed(2)}, ` +
    `first expanding / reference: ${(q(first, 0.5) / q(reference, 0.5)).toFixed(2)} (ratios of medians)`);
  const avg = (l) => l.map((x) => x.toFixed(1)).join(' ');
  console.log(`load average before: ${avg(loadBefore)}, at the end: ${avg(loadavg())}`);
} finally {
  await app.stop();
  rmSync(folder.base, { recursive: true, force: true, maxRetries: 5 });
}
