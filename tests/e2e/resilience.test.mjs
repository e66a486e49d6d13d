// The program under strain: a long export or import runs while the window goes on painting and
// answering, and shows that it works.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { randomFillSync } from 'node:crypto';
import path from 'node:path';
import { after, before, beforeEach, describe, it } from 'node:test';
import { By, makeProgramFolder, settle, sleep, startProgram, waitFor } from './harness.mjs';

const WAIT = 120000;
const folder = makeProgramFolder();
const work = path.join(folder.base, 'work');
const shots = process.env.KELVARA_E2E_SHOTS;

after(() => {
  rmSync(folder.base, { recursive: true, force: true });
});

/**
 * A project whose one run holds `megabytes` of data that does not compress, so that packing it
 * takes a while on any machine.
 */
function writeLargeProject(dir, name, megabytes) {
  const run = path.join(dir, 'simulations', name, 'run1');
  mkdirSync(run, { recursive: true });
  writeFileSync(path.join(run, 'utPelmin.txt'), 'report of run1\n');
  const data = Buffer.alloc(megabytes << 20);
  for (let at = 0; at < data.length; at += 1 << 24) randomFillSync(data, at, Math.min(1 << 24, data.length - at));
  writeFileSync(path.join(run, 'utPelmin-A.dat'), data);
  const file = path.join(dir, `${name}.kvproj`);
  const runs = [{ group: '', name: 'run1', dir: `simulations\\${name}\\run1` }];
  writeFileSync(file, JSON.stringify({ name, data: { tree: {}, postprocessor: runs } }, null, 4));
  return file;
}

const button = (app, name) => app.driver.findElement(By.xpath(`//button[normalize-space()='${name}' or @aria-label='${name}']`));
const entry = (app, name) => app.driver.findElement(By.xpath(`//ul//button[normalize-space()='${name}']`));
const centre = (app) => app.script("return document.querySelector('[data-testid=title-centre]').textContent.trim()");
const busyMark = (app) => app.script("return document.querySelector('[data-testid=busy-mark]')?.getAttribute('aria-label') ?? null");

async function fileMenu(app, name) {
  if (!(await app.script("return !!document.querySelector('#fileMenuDropdown ul')"))) await button(app, 'File').click();
  await waitFor(() => app.script("return !!document.querySelector('#fileMenuDropdown ul')"), 'the File menu');
  return entry(app, name);
}

/** Starts noting the gaps between the page's frames; `frameGaps` gives the longest and how many. */
function noteFrames(app) {
  return app.script(`window.__frames = { last: performance.now(), longest: 0, count: 0 };
    const tick = (now) => {
      const f = window.__frames;
      f.longest = Math.max(f.longest, now - f.last);
      f.last = now;
      f.count++;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);`);
}
const frameGaps = (app) => app.script('return { longest: Math.round(window.__frames.longest), count: window.__frames.count }');

async function pictures(app, name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  for (const [width, height] of [[1200, 800], [960, 640]]) {
    await app.driver.manage().window().setRect({ width, height });
    await waitFor(() => app.script('return window.innerWidth === arguments[0]', width), `the window ${width} wide`);
    await sleep(300);
    writeFileSync(path.join(shots, `${name}-${width}.png`), Buffer.from(await app.driver.takeScreenshot(), 'base64'));
  }
}

describe('a long export or import', () => {
  let app;
  let project;
  const archive = path.join(work, 'archive', 'Large.bzip2');
  // Starts the program as the cases here expect it; again for a case after one that left it unusable.
  async function start() {
    mkdirSync(path.dirname(archive), { recursive: true });
    project = writeLargeProject(path.join(work, 'project'), 'Large', 256);
    app = await startProgram(folder);
    return app;
  }
  before(start);
  beforeEach(async () => {
    app = await settle(app, { restart: start });
  });
  after(async () => {
    await app?.stop();
  });

  it('leaves the window answering and shows a busy mark in the title bar until it ends', async (t) => {
    app.answerDialogs(project);
    await (await fileMenu(app, 'Open project')).click();
    await waitFor(async () => (await centre(app)) === 'Large', WAIT, 'the opened project').catch(async (e) => {
      throw new Error(`${e.message}: ${await centre(app)} ${JSON.stringify(app.askedDialogs())}`);
    });
    await noteFrames(app);

    app.answerDialogs(archive);
    await (await fileMenu(app, 'Export project')).click();
    // The page answers while the export's call is still open (the mark goes when its answer
    // comes, and a window held by the export would answer the driver only after that), and the
    // title bar shows the work with the project's name beside it.
    const during = await waitFor(async () => {
      const mark = await busyMark(app);
      return mark ? { mark, name: await centre(app) } : null;
    }, WAIT, 'the busy mark');
    assert.deepEqual(during, { mark: 'Exporting the project', name: 'Large' });
    const menu = await app.script("return !!document.querySelector('#fileMenuDropdown ul')");
    if (menu) await button(app, 'File').click();
    await pictures(app, 'busy-export');
    await app.driver.manage().window().setRect({ width: 1200, height: 800 });

    await waitFor(async () => (await busyMark(app)) === null, WAIT, 'the busy mark to go');
    assert.match(execFileSync('unzip', ['-t', archive]).toString(), /No errors detected/);
    t.diagnostic(`export: longest frame gap ${JSON.stringify(await frameGaps(app))} ms`);
  });

  it('answers the page while an import runs', async (t) => {
    const destination = path.join(work, 'imported');
    mkdirSync(destination, { recursive: true });
    await noteFrames(app);
    await app.script(`window.__import = { settled: false };
      window.__kelvara.invoke('import_bzip2', { archiveFile: arguments[0], destinationFolder: arguments[1] })
        .then((v) => (window.__import = { settled: true, value: v }),
              (e) => (window.__import = { settled: true, error: String(e) }));`, archive, destination);
    // A query sent after the import is answered after it, in the order the calls were made;
    // the page itself answers meanwhile.
    await app.script(`window.__after = null;
      window.__kelvara.invoke('loaded_results_top', {}).then(() => (window.__after = window.__import.settled));`);
    const meanwhile = await app.script('return window.__import.settled');
    await waitFor(() => app.script('return window.__import.settled'), WAIT, 'the import');
    const result = await app.script('return window.__import');
    assert.equal(result.value, path.join(destination, 'Large.kvproj'), JSON.stringify(result));
    await waitFor(() => app.script('return window.__after !== null'), WAIT, 'the query after the import');
    assert.equal(await app.script('return window.__after'), true, 'the query was answered before the import');
    assert.equal(meanwhile, false, 'the page answered only once the import had ended');
    t.diagnostic(`import: longest frame gap ${JSON.stringify(await frameGaps(app))} ms`);
  });
});
