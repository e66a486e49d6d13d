// The run the results page benches load: 101 by 101 positions with 2,000 samples each (1 mm
// steps), one side-drilled hole, in a project of its own under the program folder.
import path from 'node:path';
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
