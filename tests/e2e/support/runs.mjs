// Projects with finished runs of the real stand-in engine, made as the pages' runner makes them:
// the input file written by the pages' own writer, the engine run in the run folder, the
// set-up cache beside its results, an entry per run in the project file.
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { buildDir, root } from '../harness.mjs';

/**
 * The engine input and set-up cache of each named set-up (leaf key to value changes). The pages'
 * code runs in this Node through the pages' runner, which writes nothing into the checkout.
 */
export function writeSetUps(setUps, accuracy = '1') {
  const out = execFileSync(
    process.execPath,
    [path.join(root, 'web/tests/support/runInNode.mjs'), path.join(root, 'tests/e2e/support/setUp.ts'), JSON.stringify(setUps), accuracy],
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
  return writeProjectFile(folder, name, entries, tree);
}

/** `<name>.kvproj` in `folder` with these run entries and set-up tree. Returns its path. */
export function writeProjectFile(folder, name, entries, tree = {}) {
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

/**
 * A run folder as the engine leaves it, generated without running it: a scan of `nx` positions
 * along x (one row) of `samples` samples each, a side-drilled hole's report. Its side view is
 * about `nx * samples * 24` bytes of JSON. `sample(i)` gives the i-th stored float (a damped sine
 * by default).
 */
export function writeGeneratedRun(folder, { nx, samples, sample = null }) {
  mkdirSync(folder, { recursive: true });
  writeFileSync(
    path.join(folder, 'utPelmin.txt'),
    [
      "The component's compressional and shear wavespeeds are: 5900.0 3200.0",
      'SV type with beam angle: 45.0',
      'Rectangular probe with sides in x and y dirs: 10.0 10.0',
      'Defect is a side-drilled hole with diameter: 1.5',
      'The x- and y- coordinates of the defect centre are: 50.0 50.0',
      'The depth to the centre of the defect is: 15.0',
      'Scan along x axis, start, end and increment',
      `  in mm (0 is above the defect): 0.0 ${nx - 1}.0 1.0`,
      'Scan along y axis, start, end and increment',
      '  in mm (0 is above the defect): 0.0 0.0 1.0',
      'Frequency and bandwidth: 2.0 0.5',
      'The number of frequencies used are: 64',
      'The time start, end, and increment: 10.0 30.0 0.01',
      'The accuracy index is: 3',
      ''
    ].join('\r\n')
  );
  const cscan = new Float32Array(10 + nx);
  cscan[0] = nx;
  cscan[2] = samples;
  cscan[7] = 1;
  writeFileSync(path.join(folder, 'utPelmin-C.dat'), Buffer.from(cscan.buffer));
  const ascan = new Float32Array(nx * samples);
  for (let i = 0; i < ascan.length; i++)
    ascan[i] = sample ? sample(i) : Math.sin(i * 0.05) * Math.exp(-(i % samples) / 700);
  writeFileSync(path.join(folder, 'utPelmin-A.dat'), Buffer.from(ascan.buffer));
}
