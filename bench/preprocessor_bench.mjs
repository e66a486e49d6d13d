// The preprocessor page's work in the real web view, every group of the tree expanded:
// one keystroke in a number field (input handler, rules, badge and outlines, layout), and
// expanding every group from all collapsed. Prints the median and quartiles of each.
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/preprocessor_bench.mjs [runs]
import { makeProgramFolder, startProgram, waitFor } from '../tests/e2e/harness.mjs';
import { rmSync } from 'node:fs';

const runs = Number(process.argv[2] ?? 30);
const keystrokes = runs * 10;

const folder = makeProgramFolder();
const app = await startProgram(folder);
try {
  await waitFor(() => app.script('return !!document.querySelector("[data-testid=parameter-tree]")'), 10000, 'the tree');
  await app.driver.manage().setTimeouts({ script: 600000 });
  const times = await app.call(
    `const [runs, keystrokes] = args;
     const k = window.__kelvaraPreprocessor;
     const tree = k.projectStore.active.data.tree;
     const groups = [];
     (function walk(n) { if (n.children) { if (n.visible) groups.push(n); n.children.forEach(walk); } })(tree);
     // Svelte applies a change in a microtask; the next task sees the DOM updated, and reading
     // a layout property makes the web view lay the page out before the clock is read.
     const settled = () => new Promise((r) => setTimeout(r, 0)).then(() => document.body.offsetHeight);
     const expand = [];
     for (let i = 0; i < runs; i++) {
       for (const g of groups) g.expanded = false;
       await settled();
       await new Promise((r) => setTimeout(r, 20));
       const t0 = performance.now();
       for (const g of groups) g.expanded = true;
       await settled();
       expand.push(performance.now() - t0);
     }
     const inputs = document.querySelectorAll('[data-testid=parameter-tree] input[type=number]');
     const field = [...document.querySelectorAll('[data-testid=parameter-tree] li[data-node=Frequency]')][0]
       .querySelector('input');
     const keystroke = [];
     for (let i = 0; i < keystrokes; i++) {
       // Alternately valid and invalid, so that the outline, the badge and the list change.
       field.value = i % 2 ? '2' : '15';
       const t0 = performance.now();
       field.dispatchEvent(new InputEvent('input', { bubbles: true }));
       await settled();
       keystroke.push(performance.now() - t0);
     }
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
       await new Promise((r) => setTimeout(r, 20));
       const t0 = performance.now();
       list.innerHTML = markup;
       document.querySelector('[data-testid=properties-panel]').append(list);
       await settled();
       reference.push(performance.now() - t0);
       list.remove();
     }
     return { groups: groups.length, inputs: inputs.length, rows, expand, keystroke, reference };`,
    runs,
    keystrokes
  );
  if (!times.ok) throw new Error(times.error);
  const { groups, inputs, rows, expand, keystroke, reference } = times.value;
  const q = (xs, p) => {
    const s = [...xs].sort((a, b) => a - b);
    return s[Math.min(s.length - 1, Math.floor(p * s.length))];
  };
  const line = (name, xs, target) =>
    console.log(
      `${name}: median ${q(xs, 0.5).toFixed(2)} ms (quartiles ${q(xs, 0.25).toFixed(2)}–${q(xs, 0.75).toFixed(2)}, ` +
        `${xs.length} runs; target at most ${target} ms)`
    );
  console.log(`${groups} groups, ${rows} rows and ${inputs} number inputs drawn when all are expanded`);
  line('one keystroke, every group expanded', keystroke, 4);
  line('expanding every group', expand, 50);
  line(`reference: ${rows} plain rows from one markup text`, reference, '-');
  console.log(`expanding / reference: ${(q(expand, 0.5) / q(reference, 0.5)).toFixed(2)} (ratio of medians)`);
  console.log(`load average at the end: ${(await import('node:os')).loadavg().map((x) => x.toFixed(1)).join(' ')}`);
} finally {
  await app.stop();
  rmSync(folder.base, { recursive: true, force: true, maxRetries: 5 });
}
