// Projects with finished runs of the real stand-in engine, made as the pages' runner makes them:
// the input file written by the pages' own writer, the engine run in the run folder, the
// set-up cache beside its results, an entry per run in the project file.
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { buildDir, root } from '../harness.mjs';

/** The engine input and set-up cache of each named set-up (leaf key to value changes). */
export function writeSetUps(setUps, accuracy = '1') {
  const out = execFileSync(
    'npx',
    ['vite-node', path.join(root, 'tests/e2e/support/setUp.ts'), '--', JSON.stringify(setUps), accuracy],
    { cwd: path.join(root, 'web'), maxBuffer: 64 << 20, stdio: ['ignore', 'pipe', 'inherit'] }
  ).toString();
  return JSON.parse(out);
}

/**
 * A project folder holding `<name>.kvproj` and one run per entry of `runs`:
 * { group, name, setUp } with setUp a key of `inputs`. Returns the project file's path.
 */
export function makeProject(folder, name, runs, inputs) {
  rmSync(folder, { recursive: true, force: true });
  const entries = [];
  for (const run of runs) {
    const simulationPath = run.group ? `${run.group}\\${run.name}` : run.name;
    const dir = `simulations\\${name}\\${simulationPath}`;
    const runFolder = path.join(folder, ...dir.split('\\'));
    mkdirSync(runFolder, { recursive: true });
    const input = inputs[run.setUp];
    writeFileSync(path.join(runFolder, 'quordat'), input.quordat);
    execFileSync(path.join(buildDir, 'binaries', 'Quorsix'), [], { cwd: runFolder, stdio: 'ignore' });
    writeFileSync(path.join(runFolder, '.kvcache'), input.kvcache);
    rmSync(path.join(runFolder, 'quordat'));
    rmSync(path.join(runFolder, 'quorcontrol'), { force: true });
    entries.push({ group: run.group, name: run.name, dir });
  }
  const tree = JSON.parse(inputs[runs[0]?.setUp ?? Object.keys(inputs)[0]].kvcache);
  const project = {
    name,
    data: {
      tree,
      preprocessor: {
        accuracy: '1',
        binary: 'Quorsix',
        parametric: { enabled: false, processes: 1 },
        viewport: { origin: true, axes: true, grid: true },
        retainKernelOutput: false
      },
      postprocessor: entries
    }
  };
  const file = path.join(folder, `${name}.kvproj`);
  writeFileSync(file, JSON.stringify(project, null, 4));
  return file;
}
