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
  const times = await app.call(
    `const [runs, keystrokes] = args;
     const k = window.__kelvaraPreprocessor;
     const tree = k.projectStore.active.data.tree;
     k.ValidationRules.initialize(tree);
     k.DisablerRules.initialize(tree);
     const groups = [];
     (function walk(n) { if (n.children) { if (n.visible) groups.push(n); n.children.forEach(walk); } })(tree);
     // Svelte applies a change in a microtask; the next task sees the DOM updated, and reading
     // a layout property makes the web view lay the page out before the clock is read.
     const settled = () => new Promise((r) => setTimeout(r, 0)).then(() => document.body.offsetHeight);
     const expand = [];
     for (let i = 0; i < runs; i++) {
       for (const g of groups) g.expanded = false;
       await settled();
       await new Promise((r) => requestAnimationFrame(r));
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
     return { groups: groups.length, inputs: inputs.length, expand, keystroke };`,
    runs,
    keystrokes
  );
  if (!times.ok) throw new Error(times.error);
  const { groups, inputs, expand, keystroke } = times.value;
  const q = (xs, p) => {
    const s = [...xs].sort((a, b) => a - b);
    return s[Math.min(s.length - 1, Math.floor(p * s.length))];
  };
  const line = (name, xs, target) =>
    console.log(
      `${name}: median ${q(xs, 0.5).toFixed(2)} ms (quartiles ${q(xs, 0.25).toFixed(2)}–${q(xs, 0.75).toFixed(2)}, ` +
        `${xs.length} runs; target at most ${target} ms)`
    );
  console.log(`${groups} groups, ${inputs} number inputs drawn when all are expanded`);
  line('one keystroke, every group expanded', keystroke, 4);
  line('expanding every group', expand, 50);
} finally {
  await app.stop();
  rmSync(folder.base, { recursive: true, force: true });
}
