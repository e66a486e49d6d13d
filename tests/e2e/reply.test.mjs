// The reply channel of the real program: large replies through the page extension's shared
// memory (rows of numbers as the numbers that JSON.parse reads from their text, other texts as
// they are), once and in the order of the calls, with nothing left behind; and the same values
// through the script message replies when the program runs without its page extension.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, beforeEach, describe, it } from 'node:test';
import { makeProgramFolder, settle, startProgram, webProcesses } from './harness.mjs';
import { writeGeneratedRun } from './support/runs.mjs';

// 11 positions of 1,200 samples: a side view of about 300 KB, well above the size from which
// replies go through shared memory.
const run = { nx: 11, samples: 1200 };

// Floats of every kind a reply can hold: whole and fractional, tiny and huge, negative zero, and
// the non-finite ones that JSON writes as null.
const specials = [NaN, Infinity, -Infinity, -0, 1e-45, 1.1754942e-38, 3.4028235e38, 0.1, 1e-7, 123456.79, -2.5];
const sample = (i) => (i % 97 < specials.length ? specials[i % 97] : Math.sin(i * 0.05) * Math.exp(-(i % run.samples) / 700));

// The page's raw answers to a side view call from a caller that can take held replies and from
// one that cannot, what was taken for the first (twice), and how the bridge's value compares
// with JSON.parse of the full text: number for number (negative zero too), and made of the
// page's own arrays.
const readSideView = `
  const [folder] = args;
  const k = window.__kelvara;
  await k.invoke('results_load', { path: folder, downsample: 1 });
  const handler = window.webkit.messageHandlers.kelvara;
  const take = window.__kelvaraTakeReply;
  const call = { cmd: 'loaded_results_side', args: { y: 0 } };
  const raw = await handler.postMessage(JSON.stringify({ ...call, canTake: true }));
  const text = await handler.postMessage(JSON.stringify(call));
  const small = await handler.postMessage(JSON.stringify({ cmd: 'plugin:app|version', args: {}, canTake: true }));
  const ticket = typeof raw === 'object' && raw !== null ? raw.take : null;
  const taken = ticket ? take(ticket) : raw;
  const again = ticket ? take(ticket) : null;
  const value = await k.invoke('loaded_results_side', { y: 0 });
  const parsed = JSON.parse(text);
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  let differences = 0;
  let nulls = 0;
  for (let i = 0; i < parsed.length; i++)
    for (let j = 0; j < 3; j++) {
      if (!Object.is(value[i][j], parsed[i][j])) differences++;
      if (value[i][j] === null) nulls++;
    }
  return {
    hasTake: typeof take === 'function',
    ticket,
    rows: raw && raw.rows,
    taken: taken instanceof Float64Array ? 'numbers ' + taken.length : typeof taken,
    takenAgain: again === undefined ? 'undefined' : again,
    small,
    textType: typeof text,
    textLength: text.length,
    textDigest: Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join(''),
    points: value.length,
    differences,
    nulls,
    ownArrays: Array.isArray(value) && value instanceof Object && value.every((row) => Array.isArray(row) && row instanceof Array),
    sameText: JSON.stringify(value) === JSON.stringify(parsed)
  };`;

function runFolder(folder) {
  const dir = path.join(folder.base, 'run');
  writeGeneratedRun(dir, { ...run, sample });
  return dir;
}

// The program's own process and its web processes.
function processes(app) {
  return { ui: app.pids[0], web: webProcesses(app.pids) };
}

// Open descriptors of a process, and how many of them, and of its mappings, are reply files.
function replyFiles(pid) {
  const fds = readdirSync(`/proc/${pid}/fd`);
  let files = 0;
  for (const fd of fds) {
    try {
      if (readlinkSync(`/proc/${pid}/fd/${fd}`).includes('memfd:kelvara-reply')) files++;
    } catch {
      // closed meanwhile
    }
  }
  const mappings = readFileSync(`/proc/${pid}/maps`, 'utf8')
    .split('\n')
    .filter((line) => line.includes('memfd:kelvara-reply')).length;
  return { descriptors: fds.length, files, mappings };
}

// The answers resolve in the order of their calls. An event runs when it reaches the page, which
// may be before answers given ahead of it resolve; but the "log" command's event is sent before
// its answer.
function assertCallOrder(result, answers) {
  assert.ok(result.ok, result.error);
  assert.deepEqual(result.value.filter((seen) => seen !== 'log event'), answers);
  const event = result.value.indexOf('log event');
  assert.ok(event >= 0 && event < result.value.indexOf('log answer'), result.value.join(', '));
}

let sharedText = null;

describe('with the page extension', () => {
  const folder = makeProgramFolder();
  const dir = runFolder(folder);
  let app;
  // Starts the program as the cases here expect it; again for a case after one that left it unusable.
  async function start() {
    app = await startProgram(folder);
    return app;
  }
  before(start);
  beforeEach(async () => {
    app = await settle(app, { restart: start });
  });
  after(async () => {
    await app?.stop();
    rmSync(folder.base, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  it('hands a large reply over by a ticket, once, as the numbers of its text, and a small one in full', async () => {
    const result = await app.call(readSideView, dir);
    assert.ok(result.ok, result.error);
    const v = result.value;
    assert.equal(v.hasTake, true);
    assert.match(v.ticket, /^[0-9a-f]{16}$/);
    assert.equal(v.rows, 3);
    assert.equal(v.taken, `numbers ${3 * run.nx * run.samples}`);
    assert.equal(v.takenAgain, 'undefined', 'a taken reply is gone');
    assert.equal(v.small, '"0.0.0"');
    assert.equal(v.textType, 'string', 'a caller that cannot take gets the text');
    assert.ok(v.textLength > 64 * 1024, `a reply of ${v.textLength} bytes`);
    assert.equal(v.points, run.nx * run.samples);
    assert.equal(v.differences, 0, 'every number is the one JSON.parse reads from the text');
    assert.ok(v.nulls > 0, 'the non-finite samples came as null');
    assert.equal(v.ownArrays, true);
    assert.equal(v.sameText, true);
    sharedText = v.textDigest;
  });

  it('hands a large text over by a ticket as the same text', async () => {
    const file = path.join(folder.base, 'large.txt');
    const content = Array.from({ length: 9000 }, (_, i) => `line ${i}: "quoted" \\ ünïcödé ✓\t`).join('\n');
    writeFileSync(file, content);
    const result = await app.call(`
      const [file] = args;
      const handler = window.webkit.messageHandlers.kelvara;
      const message = { cmd: 'plugin:fs|read_text_file', args: { path: file } };
      const raw = await handler.postMessage(JSON.stringify({ ...message, canTake: true }));
      const held = typeof raw === 'object' && raw !== null && typeof raw.take === 'string';
      const taken = held ? window.__kelvaraTakeReply(raw.take) : null;
      const value = await window.__kelvara.host.fs.readTextFile(file);
      return { held, rows: 'rows' in Object(raw), taken, value };`, file);
    assert.ok(result.ok, result.error);
    assert.equal(result.value.held, true);
    assert.equal(result.value.rows, false);
    assert.equal(result.value.taken, JSON.stringify(content));
    assert.equal(result.value.value, content);
  });

  it('reads a file of 20 MB as the list of its bytes', async (t) => {
    const file = path.join(folder.base, 'large.bin');
    const bytes = randomBytes(20 << 20);
    writeFileSync(file, bytes);
    const result = await app.call(`
      const [file] = args;
      const t0 = performance.now();
      const value = await window.__kelvara.invoke('plugin:fs|read_file', { path: file });
      const ms = performance.now() - t0;
      let sum = 0;
      for (let i = 0; i < value.length; i++) sum = (sum * 31 + value[i]) >>> 0;
      return { array: Array.isArray(value), length: value.length, first: value.slice(0, 8), last: value[value.length - 1], sum, ms };`, file);
    assert.ok(result.ok, result.error);
    let sum = 0;
    for (const b of bytes) sum = (sum * 31 + b) >>> 0;
    assert.equal(result.value.array, true);
    assert.equal(result.value.length, bytes.length);
    assert.deepEqual(result.value.first, [...bytes.subarray(0, 8)]);
    assert.equal(result.value.last, bytes[bytes.length - 1]);
    assert.equal(result.value.sum, sum, 'every byte as it is in the file');
    t.diagnostic(`read_file of 20 MB: ${Math.round(result.value.ms)} ms`);
    rmSync(file);
  });

  it('takes a call whose flags are of the wrong type as if they were absent', async () => {
    const result = await app.call(`
      const handler = window.webkit.messageHandlers.kelvara;
      const answers = [];
      for (const flags of [{ canTake: 'yes' }, { bytes: 1 }, { canTake: null, bytes: 'no' }])
        answers.push(await handler.postMessage(JSON.stringify({ cmd: 'plugin:app|version', args: {}, ...flags })));
      return answers;`);
    assert.deepEqual(result, { ok: true, value: ['"0.0.0"', '"0.0.0"', '"0.0.0"'] });
  });

  it('gives nothing for a ticket it does not hold', async () => {
    const result = await app.call(`
      const take = window.__kelvaraTakeReply;
      return [take('0000000000000000'), take('not a ticket'), take('')].map((v) => v === undefined);`);
    assert.deepEqual(result, { ok: true, value: [true, true, true] });
  });

  it('resolves the answers in the order of the calls', async () => {
    const result = await app.call(`
      const [folder] = args;
      const k = window.__kelvara;
      await k.invoke('results_load', { path: folder, downsample: 1 });
      const seen = [];
      const stop = await k.host.events.listen('log', () => seen.push('log event'));
      const calls = [
        k.invoke('loaded_results_side', { y: 0 }).then(() => seen.push('side view')),
        k.invoke('plugin:app|version').then(() => seen.push('version')),
        k.invoke('log', { message: 'order', level: 'info' }).then(() => seen.push('log answer')),
        k.invoke('loaded_results_side', { y: 0 }).then(() => seen.push('side view again')),
        k.invoke('loaded_results_metadata').then(() => seen.push('metadata'))
      ];
      await Promise.all(calls);
      stop();
      return seen;`, dir);
    // The program's commands answer in the order of their calls, a large answer through the
    // page extension included; the shell's own services answer beside them without waiting for
    // the commands' worker, so the version's place among them is not fixed.
    assert.ok(result.ok, result.error);
    assert.equal(result.value.filter((seen) => seen === 'version').length, 1, result.value.join(', '));
    assertCallOrder(
      { ok: true, value: result.value.filter((seen) => seen !== 'version') },
      ['side view', 'log answer', 'side view again', 'metadata']
    );
  });

  it('leaves no reply file open or mapped over 1,000 large replies', async () => {
    const loop = (count) => app.call(`
      const [folder, count] = args;
      const k = window.__kelvara;
      await k.invoke('results_load', { path: folder, downsample: 1 });
      let points = 0;
      for (let i = 0; i < count; i++) points += (await k.invoke('loaded_results_side', { y: 0 })).length;
      return points;`, dir, count);
    assert.deepEqual(await loop(20), { ok: true, value: 20 * run.nx * run.samples });
    const { ui, web } = processes(app);
    assert.ok(web.length > 0, 'the web process is found');
    const before = [ui, ...web].map(replyFiles);
    // Ten scripts of 100 calls: one script of 1,000 can outlast the driver's script time-out on a
    // busy machine, which says nothing about the files.
    for (let round = 0; round < 10; round++) {
      assert.deepEqual(await loop(100), { ok: true, value: 100 * run.nx * run.samples });
    }
    const after = [ui, ...web].map(replyFiles);
    after.forEach((files, i) => {
      assert.equal(files.files, 0, 'no reply file left open');
      assert.equal(files.mappings, 0, 'no reply file left mapped');
      // Other descriptors come and go (the driver's connections); a leak would be one per call.
      assert.ok(files.descriptors <= before[i].descriptors + 10, `${before[i].descriptors} -> ${files.descriptors}`);
    });
  });
});

describe('without the page extension', () => {
  const folder = makeProgramFolder({ pageExtension: false });
  const dir = runFolder(folder);
  let app;
  // Starts the program as the cases here expect it; again for a case after one that left it unusable.
  async function start() {
    app = await startProgram(folder);
    return app;
  }
  before(start);
  beforeEach(async () => {
    app = await settle(app, { restart: start });
  });
  after(async () => {
    await app?.stop();
    rmSync(folder.base, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  it('sends every reply in full, with the same values', async () => {
    const result = await app.call(readSideView, dir);
    assert.ok(result.ok, result.error);
    const v = result.value;
    assert.equal(v.hasTake, false);
    assert.equal(v.ticket, null, 'the large reply came in full');
    assert.equal(v.taken, 'string');
    assert.equal(v.small, '"0.0.0"');
    assert.equal(v.points, run.nx * run.samples);
    assert.equal(v.differences, 0);
    assert.ok(v.nulls > 0);
    assert.equal(v.ownArrays, true);
    assert.equal(v.sameText, true);
    if (sharedText !== null) assert.equal(v.textDigest, sharedText, 'both ways give the same text');
  });

  it('resolves the answers in the order of the calls', async () => {
    const result = await app.call(`
      const k = window.__kelvara;
      const seen = [];
      const stop = await k.host.events.listen('log', () => seen.push('log event'));
      await Promise.all([
        k.invoke('loaded_results_side', { y: 0 }).then(() => seen.push('side view')),
        k.invoke('log', { message: 'order', level: 'info' }).then(() => seen.push('log answer'))
      ]);
      stop();
      return seen;`);
    assertCallOrder(result, ['side view', 'log answer']);
  });
});
