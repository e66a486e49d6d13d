// A large view reply in the real web view: the time from the page's call of
// "loaded_results_side" to its value, against the bare held round trip of the same reply (the
// floor: the reply taken from the page extension, not yet made into the value), taking turns.
// The side view of a generated run (101 x positions, 1,200 samples each) is about 3 MB of JSON.
// Prints the medians over the runs and their ratio; also the bare round trip of the JSON text
// in the script message reply (not parsed), JSON.parse of that text, and the call against it.
// With --without-extension the program runs without its page extension, so that every reply
// travels in the script message reply itself, and the floor is the text round trip and its parse.
//   xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" node bench/reply_bench.mjs [runs] [--without-extension]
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
  // The rounds take minutes on a loaded machine; the driver's default script time is 30 s.
  await app.driver.manage().setTimeouts({ script: 600000 });
  const result = await app.call(
    `const [run, runs] = args;
     const k = window.__kelvara;
     await k.invoke('results_load', { path: run, downsample: 1 });
     const handler = window.webkit.messageHandlers.kelvara;
     const take = window.__kelvaraTakeReply;
     const call = { cmd: 'loaded_results_side', args: { y: 0 } };
     // Without "canTake" the reply comes in full, as its JSON text.
     const asText = JSON.stringify(call);
     const asHeld = JSON.stringify({ ...call, canTake: true });
     const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
     const times = { call: [], bare: [], parse: [], held: [] };
     let text = '';
     let form = 'in the script message reply';
     // The three take turns, the first of each round moving on by one, so that none always runs
     // on a cache or a collector another has warmed.
     const steps = [
       async () => {
         const t0 = performance.now();
         const value = await k.invoke('loaded_results_side', { y: 0 });
         times.call.push(performance.now() - t0);
         if (!Array.isArray(value) || value.length !== ${nx * samples}) throw 'unexpected reply';
       },
       async () => {
         let t0 = performance.now();
         text = await handler.postMessage(asText);
         times.bare.push(performance.now() - t0);
         if (typeof text !== 'string') throw 'unexpected reply';
         t0 = performance.now();
         const parsed = JSON.parse(text);
         times.parse.push(performance.now() - t0);
         if (parsed.length !== ${nx * samples}) throw 'unexpected parse';
       }
     ];
     if (typeof take === 'function')
       steps.push(async () => {
         const t0 = performance.now();
         const reply = await handler.postMessage(asHeld);
         const got = typeof reply === 'object' && reply !== null ? take(reply.take) : reply;
         times.held.push(performance.now() - t0);
         if (got instanceof Float64Array) form = 'numbers through the page extension';
         else if (typeof got === 'string' && got !== reply) form = 'text through the page extension';
       });
     for (let i = 0; i < runs; i++)
       for (let j = 0; j < steps.length; j++) await steps[(i + j) % steps.length]();
     const m = Object.fromEntries(Object.entries(times).map(([k, v]) => [k, v.length ? median(v) : null]));
     return { bytes: text.length, form, ...m };`,
    run,
    runs
  );
  if (!result.ok) throw new Error(result.error);
  const { bytes, form, call, bare, parse, held } = result.value;
  console.log(`side-view reply of ${(bytes / 1e6).toFixed(2)} MB, medians of ${runs} runs, load average ${os.loadavg()[0].toFixed(1)}:`);
  console.log(`  large replies        ${form}`);
  console.log(`  call to value        ${call.toFixed(1)} ms (${(bytes / 1e3 / call).toFixed(0)} MB/s of JSON text)`);
  console.log(`  bare text round trip ${bare.toFixed(1)} ms (the JSON text in the script message reply, not parsed)`);
  if (held !== null) console.log(`  bare held round trip ${held.toFixed(1)} ms (the reply taken from the page extension, not made into the value)`);
  console.log(`  JSON.parse in page   ${parse.toFixed(1)} ms`);
  // The floor is the cheapest way to have the reply in the page: the held round trip, or without
  // the page extension the text round trip and its parse.
  const floor = held ?? bare + parse;
  const floorName = held !== null ? 'bare held round trip' : 'bare text round trip + JSON.parse';
  console.log(`  call / floor         ${(call / floor).toFixed(2)} (the floor: ${floorName}, ${floor.toFixed(1)} ms)`);
  console.log(`  call / JSON.parse    ${(call / parse).toFixed(2)}`);
} finally {
  await app.stop();
  rmSync(folder.base, { recursive: true, force: true });
}
