// The 3D set-up view in the real program: loaded after the first page, drawn behind the
// preprocessor page, following the tree editor frame by frame, idle when nothing changes,
// hidden by the results page without being rebuilt, and released with the frame.
import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, beforeEach, describe, it } from 'node:test';
import { deadline, makeProgramFolder, settle, sleep, startProgram, waitFor } from './harness.mjs';

const folder = makeProgramFolder();
// The web process may still be writing its shader cache when the program has ended.
after(() => rmSync(folder.base, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }));

const END = '\uE010';
const BACKSPACE = '\uE003';

/** Runs `body` in the page with `s` the scene's probe (present only under the driver). */
function probe(app, body, ...args) {
  return app.script(`const s = window.__kelvaraScene; ${body}`, ...args);
}

/** Waits until no frame has been drawn for a while (software GL draws a frame in ~0.5 s). */
async function settled(app) {
  let last = -1;
  for (const end = Date.now() + deadline(); Date.now() < end; ) {
    const frames = await probe(app, 'return s ? s.frames : -1');
    if (frames > 0 && frames === last) return frames;
    last = frames;
    await sleep(1500);
  }
  throw new Error('the scene kept drawing');
}

/**
 * Makes one change through the page and waits for the first frame drawn after it; gives the
 * frame count before, and the readings of the scene's objects in that frame.
 */
async function changeAndDraw(app, change, names) {
  const before = await settled(app);
  await change();
  const reading = await app.call(
    `const s = window.__kelvaraScene;
     while (s.frames === args[0]) await new Promise((r) => requestAnimationFrame(r));
     return { frames: s.frames, objects: Object.fromEntries(args[1].map((n) => [n, s.object(n)])) };`,
    before,
    names
  );
  assert.ok(reading.ok, reading.error);
  return { before, ...reading.value };
}

const close = (actual, expected, what) =>
  expected.forEach((v, i) => assert.ok(Math.abs(actual[i] - v) < 1e-3, `${what}: ${actual} against ${expected}`));

const TOP_FACE_OBJECTS = ['specimen-block', 'grid-across-x', 'grid-across-z', 'transmitter-marker', 'defect'];

function assertTopFace(objects, height) {
  close(objects['specimen-block'].min, [-0.1, 0, -2.1], 'block bottom corner');
  close(objects['specimen-block'].max, [6.1, height, 2.1], 'block top corner');
  close(objects['grid-across-x'].position, [3, height + 0.01, 0], 'grid across x');
  close(objects['grid-across-z'].position, [3, height + 0.01, 0], 'grid across z');
  close(objects['transmitter-marker'].min, [0, height, 0], 'transmitter base');
  close(objects['transmitter-marker'].max, [0, height + 0.5, 0], 'transmitter marker top');
  // The defect stays 1 unit above the block's bottom.
  close(objects.defect.position, [0, 1, 0], 'defect centre');
}

describe('3D set-up view', () => {
  let app;
  // Starts the program as the cases here expect it; again for a case after one that left it unusable.
  async function start() {
    app = await startProgram(folder);
    await waitFor(() => probe(app, 'return !!s'), 'the scene');
    return app;
  }
  before(start);
  beforeEach(async () => {
    app = await settle(app, { restart: start });
  });
  after(async () => {
    await app?.stop();
  });

  it('comes in a chunk of its own, which the first page does not load', async () => {
    // Every script that the preprocessor page's shell names, and whether it holds the renderer.
    const found = await app.call(`
      const holds = async (url) => (await (await fetch(url)).text()).includes('WebGLRenderer');
      const shell = new DOMParser().parseFromString(await (await fetch('/preprocessor')).text(), 'text/html');
      const named = [...shell.querySelectorAll('link[rel=modulepreload], script[src]')].map((e) => e.href || e.src);
      const inline = [...shell.querySelectorAll('script:not([src])')].map((e) => e.textContent).join('');
      const first = [];
      for (const url of named) if (await holds(url)) first.push(url);
      // Loading the scene names its chunks in the page since.
      const later = [];
      for (const link of document.querySelectorAll('link[rel=modulepreload]'))
        if (!named.includes(link.href) && (await holds(link.href))) later.push(link.href);
      return { named: named.length, inline: inline.includes('WebGLRenderer'), first, later };`);
    assert.ok(found.ok, found.error);
    assert.ok(found.value.named > 0, 'the page shell names its scripts');
    assert.deepEqual(found.value.first, []);
    assert.equal(found.value.inline, false);
    assert.equal(found.value.later.length, 1, 'one chunk holds the renderer');
  });

  it("draws the fresh project's block, grids, transmitter, beam, defect and arrows behind the page", async () => {
    await settled(app);
    const layer = await app.script(`const l = document.querySelector('[data-testid=scene-layer]');
      return { visible: getComputedStyle(l).visibility, canvas: !!l.querySelector('canvas') }`);
    assert.deepEqual(layer, { visible: 'visible', canvas: true });
    const objects = await probe(
      app,
      'return Object.fromEntries(arguments[0].map((n) => [n, s.object(n)]))',
      [...TOP_FACE_OBJECTS, 'transmitter-beam', 'axis-x', 'axis-y', 'label-axis-x', 'label-axis-y', 'transmitter-label']
    );
    assertTopFace(objects, 4);
    close(objects['transmitter-beam'].max, [3.536, 4, 0], 'beam box');
    close(objects['transmitter-beam'].min, [0, 0.464, 0], 'beam box');
    close(objects.defect.min, [-0.25, 0.75, -0.25], 'sphere');
    close(objects['axis-x'].min, [6, 0, 0], 'X+ arrow');
    close(objects['axis-x'].max, [8, 0, 0], 'X+ arrow');
    close(objects['axis-y'].min, [3, 0, 2], 'Y+ arrow');
    close(objects['axis-y'].max, [3, 0, 4], 'Y+ arrow');
    // Each label lies flat in the x-y plane, centred on its point, the top of its text at the
    // point's height (the picture's border reaches a little above it), as high as its font.
    for (const [name, at] of [['label-axis-x', [8.2, 0.1, 0]], ['label-axis-y', [3, 0.1, 4.2]], ['transmitter-label', [0, 4.7, 0]]]) {
      const { min, max, visible } = objects[name];
      assert.ok(visible, `${name} shown`);
      assert.ok(Math.abs((min[0] + max[0]) / 2 - at[0]) < 1e-3, `${name} centred: ${min} .. ${max}`);
      assert.ok(Math.abs(min[2] - at[2]) < 1e-3 && Math.abs(max[2] - at[2]) < 1e-3, `${name} flat: ${min} .. ${max}`);
      assert.ok(max[1] >= at[1] && max[1] - at[1] < 0.01, `${name} top at its point: ${max[1]}`);
      assert.ok(max[1] - min[1] > 0.2 && max[1] - min[1] < 0.3, `${name} as high as its font: ${min[1]} .. ${max[1]}`);
    }
    const width = (name) => objects[name].max[0] - objects[name].min[0];
    assert.ok(width('transmitter-label') > 4 * width('label-axis-x'), 'a label as wide as its text');
    writeFileSync(
      path.join(process.env.KELVARA_SCREENSHOTS ?? folder.base, 'preprocessor-scene.png'),
      Buffer.from(await app.driver.takeScreenshot(), 'base64')
    );
  });

  it('draws no frame while nothing changes', async () => {
    const before = await settled(app);
    // What must NOT happen (a frame drawn with nothing changed), over a fixed time of its own.
    await sleep(5000);
    const after = await probe(app, 'return s.frames');
    console.log(`frames drawn in 5 s without a change: ${after - before}`);
    assert.equal(after, before);
  });

  // Frames asked of the web view in three still seconds: the scene's (through the page's frame
  // clock) and every chart painter's on the page (through their own).
  const framesAskedWhileStill = () =>
    app.call(`
      // A painter goes to sleep some frames after its last paint: first a second without any.
      const { echarts: charts } = (await window.__kelvaraResults?.chartLibrary()) ?? {};
      const all = [...document.querySelectorAll('[data-plot] .chart')]
        .map((c) => charts?.getInstanceByDom(c)?.getZr().animation).filter(Boolean);
      for (let quiet = false, end = performance.now() + ${deadline()}; !quiet && performance.now() < end; ) {
        let frames = 0;
        const seen = () => frames++;
        all.forEach((a) => a.on('frame', seen));
        await new Promise((r) => setTimeout(r, 1000));
        all.forEach((a) => a.off('frame', seen));
        quiet = frames === 0;
      }
      const ask = window.requestAnimationFrame;
      let asked = 0;
      window.requestAnimationFrame = (work) => (asked++, ask.call(window, work));
      const { echarts } = (await window.__kelvaraResults?.chartLibrary()) ?? {};
      const painters = [...document.querySelectorAll('[data-plot] .chart')]
        .map((c) => echarts?.getInstanceByDom(c)?.getZr().animation).filter(Boolean);
      let painted = 0;
      const count = () => painted++;
      painters.forEach((a) => a.on('frame', count));
      await new Promise((r) => setTimeout(r, 3000));
      window.requestAnimationFrame = ask;
      painters.forEach((a) => a.off('frame', count));
      return { asked, painted, painters: painters.length };`);

  it('asks the web view for no frame while nothing changes, behind the preprocessor page and the results page', async () => {
    await settled(app);
    const still = await framesAskedWhileStill();
    assert.ok(still.ok, still.error);
    assert.deepEqual(still.value, { asked: 0, painted: 0, painters: 0 }, 'preprocessor page');
    await (await app.script(`return document.querySelector('nav a[href="/results"]')`)).click();
    await waitFor(() => app.script('return !!window.__kelvaraResults'), 'the results page');
    // A layout of four plots, drawn and then left alone.
    await app.script(`const s = window.__kelvaraResults;
      s.plotSheets.sheets.push({ name: 'still', plots: ['TopPlot', 'SignalPlot', 'SidePlot', 'EndPlot'] });
      s.plotSheets.currentSheetIndex = s.plotSheets.sheets.length - 1;`);
    await waitFor(
      () => app.script('const c = [...document.querySelectorAll("[data-plot] .chart")]; return c.length === 4 && c.every((e) => e.dataset.drawn)'),
      'the plots drawn'
    );
    try {
      const results = await framesAskedWhileStill();
      assert.ok(results.ok, results.error);
      assert.deepEqual(results.value, { asked: 0, painted: 0, painters: 4 }, 'results page');
    } finally {
      await app.script(`const s = window.__kelvaraResults; s.plotSheets.sheets.pop(); s.plotSheets.currentSheetIndex = s.plotSheets.sheets.length ? 0 : null;`);
      await (await app.script(`return document.querySelector('nav a[href="/preprocessor"]')`)).click();
      await waitFor(() => app.script(`return getComputedStyle(document.querySelector('[data-testid=scene-layer]')).visibility === 'visible'`), 'the scene shown');
    }
  });

  it('moves the top face, grids and transmitter with the centre depth in the next frame', async () => {
    const depthField = async () => {
      for (const group of ['Defect', 'Specification', 'Measurement']) {
        const header = await app.script(
          `return [...document.querySelectorAll('button[data-group]')].find((b) => b.dataset.group === arguments[0]
             && b.closest('li[data-node=Defect]'))`,
          group
        );
        if ((await header.getAttribute('aria-expanded')) !== 'true') await header.click();
      }
      return app.script(`return document.querySelector('li[data-node=Defect] input[aria-label="Centre Depth start"]')`);
    };
    const field = await depthField();
    await field.click();
    // One keystroke, one change: "30" becomes "3", then "35".
    const shallow = await changeAndDraw(app, () => field.sendKeys(END, BACKSPACE), TOP_FACE_OBJECTS);
    assertTopFace(shallow.objects, 1.3);
    await sleep(2000);
    const afterShallow = await probe(app, 'return s.frames');
    const deeper = await changeAndDraw(app, () => field.sendKeys('5'), TOP_FACE_OBJECTS);
    assertTopFace(deeper.objects, 4.5);
    await sleep(2000);
    const afterDeeper = await probe(app, 'return s.frames');
    const counts = [afterShallow - shallow.before, afterDeeper - deeper.before];
    console.log(`frames drawn for one change of the centre depth: ${counts.join(', ')}`);
    for (const count of counts) assert.ok(count >= 1 && count <= 2, `${count} frames for one change`);
  });

  it('replaces the shape when the variant is chosen, in at most two frames', async () => {
    const variant = await app.script(
      `return [...document.querySelectorAll('li[data-node=Defect] select')].find((s) =>
         [...s.options].some((o) => o.text === 'Side Drilled Hole'))`
    );
    const chosen = await changeAndDraw(
      app,
      async () => {
        await variant.click();
        await (await variant.findElement({ xpath: './option[text()="Side Drilled Hole"]' })).click();
      },
      ['defect']
    );
    // A hole along z across the whole scan: 4 units long, radius 0.25.
    close(chosen.objects.defect.min, [-0.25, 0.75, -2], 'hole');
    close(chosen.objects.defect.max, [0.25, 1.25, 2], 'hole');
    await sleep(2000);
    const count = (await probe(app, 'return s.frames')) - chosen.before;
    console.log(`frames drawn for one change of the variant: ${count}`);
    assert.ok(count >= 1 && count <= 2, `${count} frames for one change`);
  });

  /** A point of the page area between its panels where the pointer reaches the scene, or null. */
  const emptySpot = () =>
    app.script(`const canvas = document.querySelector('[data-setup-scene] canvas');
      const page = document.querySelector('[data-testid=page-area]').getBoundingClientRect();
      for (let y = page.bottom - 20; y > page.top + 20; y -= 30)
        for (let x = page.right - 20; x > page.left + 20; x -= 30)
          if (document.elementFromPoint(x, y) === canvas) return [Math.round(x), Math.round(y)];
      return null;`);

  it('turns the camera with a mouse drag between the page panels, which still take clicks', async () => {
    await settled(app);
    const spot = await emptySpot();
    assert.ok(spot, 'a point of the page area between its panels reaches the scene');
    const start = await probe(app, 'return s.camera()');
    close(start, [12, 12, 12], 'camera at start');
    await app.driver
      .actions({ async: true })
      .move({ x: spot[0], y: spot[1] })
      .press()
      .move({ x: spot[0] - 120, y: spot[1] - 40, duration: 300 })
      .release()
      .perform();
    await settled(app);
    const moved = await probe(app, 'return s.camera()');
    assert.ok(Math.hypot(...moved.map((v, i) => v - start[i])) > 0.5, `camera moved: ${moved}`);

    // A driver click lands where the pointer would: a control that let it through would fail it.
    const header = await app.script(`return document.querySelector('[data-testid=parameter-tree] button[data-group]')`);
    const expanded = await header.getAttribute('aria-expanded');
    await header.click();
    await waitFor(async () => (await header.getAttribute('aria-expanded')) !== expanded, 'the group toggled');
    await header.click();
    await waitFor(async () => (await header.getAttribute('aria-expanded')) === expanded, 'the group back');
    const toggle = (label) => app.script(`return document.querySelector('[aria-label="${label}"]')`);
    await (await toggle('hide properties')).click();
    await waitFor(() => app.script('return !document.querySelector("[data-testid=properties-panel]")'), 'the panel hidden');
    await (await toggle('show properties')).click();
    await waitFor(() => app.script('return !!document.querySelector("[data-testid=properties-panel]")'), 'the panel shown');
    // The page's dialogs lie in the page area too.
    await (await toggle('configure simulation')).click();
    await app.dialogReady('#configureSimulationModal');
    await (await app.script(`return document.querySelector('#configureSimulationModal [aria-label=close]')`)).click();
    await waitFor(() => app.script('return !document.querySelector("#configureSimulationModal").open'), 'the dialog closed');
    assert.equal(await probe(app, 'return s.camera()').then((c) => c.join()), moved.join(), 'clicks on controls leave the camera');
  });

  it('moves the camera with the wheel', async () => {
    await settled(app);
    const start = await probe(app, 'return s.camera()');
    await app.script(`document.querySelector('[data-setup-scene] canvas').parentElement.dispatchEvent(
      new WheelEvent('wheel', { deltaY: -400, bubbles: true, cancelable: true }));`);
    await settled(app);
    const moved = await probe(app, 'return s.camera()');
    assert.ok(Math.hypot(...moved.map((v, i) => v - start[i])) > 0.5, `camera moved: ${moved}`);
  });

  it('is hidden by the results page and shown again by the preprocessor page, with the camera kept', async () => {
    await settled(app);
    const canvas = await app.script(`window.__sceneCanvas = document.querySelector('[data-setup-scene] canvas');
      return window.__sceneCanvas;`);
    const spot = await emptySpot();
    const kept = await probe(app, 'return s.camera()');

    const visibility = () =>
      app.script(`return getComputedStyle(document.querySelector('[data-testid=scene-layer]')).visibility`);
    await (await app.script(`return document.querySelector('nav a[href="/results"]')`)).click();
    await waitFor(async () => (await visibility()) === 'hidden', 'the scene hidden');
    // Hidden, the canvas gives its drawing buffers back: it is drawn one pixel large.
    const bufferSize = () => app.script('return [window.__sceneCanvas.width, window.__sceneCanvas.height]');
    await waitFor(async () => (await bufferSize()).join() === '1,1', 'the hidden canvas one pixel large');
    // With the scene hidden the results page takes the pointer everywhere in its area.
    assert.equal(
      await app.script(`const hit = document.elementFromPoint(arguments[0], arguments[1]);
        return !!hit.closest('[data-testid=page-area]')`, ...spot),
      true,
      'the results page under the pointer'
    );
    await (await app.script(`return document.querySelector('nav a[href="/preprocessor"]')`)).click();
    await waitFor(async () => (await visibility()) === 'visible', 'the scene shown');
    await settled(app);
    close(await probe(app, 'return s.camera()'), kept, 'camera after the results page');
    const shownSize = await app.script(`const c = window.__sceneCanvas;
      return [c.width, c.height, Math.round(c.clientWidth * devicePixelRatio), Math.round(c.clientHeight * devicePixelRatio)]`);
    assert.deepEqual(shownSize.slice(0, 2), shownSize.slice(2), 'the canvas drawn at its size on the screen again');
    assert.ok(shownSize[0] > 500, `the canvas as wide as the window: ${shownSize}`);
    assert.equal(
      await app.script(`return document.querySelector('[data-setup-scene] canvas') === window.__sceneCanvas`),
      true,
      'the same canvas'
    );
    assert.ok(canvas);
  });

  it('releases the renderer and gives up its graphics context when the frame goes', async () => {
    await app.script(`window.__sceneCanvas = document.querySelector('[data-setup-scene] canvas');
      window.__sceneGl = window.__sceneCanvas.getContext('webgl2');`);
    assert.equal(await app.script('return window.__sceneGl.isContextLost()'), false);
    // A page outside the frame, reached in the window itself: the frame is torn down.
    await app.script(`const a = document.createElement('a'); a.href = '/console'; document.body.append(a); a.click();`);
    await waitFor(async () => (await app.driver.getCurrentUrl()).endsWith('/console'), 'the console route');
    await waitFor(() => app.script('return window.__sceneGl.isContextLost()'), 'the context given up');
    assert.equal(await app.script('return window.__sceneCanvas.isConnected || !!window.__kelvaraScene'), false);
  });
});
