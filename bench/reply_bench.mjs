// A large view reply in the real web view: the time from the page's call of
// "loaded_results_side" to its value, against JSON.parse of the same reply text in the page.
// The side view of a generated run (101 x positions, 1,200 samples each) is about 3 MB of JSON.
// Prints the medians over the runs and their ratio; also the bare round trip of the text (the
// same message without parsing), which tells the channel from the parse.
// With --without-extension the program runs without its page extension, so that every reply
// travels in the script message reply itself.
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/reply_bench.mjs [runs] [--without-extension]
import { makeProgramFolder, startProgram } from '../tests/e2e/harness.mjs';
import { writeGeneratedRun } from '../tests/e2e/support/runs.mjs';
import { rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const options = process.argv.slice(2);
const runs = Number(options.find((o) => !o.startsWith('--')) ?? 30);
const pageExtension = !options.includes('--without-extension');
const nx = 101;
const samples = 1200;

const folder = makeProgramFolder({ pageExtension });
const run = path.join(folder.base, 'run');
writeGeneratedRun(run, { nx, samples });
const app = await startProgram(folder);
try {
  const result = await app.call(
    `const [run, runs] = args;
     const k = window.__kelvara;
     await k.invoke('results_load', { path: run, downsample: 1 });
     const handler = window.webkit.messageHandlers.kelvara;
     const take = window.__kelvaraTakeReply;
     let shared = false;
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
       // Held by the page extension: the reply names its ticket.
       shared = typeof reply === 'object' && reply !== null && typeof reply.take === 'string';
       const got = shared ? take(reply.take) : reply;
       if (typeof got !== 'string') throw 'unexpected reply';
       bare.push(performance.now() - t0);
       text = got;
       t0 = performance.now();
       const parsed = JSON.parse(text);
       parse.push(performance.now() - t0);
       if (parsed.length !== value.length) throw 'unexpected parse';
     }
     return { bytes: text.length, shared, call: median(call), bare: median(bare), parse: median(parse) };`,
    run,
    runs
  );
  if (!result.ok) throw new Error(result.error);
  const { bytes, shared, call, bare, parse } = result.value;
  console.log(`side-view reply of ${(bytes / 1e6).toFixed(2)} MB, medians of ${runs} runs, load average ${os.loadavg()[0].toFixed(1)}:`);
  console.log(`  channel              ${shared ? 'shared memory through the page extension' : 'in the script message reply'}`);
  console.log(`  call to value        ${call.toFixed(1)} ms (${(bytes / 1e3 / call).toFixed(0)} MB/s)`);
  console.log(`  bare round trip      ${bare.toFixed(1)} ms (the text only, not parsed)`);
  console.log(`  JSON.parse in page   ${parse.toFixed(1)} ms`);
  console.log(`  call / JSON.parse    ${(call / parse).toFixed(2)} (target <= 1.5)`);
} finally {
  await app.stop();
  rmSync(folder.base, { recursive: true, force: true });
}
