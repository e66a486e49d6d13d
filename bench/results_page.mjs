// Speed of the results page in the real program, on a run of 101 by 101 positions with 2,000
// samples each (1 mm steps), downsample 1:
// - a C-scan click until the A-, B- and D-plots have finished drawing, against a bare page in
//   the same web view that fetches the same three replies through the same channel and hands
//   the charting library the same series, drawn in place as the page draws them; the two take
//   turns;
// - the load sequence from "load" until the CABD layout has finished drawing, split into the
//   native load, the other replies and the drawing.
// - a mouse move onto a cell of the B- and D-plots (after their views have drawn): the time until
//   two frames later, and how many elements the charts painted for it.
// A first load is one sample a program: [programs] fresh programs (default 1) each time their
// first load against their later ones, and the medians over all of them; the clicks and hovers
// run in the last program only.
// Run after a build, under Xvfb:
//   xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" node bench/results_page.mjs [rounds] [load rounds] [hovers] [programs]
import { readFileSync, rmSync } from 'node:fs';
import { makeProgramFolder, startProgram, waitFor } from '../tests/e2e/harness.mjs';
import { makeLargeRunProject, openLargeRunLayout } from './large_run.mjs';

const rounds = Number(process.argv[2] ?? 15);
const loadRounds = Number(process.argv[3] ?? 5);
const hovers = Number(process.argv[4] ?? 20);
const programs = Math.max(1, Number(process.argv[5] ?? 1));

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// In the page: every command's start and end, and a wait for the named plots to have drawn
// after every reply that was out.
const INSTRUMENT = `
  const host = window.__kelvara.host;
  if (!host.__timed) {
    const invoke = host.invoke.bind(host);
    window.__calls = [];
    window.__pending = 0;
    host.invoke = (command, args) => {
      const call = { command, start: performance.now(), end: null };
      window.__calls.push(call);
      window.__pending++;
      return invoke(command, args).finally(() => { call.end = performance.now(); window.__pending--; });
    };
    host.__timed = true;
  }
  // Gives up after two minutes, naming what it still waited for.
  window.__drawnAfterReplies = (plots) => new Promise((resolve, reject) => {
    const start = performance.now();
    const check = () => {
      const charts = plots.map((p) => document.querySelector('[data-plot="' + p + '"] .chart'));
      if (window.__pending === 0 && charts.every((c) => c && c.dataset.drawn)) resolve(performance.now());
      else if (performance.now() - start > 120000) {
        const open = window.__calls.filter((c) => c.end === null).map((c) => c.command);
        const undrawn = plots.filter((p, i) => !(charts[i] && charts[i].dataset.drawn));
        reject(new Error('still waiting: replies ' + JSON.stringify(open) + ', plots ' + JSON.stringify(undrawn)));
      } else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  });`;

// The bare page: three charts of the plots' sizes over the page, the three replies fetched
// through the same channel and handed over as plain series (the A-scan's normalised values as a
// line, each view's cells as one image of a pixel a cell in a custom series), timed until the
// charts report they are done. As the page does, a chart whose axes stay as they were is handed
// only its new series (its axes of thousands of categories are not made again), and each chart
// paints its cells into one canvas it keeps.
const BARE = `
  const { echarts } = await window.__kelvaraResults.chartLibrary();
  if (!window.__bare) {
    const make = (plot, dirtyRect) => {
      const r = document.querySelector('[data-plot="' + plot + '"] .chart').getBoundingClientRect();
      const el = document.createElement('div');
      Object.assign(el.style, { position: 'fixed', left: r.left + 'px', top: r.top + 'px', width: r.width + 'px', height: r.height + 'px', zIndex: 50, background: '#fff' });
      document.body.appendChild(el);
      const chart = echarts.init(el, null, { renderer: 'canvas', useDirtyRect: dirtyRect });
      return chart;
    };
    // The page's set-up: dirty-rectangle redraws off for all three.
    window.__bare = { a: make('Signal (A)', false), b: make('Side (B)', false), d: make('End (D)', false), keys: new Map(), images: new Map() };
  }
  const { a, b, d, keys, images } = window.__bare;
  const place = (chart, key, full, part) => {
    if (keys.get(chart) === key) chart.setOption(part);
    else {
      chart.setOption(full);
      keys.set(chart, key);
    }
  };
  const colors = ['rgb(250,252,254)', 'rgb(121,175,234)', 'rgb(23,49,151)', 'rgb(68,160,126)', 'rgb(250,238,24)', 'rgb(206,117,56)', 'rgb(141,12,29)'].map((c) => c.match(/[0-9]+/g).map(Number));
  const finished = (chart) => new Promise((resolve, reject) => {
    const late = setTimeout(() => reject(new Error('a bare chart did not finish')), 120000);
    chart.on('finished', function done() { chart.off('finished', done); clearTimeout(late); resolve(); });
  });
  // The scale as a table of 1,024 packed colours, made once.
  if (!window.__bare.ramp) {
    const ramp = new Uint32Array(1024);
    const bytes = new Uint8Array(ramp.buffer);
    for (let j = 0; j < ramp.length; j++) {
      const p = (j / (ramp.length - 1)) * (colors.length - 1);
      const i = Math.min(colors.length - 2, Math.floor(p)), f = p - i;
      for (let c = 0; c < 3; c++) bytes[4 * j + c] = colors[i][c] + (colors[i + 1][c] - colors[i][c]) * f;
      bytes[4 * j + 3] = 255;
    }
    window.__bare.ramp = ramp;
  }
  const ramp = window.__bare.ramp;
  // The category index of each entry's value in one column: runs of the same value look it up once.
  const categorised = (view, column) => {
    const index = new Map();
    const of = new Int32Array(view.length);
    let last, at = -1;
    for (let i = 0; i < view.length; i++) {
      const v = view[i][column];
      if (v !== last || at < 0) {
        at = index.get(v);
        if (at === undefined) index.set(v, (at = index.size));
        last = v;
      }
      of[i] = at;
    }
    return { index, of };
  };
  // The cells as one image, one pixel a cell in the scale's colours, laid over the plot area.
  const heat = (chart, view) => {
    const { index: xIndex, of: cols } = categorised(view, 0);
    const { index: kIndex, of: rows } = categorised(view, 1);
    const xs = { size: xIndex.size, keys: () => xIndex.keys() }, ks = { size: kIndex.size, keys: () => kIndex.keys() };
    const columns = xs.size;
    let m = 0;
    for (let i = 0; i < view.length; i++) {
      const v = Math.abs(view[i][2]);
      if (v > m) m = v;
    }
    const rgba = new Uint8ClampedArray(xs.size * ks.size * 4);
    const packed = new Uint32Array(rgba.buffer);
    // A view of zeros has no largest magnitude: no cells, as on the page.
    if (m > 0) {
      const scale = (ramp.length - 1) / m;
      for (let i = 0; i < view.length; i++) packed[rows[i] * columns + cols[i]] = ramp[(Math.abs(view[i][2]) * scale) | 0];
    }
    const cells = document.createElement('canvas');
    cells.width = xs.size;
    cells.height = ks.size;
    if (view.length) cells.getContext('2d').putImageData(new ImageData(rgba, xs.size, ks.size), 0, 0);
    const series = [{
      type: 'custom', silent: true, animation: false, data: view.length ? [[0, 0]] : [],
      renderItem: (params) => {
        const r = params.coordSys;
        let image = images.get(chart);
        if (!image) images.set(chart, (image = document.createElement('canvas')));
        if (image.width !== r.width || image.height !== r.height) {
          image.width = r.width;
          image.height = r.height;
        }
        const ctx = image.getContext('2d');
        ctx.clearRect(0, 0, r.width, r.height);
        ctx.imageSmoothingEnabled = false;
        ctx.drawImage(cells, 0, 0, r.width, r.height);
        return { type: 'image', silent: true, style: { image, x: r.x, y: r.y, width: r.width, height: r.height } };
      }
    }];
    const x = [...xs.keys()].map(String), k = [...ks.keys()].map(String);
    const full = {
      animation: false,
      grid: { top: 0, left: 40, right: 5, bottom: 25 },
      xAxis: { type: 'category', data: x },
      yAxis: { type: 'category', inverse: true, data: k },
      series
    };
    place(chart, x.join() + '|' + k.join(), full, { series });
  };
  const t0 = performance.now();
  const invoke = window.__kelvara.invoke;
  const [signal, side, front] = await Promise.all([
    invoke('loaded_results_signal', { x: args[0], y: args[1] }),
    invoke('loaded_results_side', { y: args[1] }),
    invoke('loaded_results_front', { x: args[0] })
  ]);
  const t1 = performance.now();
  let m = 0;
  for (const v of signal) m = Math.max(m, Math.abs(v));
  const drawnAll = Promise.all([finished(a), finished(b), finished(d)]);
  const line = [{ type: 'line', showSymbol: false, animation: false, data: signal.map((v) => Math.abs(v) / m) }];
  place(a, String(signal.length), {
    animation: false,
    grid: { top: 10, left: 40, right: 5, bottom: 25 },
    xAxis: { type: 'category', data: signal.map((_, i) => String(i)) },
    yAxis: { type: 'value', min: 0, max: 1 },
    series: line
  }, { series: line });
  heat(b, side);
  heat(d, front);
  const t2 = performance.now();
  await drawnAll;
  // Told at the next frame, as the page's wait tells its plots drawn.
  await new Promise((r) => requestAnimationFrame(r));
  const t3 = performance.now();
  return { total: t3 - t0, replies: t1 - t0, options: t2 - t1, drawing: t3 - t2 };`;

// The first load and the later ones of every program, and the medians over all programs.
const firsts = [];
const laters = [];
const loadAverage = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
for (let program = 1; program <= programs; program++) {
  const last = program === programs;
  const folder = makeProgramFolder({ engine: 'stand-in' });
  const projectFile = makeLargeRunProject(folder);
  let app;
  try {
    app = await startProgram(folder);
    await openLargeRunLayout(app, projectFile, INSTRUMENT);
    if (process.env.KELVARA_BENCH_CURSOR_AT_CENTRE === '1') await app.script(`window.__kelvaraResults.plotCursor.x = '0'; window.__kelvaraResults.plotCursor.y = '0';`);
    // A user clicks "load" on a layout already on the screen: the empty charts have drawn, the
    // page's idle preparation has ended (a first click comes seconds after the page opens) and
    // two frames have been painted since.
    const shown = await app.call(`
      await window.__drawnAfterReplies(['Top (C)', 'Signal (A)', 'Side (B)', 'End (D)']);
      await window.__kelvaraResults.prepareCharts?.();
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
    if (!shown.ok) throw new Error(shown.error);

    // ---- the load sequence
    // Every load starts from the cursor the page opened with, so that the later loads make the
    // same replies and draws as the first: away from the run's centre, the views at the cursor,
    // then the views at the centre.
    const start = (await app.call('const c = window.__kelvaraResults.plotCursor; return [c.x, c.y];')).value;
    const loads = [];
    for (let i = 0; i < loadRounds; i++) {
      if (i > 0) {
        const back = await app.call(`
          const c = window.__kelvaraResults.plotCursor;
          if (c.x !== args[0] || c.y !== args[1]) {
            c.x = args[0];
            c.y = args[1];
            await new Promise((r) => setTimeout(r, 0));
            await window.__drawnAfterReplies(['Top (C)', 'Signal (A)', 'Side (B)', 'End (D)']);
          }
          await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`, ...start);
        if (!back.ok) throw new Error(back.error);
      }
      await app.script('document.querySelector("[aria-label=\\"configure simulation\\"]").click()');
      await waitFor(() => app.script('return document.getElementById("load-results-modal").open'), 5000, 'the dialog');
      const result = await app.call(`
        window.__calls = [];
        const t0 = performance.now();
        document.querySelector('tr[data-run="big"] [aria-label="load"]').click();
        await new Promise((r) => setTimeout(r, 0));
        const end = await window.__drawnAfterReplies(['Top (C)', 'Signal (A)', 'Side (B)', 'End (D)']);
        const load = window.__calls.find((c) => c.command === 'results_load');
        const replies = window.__calls.filter((c) => c !== load).reduce((sum, c) => sum + (c.end - c.start), 0);
        const lastReply = Math.max(...window.__calls.map((c) => c.end));
        return { total: end - t0, native: load.end - load.start, replies, drawing: end - lastReply, calls: window.__calls.length };`);
      if (!result.ok) throw new Error(result.error);
      loads.push(result.value);
      console.log(`  load ${i + 1}: ${JSON.stringify(result.value)}`);
    }
    const pick = (k) => median(loads.map((l) => l[k]));
    if (loads.length) console.log(`load sequence, median of ${loads.length}: ${pick('total').toFixed(0)} ms from "load" to the CABD layout drawn`);
    if (loads.length) console.log(`  native load ${pick('native').toFixed(0)} ms; other replies ${pick('replies').toFixed(0)} ms (summed); drawing after the last reply ${pick('drawing').toFixed(0)} ms`);
    // The first load of a fresh page against the later ones, each from the same cursor. With the
    // cursor elsewhere than at the run's grid centre (as it starts), a load fetches the views
    // twice: at the cursor, then at the centre; KELVARA_BENCH_CURSOR_AT_CENTRE=1 puts it there
    // before, to tell that apart from what a load costs otherwise.
    if (loads.length > 1) {
      const later = median(loads.slice(1).map((l) => l.total));
      firsts.push(loads[0].total);
      laters.push(later);
      console.log(`program ${program} (load average ${loadAverage()}): first load ${loads[0].total.toFixed(0)} ms (${loads[0].calls} replies), later loads median ${later.toFixed(0)} ms: ratio ${(loads[0].total / later).toFixed(2)}`);
      if (last && programs > 1) {
        const f = median(firsts);
        const l = median(laters);
        console.log(`first loads, median of ${programs} programs: ${f.toFixed(0)} ms; their later loads' medians, median ${l.toFixed(0)} ms: ratio ${(f / l).toFixed(2)}`);
      }
    }
    if (!last) continue;

    // ---- a C-scan click: the page, against the bare page
    const positions = [[-20, 10], [15, -5], [0, 0], [30, 30], [-40, -25], [5, 45]];
    const page = [];
    const bare = [];
    const parts = [];
    for (let i = 0; i < rounds; i++) {
      const [x, y] = positions[i % positions.length];
      // What a click on the cell does: the cursor moves there, the page reloads and the plots draw.
      const ours = async () => {
        const result = await app.call(`
          const s = window.__kelvaraResults;
          const t0 = performance.now();
          s.plotCursor.x = String(args[0]);
          s.plotCursor.y = String(args[1]);
          await new Promise((r) => setTimeout(r, 0));
          return String((await window.__drawnAfterReplies(['Signal (A)', 'Side (B)', 'End (D)'])) - t0);`, x, y);
        if (!result.ok) throw new Error(result.error);
        page.push(Number(result.value));
      };
      const reference = async () => {
        const result = await app.call(BARE, x, y);
        if (!result.ok) throw new Error(result.error);
        bare.push(result.value.total);
        parts.push(result.value);
      };
      // Turns: who goes first changes every round. The bare page's first round sets its axes up,
      // as the page's first load did for its own: it is not counted.
      if (i === 0) await reference(), bare.pop(), parts.pop();
      for (const turn of i % 2 ? [reference, ours] : [ours, reference]) await turn();
      console.log(`  round ${i + 1}: page ${page.at(-1).toFixed(0)} ms, bare ${bare.at(-1).toFixed(0)} ms (replies ${parts.at(-1).replies.toFixed(0)}, options ${parts.at(-1).options.toFixed(0)}, drawing ${parts.at(-1).drawing.toFixed(0)})`);
    }
    const p = median(page);
    const b = median(bare);
    if (rounds > 0) console.log(`C-scan click until A, B and D are drawn, median of ${rounds} each: page ${p.toFixed(1)} ms, bare page ${b.toFixed(1)} ms, ratio ${(p / b).toFixed(2)}; load average ${loadAverage()}`);

    // ---- a mouse move onto a heat-map cell
    if (hovers > 0) {
      await app.script('if (window.__bare) { for (const c of [window.__bare.a, window.__bare.b, window.__bare.d]) { const el = c.getDom(); c.dispose(); el.remove(); } window.__bare = null; }');
      // Once every chart's painter has caught up with its progressive layers: the moves then time
      // only what the hover itself costs.
      const hover = await app.call(`
        const { echarts } = await window.__kelvaraResults.chartLibrary();
        const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const charts = ['Side (B)', 'End (D)'].map((p) => echarts.getInstanceByDom(document.querySelector('[data-plot="' + p + '"] .chart')));
        let painted = 0;
        for (const chart of charts) {
          const painter = chart.getZr().painter;
          const paint = painter._doPaintEl.bind(painter);
          painter._doPaintEl = (...a) => { painted++; return paint(...a); };
        }
        for (let quiet = 0; quiet < 5; ) { const before = painted; await frames(); quiet = painted === before ? quiet + 1 : 0; }
        const times = [];
        const counts = [];
        // Two frames with no move, for what the frames alone cost on this machine now.
        const idle = [];
        for (let i = 0; i < args[0]; i++) { const t0 = performance.now(); await frames(); idle.push(performance.now() - t0); }
        for (let i = 0; i < args[0]; i++) {
          const chart = charts[i % 2];
          const r = chart.getDom().querySelector('canvas').getBoundingClientRect();
          await frames();
          const p0 = painted;
          const t0 = performance.now();
          chart.getDom().firstElementChild.dispatchEvent(new MouseEvent('mousemove', {
            clientX: r.left + 50 + ((i * 37) % Math.max(1, r.width - 60)),
            clientY: r.top + 10 + ((i * 53) % Math.max(1, r.height - 40)),
            bubbles: true
          }));
          await frames();
          times.push(performance.now() - t0);
          counts.push(painted - p0);
        }
        return { times, counts, idle };`, hovers);
      if (!hover.ok) throw new Error(hover.error);
      const painted = median(hover.value.counts);
      console.log(`mouse move onto a B- or D-plot cell, median of ${hovers}: ${median(hover.value.times).toFixed(1)} ms until two frames later; elements painted ${painted} (largest ${Math.max(...hover.value.counts)}); two frames without a move ${median(hover.value.idle).toFixed(1)} ms`);
    }
  } finally {
    await app?.stop();
    rmSync(folder.base, { recursive: true, force: true });
  }
}
