// A large view reply in the real web view: the time from the page's call of
// "loaded_results_side" to its value, against JSON.parse of the same reply text in the page.
// The side view of a generated run (101 x positions, 1,200 samples each) is about 3 MB of JSON.
// Prints the medians over the runs and their ratio; also the bare round trip of the text (the
// same message without parsing), which tells the channel from the parse.
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/reply_bench.mjs [runs]
import { makeProgramFolder, startProgram } from '../tests/e2e/harness.mjs';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';

const runs = Number(process.argv[2] ?? 30);
const nx = 101;
const samples = 1200;

function writeRun(folder) {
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
  for (let i = 0; i < ascan.length; i++) ascan[i] = Math.sin(i * 0.05) * Math.exp(-(i % samples) / 700);
  writeFileSync(path.join(folder, 'utPelmin-A.dat'), Buffer.from(ascan.buffer));
}

const folder = makeProgramFolder();
const run = path.join(folder.base, 'run');
writeRun(run);
const app = await startProgram(folder);
try {
  const result = await app.call(
    `const [run, runs] = args;
     const k = window.__kelvara;
     await k.invoke('results_load', { path: run, downsample: 1 });
     const handler = window.webkit.messageHandlers.kelvara;
     const message = JSON.stringify({ cmd: 'loaded_results_side', args: { y: 0 } });
     const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
     const call = [], bare = [], parse = [];
     let text = '';
     for (let i = 0; i < runs; i++) {
       let t0 = performance.now();
       const value = await k.invoke('loaded_results_side', { y: 0 });
       call.push(performance.now() - t0);
       if (!Array.isArray(value) || value.length !== ${nx * samples}) throw 'unexpected reply';
       t0 = performance.now();
       const reply = await handler.postMessage(message);
       if (typeof reply !== "string") throw "unexpected reply";
       bare.push(performance.now() - t0);
       text = reply;
       t0 = performance.now();
       const parsed = JSON.parse(text);
       parse.push(performance.now() - t0);
       if (parsed.length !== value.length) throw 'unexpected parse';
     }
     return { bytes: text.length, call: median(call), bare: median(bare), parse: median(parse) };`,
    run,
    runs
  );
  if (!result.ok) throw new Error(result.error);
  const { bytes, call, bare, parse } = result.value;
  console.log(`side-view reply of ${(bytes / 1e6).toFixed(2)} MB, medians of ${runs} runs:`);
  console.log(`  call to value        ${call.toFixed(1)} ms (${(bytes / 1e3 / call).toFixed(0)} MB/s)`);
  console.log(`  bare round trip      ${bare.toFixed(1)} ms (the text only, not parsed)`);
  console.log(`  JSON.parse in page   ${parse.toFixed(1)} ms`);
  console.log(`  call / JSON.parse    ${(call / parse).toFixed(2)} (target <= 1.5)`);
} finally {
  await app.stop();
  rmSync(folder.base, { recursive: true, force: true });
}
