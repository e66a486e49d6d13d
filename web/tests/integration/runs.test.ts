// The runners against real files and the real stand-in engine, through the Node test host.
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setHost } from '$lib/host';
import { ProjectStore } from '$lib/stores/project';
import { ParametricRunner, SimulationRunner } from '$lib/stores/runner';
import { NumberParameter, TreeCodec } from '$lib/model/tree';
import { NodeHost, requireEngine } from '$tests/support/nodeHost';

const RESULT_FILES = ['utPelmin-A.dat', 'utPelmin-C.dat', 'utPelmin.txt'];

let folder: string;
let store: ProjectStore;

beforeAll(() => {
  requireEngine();
});

beforeEach(() => {
  folder = mkdtempSync(join(tmpdir(), 'kelvara-runs-'));
  store = new ProjectStore();
});

let host: NodeHost;
afterEach(() => {
  host?.killAll();
  setHost(null);
  rmSync(folder, { recursive: true, force: true });
});

function useHost(engineEnv: Record<string, string> = {}): NodeHost {
  host = new NodeHost({ engineEnv });
  setHost(host);
  return host;
}

/** Samples a progress every few milliseconds until stopped. */
function sampleProgress(read: () => number): { values: number[]; stop: () => void } {
  const values: number[] = [];
  const timer = setInterval(() => values.push(read()), 5);
  return { values, stop: () => clearInterval(timer) };
}

const projectFile = () => JSON.parse(readFileSync(join(folder, 'P.kvproj'), 'utf8'));
const simulations = () => join(folder, 'simulations', 'P');

describe('a run of the stand-in engine', () => {
  it('leaves the cache and the results in its folder and the entry in the project file', async () => {
    const logs = useHost({ KELVARA_ENGINE_LINE_DELAY_MS: '30' }).logs;
    await store.saveAs(`${folder}/P.kvproj`);
    const runner = new SimulationRunner(store);
    const progress = sampleProgress(() => runner.progress);
    await runner.run('a', TreeCodec.serialize(store.active.data.tree!));
    await vi.waitFor(() => expect(projectFile().data.postprocessor).toHaveLength(1), {
      timeout: 30_000,
      interval: 50
    });
    progress.stop();

    expect(logs).toEqual([{ message: 'Simulation a ended successfully', level: 'info' }]);
    expect(runner.status).toBe('Idle');
    expect(runner.progress).toBe(1);
    expect(projectFile().data.postprocessor).toEqual([{ group: '', name: 'a', dir: 'simulations\\P\\a' }]);
    await vi.waitFor(() =>
      expect(readdirSync(join(simulations(), 'a')).sort()).toEqual(['.kvcache', ...RESULT_FILES])
    );
    const cache = JSON.parse(readFileSync(join(simulations(), 'a', '.kvcache'), 'utf8'));
    expect(cache).toEqual(TreeCodec.serialize(store.active.data.tree!));
    expect(progress.values.some((p) => p > 0 && p < 1)).toBe(true);
  }, 40_000);

  it('that is killed leaves no folder and logs its failure', async () => {
    const logs = useHost({ KELVARA_ENGINE_LINE_DELAY_MS: '200' }).logs;
    await store.saveAs(`${folder}/P.kvproj`);
    const runner = new SimulationRunner(store);
    await runner.run('a', TreeCodec.serialize(store.active.data.tree!));
    await vi.waitFor(() => expect(runner.status).toBe('Running'), { timeout: 10_000, interval: 10 });
    runner.stop();
    await vi.waitFor(() => expect(logs).toHaveLength(1), { timeout: 10_000, interval: 10 });
    expect(logs).toEqual([{ message: 'Simulation a ended unsuccessfully.', level: 'error' }]);
    expect(runner.status).toBe('Stopped');
    await vi.waitFor(() => expect(readdirSync(simulations())).toEqual([]));
    expect(projectFile().data.postprocessor).toEqual([]);
  }, 30_000);

  it('that fails with its output retained leaves everything in its folder and records nothing', async () => {
    const logs = useHost({ KELVARA_ENGINE_EXIT_CODE: '3' }).logs;
    store.active.data.preprocessor.retainKernelOutput = true;
    await store.saveAs(`${folder}/P.kvproj`);
    const runner = new SimulationRunner(store);
    await runner.run('a', TreeCodec.serialize(store.active.data.tree!));
    await vi.waitFor(() => expect(logs).toHaveLength(1), { timeout: 20_000, interval: 20 });
    expect(logs).toEqual([{ message: 'Simulation a ended unsuccessfully.', level: 'error' }]);
    await vi.waitFor(() =>
      expect(readdirSync(join(simulations(), 'a')).sort()).toEqual(
        ['.kvcache', 'quorcontrol', 'quordat', ...RESULT_FILES].sort()
      )
    );
    expect(runner.status).toBe('Stopped');
    expect(projectFile().data.postprocessor).toEqual([]);
  }, 30_000);
});

describe('a sweep of six combinations with two processes', () => {
  it('ends with six entries and six result folders', async () => {
    useHost();
    const tree = store.active.data.tree!;
    Object.assign(tree.findChildByPattern('Defect:Specification:Measurement:Diameter') as NumberParameter, {
      value: 1,
      end: 2,
      increment: 1
    });
    Object.assign(tree.findChildByPattern('Defect:Position:X') as NumberParameter, {
      value: 0,
      end: 10,
      increment: 5
    });
    store.active.data.preprocessor.parametric = { enabled: true, processes: 2 };
    await store.saveAs(`${folder}/P.kvproj`);
    const batch = new ParametricRunner(store);
    await batch.run('s');
    await vi.waitFor(() => expect(projectFile().data.postprocessor).toHaveLength(6), {
      timeout: 60_000,
      interval: 100
    });

    const names = [
      'Diameter1X0',
      'Diameter1X5',
      'Diameter1X10',
      'Diameter2X0',
      'Diameter2X5',
      'Diameter2X10'
    ];
    const entries = projectFile().data.postprocessor;
    expect(entries.map((e: { name: string }) => e.name).sort()).toEqual([...names].sort());
    expect(
      entries.every(
        (e: { group: string; dir: string; name: string }) =>
          e.group === 's' && e.dir === `simulations\\P\\s\\${e.name}`
      )
    ).toBe(true);
    expect(readdirSync(join(simulations(), 's')).sort()).toEqual([...names].sort());
    await vi.waitFor(() => {
      for (const name of names)
        expect(readdirSync(join(simulations(), 's', name)).sort()).toEqual(['.kvcache', ...RESULT_FILES]);
    });
    expect(batch.progress).toBe(1);
    expect(batch.status).toBe('Idle');
  }, 90_000);
});
