// The run the results page benches load: 101 by 101 positions with 2,000 samples each (1 mm
// steps), one side-drilled hole, in a project of its own under the program folder; and the
// results page the benches start from, with that project open on the CABD layout.
import path from 'node:path';
import { waitFor } from '../tests/e2e/harness.mjs';
import { makeProject, writeSetUps } from '../tests/e2e/support/runs.mjs';

export const LARGE_RUN_SET_UP = {
  Method_Mesh_Size_XStart: -50,
  Method_Mesh_Size_XEnd: 50,
  Method_Mesh_Size_XIncrement: 1,
  Method_Mesh_Size_YStart: -50,
  Method_Mesh_Size_YEnd: 50,
  Method_Mesh_Size_YIncrement: 1,
  Method_TimeWindow_Type: 2,
  Method_TimeWindow_Start: 0,
  Method_TimeWindow_End: 39.98,
  Method_TimeWindow_Increment: 0.02,
  Defect_Specification_Variant: 8
};

/** Writes the project with the one run "big" and returns its project file. */
export function makeLargeRunProject(folder) {
  const inputs = writeSetUps({ big: LARGE_RUN_SET_UP });
  return makeProject(path.join(folder.base, 'bench'), 'bench', [{ group: '', name: 'big', setUp: 'big' }], inputs);
}

/**
 * Takes the program's main window to 1600 × 1000 on the results page, runs `instrument` (a
 * script) in the page, opens the project and shows the CABD layout, and returns once its four
 * plots have their canvases, nothing loaded yet.
 */
export async function openLargeRunLayout(app, projectFile, instrument) {
  await app.driver.manage().setTimeouts({ script: 600000 });
  await app.driver.manage().window().setRect({ width: 1600, height: 1000 });
  const url = new URL(await app.driver.getCurrentUrl());
  await app.driver.get(new URL('/results', url).href);
  // The waits end as soon as the page is there; a loaded machine may take many seconds to get there.
  await waitFor(() => app.script('return !!window.__kelvaraResults'), 60000, 'the results page');
  await app.script(instrument);
  const opened = await app.call('await window.__kelvaraResults.projectStore.load(args[0]);', projectFile);
  if (!opened.ok) throw new Error(opened.error);
  await app.script(`
    const s = window.__kelvaraResults;
    s.plotSheets.sheets.push({ name: 'CABD', plots: ['TopPlot', 'SignalPlot', 'SidePlot', 'EndPlot'] });
    s.plotSheets.currentSheetIndex = s.plotSheets.sheets.length - 1;`);
  await waitFor(() => app.script('const c = [...document.querySelectorAll("[data-plot] .chart")]; return c.length === 4 && c.every((e) => e.querySelector("canvas"))'), 60000, 'the plots');
}
