// The reply channel of the real program: large replies through the page extension's shared
// memory, once and in the order of the calls, with nothing left behind; and the same values
// through the script message replies when the program runs without its page extension.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, readlinkSync, rmSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { makeProgramFolder, startProgram } from './harness.mjs';
import { writeGeneratedRun } from './support/runs.mjs';

// 11 positions of 1,200 samples: a side view of about 300 KB, well above the size from which
// replies go through shared memory.
const run = { nx: 11, samples: 1200 };

// The page's raw answer to a side view call and to a small call, the text taken for the first,
// whether the same ticket can be taken twice, and whether the bridge's value equals the text.
const readSideView = `
  const [folder] = args;
  const k = window.__kelvara;
  await k.invoke('results_load', { path: folder, downsample: 1 });
  const handler = window.webkit.messageHandlers.kelvara;
  const take = window.__kelvaraTakeReply;
  const raw = await handler.postMessage(JSON.stringify({ cmd: 'loaded_results_side', args: { y: 0 } }));
  const small = await handler.postMessage(JSON.stringify({ cmd: 'plugin:app|version', args: {} }));
  const ticket = typeof raw === 'object' && raw !== null ? raw.take : null;
  const text = typeof raw === 'string' ? raw : take(ticket);
  const again = ticket ? take(ticket) : null;
  const value = await k.invoke('loaded_results_side', { y: 0 });
  return {
    hasTake: typeof take === 'function',
    ticket,
    text,
    takenAgain: again === undefined ? 'undefined' : again,
    small,
    sameValue: JSON.stringify(value) === JSON.stringify(JSON.parse(text))
  };`;

function runFolder(folder) {
  const dir = path.join(folder.base, 'run');
  writeGeneratedRun(dir, run);
  return dir;
}

// The program's own process and its web processes.
function processes(app) {
  const ui = app.pids[0];
  const web = [];
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const [, name, rest] = stat.match(/^\d+ \((.*)\) (.*)$/s);
      if (name.startsWith('WebKitWebProces') && Number(rest.split(' ')[1]) === ui) web.push(Number(pid));
    } catch {
      // gone meanwhile
    }
  }
  return { ui, web };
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

let fullText = null;
let sharedText = null;

describe('with the page extension', () => {
  const folder = makeProgramFolder();
  const dir = runFolder(folder);
  let app;
  before(async () => {
    app = await startProgram(folder);
  });
  after(async () => {
    await app?.stop();
    rmSync(folder.base, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  it('hands a large reply over by a ticket, once, and a small one in full', async () => {
    const result = await app.call(readSideView, dir);
    assert.ok(result.ok, result.error);
    const { hasTake, ticket, text, takenAgain, small, sameValue } = result.value;
    assert.equal(hasTake, true);
    assert.match(ticket, /^[0-9a-f]{16}$/);
    assert.ok(text.length > 64 * 1024, `a reply of ${text.length} bytes`);
    assert.equal(JSON.parse(text).length, run.nx * run.samples);
    assert.equal(takenAgain, 'undefined', 'a taken reply is gone');
    assert.equal(small, '"0.0.0"');
    assert.equal(sameValue, true);
    sharedText = text;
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
    assertCallOrder(result, ['side view', 'version', 'log answer', 'side view again', 'metadata']);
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
    assert.deepEqual(await loop(1000), { ok: true, value: 1000 * run.nx * run.samples });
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
  before(async () => {
    app = await startProgram(folder);
  });
  after(async () => {
    await app?.stop();
    rmSync(folder.base, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  it('sends every reply in full, with the same values', async () => {
    const result = await app.call(readSideView, dir);
    assert.ok(result.ok, result.error);
    const { hasTake, ticket, text, small, sameValue } = result.value;
    assert.equal(hasTake, false);
    assert.equal(ticket, null, 'the large reply came in full');
    assert.equal(small, '"0.0.0"');
    assert.equal(sameValue, true);
    fullText = text;
    assert.equal(JSON.parse(text).length, run.nx * run.samples);
    if (sharedText !== null) assert.equal(fullText, sharedText, 'both ways give the same text');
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
