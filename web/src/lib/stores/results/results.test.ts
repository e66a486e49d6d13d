import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, settle } from '$tests/support/fakeHost';
import { setHost } from '$lib/host';
import { ProjectStore } from '$lib/stores/project';
import { HeldViews, viewsMoved, type HeldView } from './heldViews.svelte';
import { LoadedResults, startMetadata } from './loadedResults.svelte';
import { PlotCursor, PlotSettings } from './plotState.svelte';
import { ResultsPage } from './resultsPage.svelte';

/** Answers the result commands from a table; each call can be held back until released. */
class ResultsHost extends FakeHost {
  readonly sent: [string, Record<string, unknown> | undefined][] = [];
  replies: Record<string, (args: Record<string, unknown>) => unknown> = {};
  hold = false;
  readonly #held: (() => void)[] = [];

  async invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
    if (command === 'log') return null as T;
    this.sent.push([command, args]);
    if (this.hold) await new Promise<void>((resolve) => this.#held.push(resolve));
    const reply = this.replies[command];
    if (!reply) throw `no reply for ${command}`;
    return reply(args ?? {}) as T;
  }

  /**
   * Answers every held call, and every call sent meanwhile, one at a time in the order they
   * were sent, as the native side does; each answer is taken in before the next one.
   */
  async answerInOrder(): Promise<void> {
    // A load looks for its run folder before its first call goes out.
    await settle();
    while (this.#held.length > 0) {
      this.#held.shift()!();
      await settle();
    }
  }

  /** Lets the held calls answer, in the given order of their sending. */
  release(order: number[]): void {
    const held = [...this.#held];
    this.#held.length = 0;
    for (const i of order) held[i]();
  }
}

const META = {
  ...startMetadata(),
  coordinates: { x: { start: 0, end: 60, increment: 2 }, y: { start: -20, end: -5, increment: 2 } },
  samples: 1000
};

let host: ResultsHost;
beforeEach(() => {
  host = new ResultsHost(['/p/plates']);
  host.replies = {
    results_load: () => null,
    loaded_results_metadata: () => META,
    loaded_results_top: () => [[0, -20, -3]],
    loaded_results_signal: ({ x, y }) => [Number(x), Number(y), 0],
    loaded_results_side: ({ y }) => [[0, 0, Number(y)]],
    loaded_results_front: ({ x }) => [[0, 0, Number(x)]]
  };
  setHost(host);
});
afterEach(() => setHost(null));

// The run folders the loads read from are there (the native side's answers are the table's).
async function runFoldersThere(): Promise<void> {
  for (const run of ['hole', 'crack', 'centred', 'gone']) {
    await host.fs.mkdir(`/p/plates/simulations/plates/${run}`, { recursive: true });
  }
  host.calls.length = 0;
}

describe('LoadedResults', () => {
  it('starts with the start record, whose defect is a shape of its own, as "Simulation Output" shows it', () => {
    const text = JSON.stringify(new LoadedResults().metadata);
    expect(text).toBe(
      '{"wavespeeds":{"compressional":0,"shear":0},' +
        '"coordinates":{"x":{"start":0,"end":0,"increment":0},"y":{"start":0,"end":0,"increment":0}},' +
        '"probe":{"frequency":0,"bandwidth":0,"couplant":0,"waveProperties":null,"immersionProperties":null,' +
        '"trueAngle":null,"focalDistance":null},' +
        '"defect":{"position":{"x":0,"y":0},"depth":0,"diameter":0},' +
        '"calibration":{"diameter":0,"depth":0},"frequencies":0,"timegate":{"start":0,"end":0,"increment":0},' +
        '"accuracy":0,"maxOutput":0,"samples":0,"amplitude":0}'
    );
  });

  it('turns an A-scan into points and empties every member at a load', async () => {
    const loaded = new LoadedResults();
    host.replies.loaded_results_signal = () => [0.5, -0.25, 0];
    await loaded.loadSignal(1, 2);
    expect(loaded.signal).toEqual([
      { x: 0, y: 0.5 },
      { x: 1, y: -0.25 },
      { x: 2, y: 0 }
    ]);
    await loaded.loadTop();
    host.replies.results_load = () => {
      throw 'no report';
    };
    await expect(loaded.load('/p/r', 1)).rejects.toBe('no report');
    expect([loaded.metadata, loaded.signal, loaded.top, loaded.side, loaded.front]).toEqual([
      {},
      [],
      [],
      [],
      []
    ]);
    expect(host.sent.at(-1)).toEqual(['results_load', { path: '/p/r', downsample: 1 }]);
  });

  it('drops a reply that comes after a newer request of the same kind', async () => {
    const loaded = new LoadedResults();
    host.hold = true;
    const older = loaded.loadSignal(1, 1);
    const newer = loaded.loadSignal(2, 2);
    const side = loaded.loadSide(7);
    host.release([1, 2, 0]);
    await Promise.all([older, newer, side]);
    expect(loaded.signal.map((p) => p.y)).toEqual([2, 2, 0]);
    expect(loaded.side).toEqual([[0, 0, 7]]);
  });

  it('keeps a member when its query fails', async () => {
    const loaded = new LoadedResults();
    await loaded.loadFront(4);
    host.replies.loaded_results_front = () => {
      throw 'refused';
    };
    await expect(loaded.loadFront(5)).rejects.toBe('refused');
    expect(loaded.front).toEqual([[0, 0, 4]]);
  });
});

function page(postprocessor = [{ group: '', name: 'hole', dir: 'simulations\\plates\\hole' }]) {
  const project = new ProjectStore();
  const stores = {
    loaded: new LoadedResults(),
    cursor: new PlotCursor(),
    settings: new PlotSettings(),
    project,
    held: new HeldViews()
  };
  return { stores, project, postprocessor, page: new ResultsPage(stores) };
}

async function openProject(
  project: ProjectStore,
  postprocessor: { group: string; name: string; dir: string }[]
) {
  host.writeFile(
    '/p/plates/plates.kvproj',
    JSON.stringify({ name: 'plates', data: { tree: {}, postprocessor } })
  );
  await project.load('/p/plates/plates.kvproj');
}

describe('the load sequence', () => {
  beforeEach(runFoldersThere);

  it('fetches the views at the old cursor, then puts the cursor at the grid centre', async () => {
    const { stores, project, postprocessor, page: results } = page();
    await openProject(project, postprocessor);
    stores.settings.downsampleEnabled = true;
    stores.settings.downsample = 20;
    await results.load(postprocessor[0]);
    expect(host.sent.map(([c, a]) => [c, a])).toEqual([
      ['results_load', { path: '/p/plates\\simulations\\plates\\hole', downsample: 20 }],
      ['loaded_results_metadata', {}],
      ['loaded_results_top', {}],
      ['loaded_results_signal', { x: 30, y: 0 }],
      ['loaded_results_side', { y: 0 }],
      ['loaded_results_front', { x: 30 }]
    ]);
    // y -20 to -5 by 2 centres on -14; 1000 samples by 20, halved: 25
    expect([stores.cursor.x, stores.cursor.y, stores.cursor.z]).toEqual(['30', '-14', '25']);
    expect(results.loadedRunDir).toBe('simulations\\plates\\hole');
  });

  it('keeps the factor the views were loaded with, whatever the controls say since', async () => {
    const { stores, project, postprocessor, page: results } = page();
    await openProject(project, postprocessor);
    expect(stores.loaded.downsample).toBe(1);
    stores.settings.downsampleEnabled = true;
    stores.settings.downsample = 20;
    await results.load(postprocessor[0]);
    stores.settings.downsampleEnabled = false;
    stores.settings.downsample = 5;
    expect(stores.loaded.downsample).toBe(20);
    await results.load(postprocessor[0]);
    expect(stores.loaded.downsample).toBe(1);
    expect(host.sent.filter(([c]) => c === 'results_load').map(([, a]) => a?.downsample)).toEqual([20, 1]);
  });

  it('names the run and its folder when the folder is gone, and changes nothing shown', async () => {
    const { stores, project, postprocessor, page: results } = page();
    const removed = { group: '', name: 'removed', dir: 'simulations\\plates\\removed' };
    await openProject(project, [...postprocessor, removed]);
    await results.load(postprocessor[0]);
    const shown = {
      metadata: stores.loaded.metadata,
      top: stores.loaded.top,
      signal: stores.loaded.signal,
      side: stores.loaded.side,
      front: stores.loaded.front,
      cursor: [stores.cursor.x, stores.cursor.y, stores.cursor.z]
    };
    host.sent.length = 0;
    await expect(results.load(removed)).rejects.toThrow(
      'The run "removed" cannot be loaded: its folder "/p/plates/simulations/plates/removed" does not exist'
    );
    expect(host.sent).toEqual([]);
    expect({
      metadata: stores.loaded.metadata,
      top: stores.loaded.top,
      signal: stores.loaded.signal,
      side: stores.loaded.side,
      front: stores.loaded.front,
      cursor: [stores.cursor.x, stores.cursor.y, stores.cursor.z]
    }).toEqual(shown);
    expect([results.loadedRunDir, results.loading]).toEqual([postprocessor[0].dir, null]);
    // The views still follow the cursor over the run being studied.
    results.reloadSide('2');
    await settle();
    expect(host.sent).toEqual([['loaded_results_side', { y: 2 }]]);
  });

  it('asks for the top view and the views at the cursor together, and takes each reply in that order', async () => {
    const { stores, project, postprocessor, page: results } = page();
    await openProject(project, postprocessor);
    const taken: string[] = [];
    for (const kind of ['top', 'signal', 'side', 'front'] as const) {
      let value = stores.loaded[kind];
      Object.defineProperty(stores.loaded, kind, {
        get: () => value,
        set: (v) => {
          value = v;
          if (v.length > 0) taken.push(kind);
        }
      });
    }
    host.hold = true;
    const loading = results.load(postprocessor[0]);
    await settle();
    host.release([0]);
    await settle();
    host.release([0]);
    await settle();
    // Nothing answered yet past the metadata: all four are out.
    expect(host.sent.slice(2).map(([c]) => c)).toEqual([
      'loaded_results_top',
      'loaded_results_signal',
      'loaded_results_side',
      'loaded_results_front'
    ]);
    expect(taken).toEqual([]);
    await host.answerInOrder();
    expect(await loading).toBe(true);
    expect(taken.slice(0, 4)).toEqual(['top', 'signal', 'side', 'front']);
  });

  it.each(['results_load', 'loaded_results_metadata', 'loaded_results_top', 'loaded_results_front'])(
    'stops at a failed %s, keeping the cursor and the loaded run',
    async (failing) => {
      const { stores, project, postprocessor, page: results } = page();
      await openProject(project, postprocessor);
      await results.load(postprocessor[0]);
      stores.cursor.x = '12';
      host.replies[failing] = () => {
        throw 'Simulation folder is missing files';
      };
      await expect(results.load({ group: '', name: 'gone', dir: 'simulations\\plates\\gone' })).rejects.toBe(
        'Simulation folder is missing files'
      );
      expect([stores.cursor.x, stores.cursor.y, results.loadedRunDir]).toEqual([
        '12',
        '-14',
        'simulations\\plates\\hole'
      ]);
    }
  );
});

describe('views held while the cursor moves to the centre', () => {
  beforeEach(runFoldersThere);

  const heldOf = (held: HeldViews) => (['signal', 'side', 'front'] as const).filter((v) => held[v]);

  it.each([
    { from: ['30', '0'], to: ['10', '0'], moved: ['signal', 'front'] },
    { from: ['10', '0'], to: ['10', '-14'], moved: ['signal', 'side'] },
    { from: ['30', '0'], to: ['10', '-14'], moved: ['signal', 'side', 'front'] },
    { from: ['10', '-14'], to: ['10', '-14'], moved: [] },
    { from: ['NaN', '0'], to: ['NaN', '0'], moved: [] }
  ])('cursor $from to $to: $moved', ({ from, to, moved }) => {
    expect(viewsMoved({ x: from[0], y: from[1] }, { x: to[0], y: to[1] })).toEqual(moved);
  });

  /** A page whose cursor reloads run as the results page's effects run them, after each change. */
  function followingPage() {
    const made = page();
    const { stores, page: results } = made;
    const reloadsOf = (x: string, y: string, was: { x: string; y: string }) => {
      if (x !== was.x || y !== was.y) results.reloadSignal(x, y);
      if (y !== was.y) results.reloadSide(y);
      if (x !== was.x) results.reloadFront(x);
    };
    const cursor = { x: '30', y: '0', z: '0' };
    let scheduled = false;
    let was = { ...cursor };
    for (const key of ['x', 'y', 'z'] as const) {
      let value = cursor[key];
      Object.defineProperty(cursor, key, {
        get: () => value,
        set: (v: string) => {
          value = v;
          if (scheduled) return;
          scheduled = true;
          queueMicrotask(() => {
            scheduled = false;
            reloadsOf(cursor.x, cursor.y, was);
            was = { ...cursor };
          });
        }
      });
    }
    stores.cursor = cursor as PlotCursor;
    return made;
  }

  it('holds the views at the old cursor from their fetch until the reload at the centre is in', async () => {
    const { stores, project, postprocessor, page: results } = followingPage();
    await openProject(project, postprocessor);
    // What is held each time a view is stored.
    const seen: [string, HeldView[]][] = [];
    for (const kind of ['signal', 'side', 'front'] as const) {
      let value = stores.loaded[kind];
      Object.defineProperty(stores.loaded, kind, {
        get: () => value,
        set: (v) => {
          value = v;
          if (v.length > 0) seen.push([`${kind} ${JSON.stringify(v.at(-1))}`, heldOf(stores.held)]);
        }
      });
    }
    host.hold = true;
    const loading = results.load(postprocessor[0]);
    await host.answerInOrder();
    expect(await loading).toBe(true);
    // x 0 to 60 by 2 centres on 30 (where the cursor is), y -20 to -5 by 2 on -14
    expect(seen).toEqual([
      ['signal {"x":2,"y":0}', ['signal', 'side']],
      ['side [0,0,0]', ['signal', 'side']],
      ['front [0,0,30]', ['signal', 'side']],
      ['signal {"x":2,"y":0}', ['signal', 'side']],
      ['side [0,0,-14]', ['side']]
    ]);
    expect(host.sent.slice(-2)).toEqual([
      ['loaded_results_signal', { x: 30, y: -14 }],
      ['loaded_results_side', { y: -14 }]
    ]);
    expect(heldOf(stores.held)).toEqual([]);
    expect(stores.loaded.side).toEqual([[0, 0, -14]]);
  });

  it.each(['results_load', 'loaded_results_top', 'loaded_results_front'])(
    'holds nothing after a load that fails at %s',
    async (failing) => {
      const { stores, project, postprocessor, page: results } = followingPage();
      await openProject(project, postprocessor);
      host.replies[failing] = () => {
        throw 'Simulation folder is missing files';
      };
      await expect(results.load(postprocessor[0])).rejects.toBe('Simulation folder is missing files');
      await settle();
      expect(heldOf(stores.held)).toEqual([]);
    }
  );

  it('releases a view whose reload fails, and one that cannot be fetched', async () => {
    const { stores, page: results } = page();
    stores.held.hold(['signal', 'side', 'front']);
    host.replies.loaded_results_front = () => {
      throw 'refused';
    };
    results.reloadFront('4');
    await settle();
    expect(heldOf(stores.held)).toEqual(['signal', 'side']);
    await stores.loaded.load('/p/r', 1);
    results.reloadSide('6');
    await settle();
    expect(heldOf(stores.held)).toEqual(['signal']);
    expect(host.sent.filter(([c]) => c === 'loaded_results_side')).toEqual([]);
  });

  it('leaves to a newer load what an overtaken one held', async () => {
    const { stores, project, page: results } = followingPage();
    const hole = { group: '', name: 'hole', dir: 'simulations\\plates\\hole' };
    const centred = { group: '', name: 'centred', dir: 'simulations\\plates\\centred' };
    await openProject(project, [hole, centred]);
    let inStore = '';
    host.replies.results_load = ({ path }) => ((inStore = String(path)), null);
    // The centred run's centre is where the cursor stands: its load moves nothing.
    host.replies.loaded_results_metadata = () =>
      inStore.endsWith('centred')
        ? {
            ...META,
            coordinates: { x: { start: 20, end: 40, increment: 2 }, y: { start: -2, end: 2, increment: 2 } }
          }
        : META;
    host.hold = true;
    const older = results.load(hole);
    await settle();
    host.release([0]);
    await settle();
    host.release([0]);
    await settle();
    expect(heldOf(stores.held)).toEqual(['signal', 'side']);
    const newer = results.load(centred);
    await host.answerInOrder();
    expect([await older, await newer]).toEqual([false, true]);
    expect(heldOf(stores.held)).toEqual([]);
    expect([stores.cursor.x, stores.cursor.y]).toEqual(['30', '0']);
  });
});

describe('view reloads at the cursor', () => {
  beforeEach(runFoldersThere);

  const reloads = (results: ResultsPage) => {
    results.reloadSignal('4', '6');
    results.reloadSide('6');
    results.reloadFront('4');
  };

  it('ask for no view before a load of this page life, and for the views after one', async () => {
    const { stores, project, postprocessor, page: results } = page();
    // After the page was loaded again the native side may still hold an earlier page's run.
    reloads(results);
    await settle();
    expect(host.sent).toEqual([]);
    expect([stores.loaded.signal, stores.loaded.side, stores.loaded.front]).toEqual([[], [], []]);
    await openProject(project, postprocessor);
    await results.load(postprocessor[0]);
    host.sent.length = 0;
    reloads(results);
    await settle();
    expect(host.sent).toEqual([
      ['loaded_results_signal', { x: 4, y: 6 }],
      ['loaded_results_side', { y: 6 }],
      ['loaded_results_front', { x: 4 }]
    ]);
    expect(stores.loaded.side).toEqual([[0, 0, 6]]);
  });

  it.each(['results_load', 'loaded_results_metadata'])(
    'fetch nothing after a failed %s: the plots stay empty',
    async (failing) => {
      const { stores, project, postprocessor, page: results } = page();
      await openProject(project, postprocessor);
      await results.load(postprocessor[0]);
      host.replies[failing] = () => {
        throw 'Simulation folder is missing files';
      };
      await expect(results.load(postprocessor[0])).rejects.toBe('Simulation folder is missing files');
      host.sent.length = 0;
      // The page opened again after a visit to the preprocessor runs its reloads once.
      reloads(new ResultsPage(stores));
      await settle();
      expect(host.sent).toEqual([]);
      expect([stores.loaded.metadata, stores.loaded.signal, stores.loaded.side, stores.loaded.front]).toEqual(
        [{}, [], [], []]
      );
    }
  );
});

describe('two loads at once', () => {
  beforeEach(runFoldersThere);

  const hole = { group: '', name: 'hole', dir: 'simulations\\plates\\hole' };
  const crack = { group: '', name: 'crack', dir: 'simulations\\plates\\crack' };
  // x 0 to 20 by 2 centres on 10, y 0 to 10 by 2 on 4; 400 samples halved: 200
  const CRACK = {
    ...META,
    coordinates: { x: { start: 0, end: 20, increment: 2 }, y: { start: 0, end: 10, increment: 2 } },
    samples: 400
  };

  /** A page whose native side holds one run at a time, and every text the cursor was given. */
  async function twoRuns() {
    const made = page();
    await openProject(made.project, [hole, crack]);
    let inStore = '';
    host.replies.results_load = ({ path }) => {
      inStore = String(path);
      if (inStore.endsWith('gone')) throw 'Simulation folder is missing files';
      return null;
    };
    host.replies.loaded_results_metadata = () => (inStore.endsWith('crack') ? CRACK : META);
    const written: string[] = [];
    const cursor = { x: '30', y: '0', z: '0' };
    for (const key of ['x', 'y', 'z'] as const) {
      let value = cursor[key];
      Object.defineProperty(cursor, key, {
        get: () => value,
        set: (v: string) => {
          written.push(v);
          value = v;
        }
      });
    }
    made.stores.cursor = cursor as PlotCursor;
    return { ...made, written, results: new ResultsPage(made.stores) };
  }

  it('leaves the cursor and the run to the newer load, and both calls end', async () => {
    const { stores, written, results } = await twoRuns();
    host.hold = true;
    const older = results.load(hole);
    const newer = results.load(crack);
    await host.answerInOrder();
    const ended = [await older, await newer];
    // The older load's metadata reply came after the newer request and was dropped: had it
    // gone on, it would have put the cursor on the empty record's "NaN".
    expect(written).toEqual(['10', '4', '200']);
    expect(ended).toEqual([false, true]);
    expect([stores.cursor.x, stores.cursor.y, stores.cursor.z, results.loadedRunDir]).toEqual([
      '10',
      '4',
      '200',
      crack.dir
    ]);
    expect(stores.loaded.metadata).toEqual(CRACK);
  });

  it("reports the newer load's failure, while the older one ends quietly", async () => {
    const { stores, written, results } = await twoRuns();
    host.hold = true;
    const older = results.load(hole);
    const newer = results.load({ group: '', name: 'gone', dir: 'simulations\\plates\\gone' });
    const failure = newer.catch((error: unknown) => error);
    await host.answerInOrder();
    const ended = [await older, await failure];
    expect(written).toEqual([]);
    expect([stores.cursor.x, stores.cursor.y, results.loadedRunDir]).toEqual(['30', '0', null]);
    expect(ended).toEqual([false, 'Simulation folder is missing files']);
  });

  it('names the newest load as under way until it ends, whichever way it ends', async () => {
    const { results } = await twoRuns();
    const gone = { group: '', name: 'gone', dir: 'simulations\\plates\\gone' };
    expect(results.loading).toBeNull();
    host.hold = true;
    const older = results.load(hole);
    expect(results.loading).toBe('hole');
    const newer = results.load(crack);
    expect(results.loading).toBe('crack');
    // The older load stops before it reaches the native side; the newer one is still under way.
    await settle();
    expect(host.sent.filter(([c]) => c === 'results_load')).toHaveLength(1);
    host.release([0]);
    expect(await older).toBe(false);
    expect(results.loading).toBe('crack');
    await host.answerInOrder();
    expect(await newer).toBe(true);
    expect(results.loading).toBeNull();

    const failed = results.load(gone).catch((error: unknown) => error);
    expect(results.loading).toBe('gone');
    await host.answerInOrder();
    expect(await failed).toBe('Simulation folder is missing files');
    expect(results.loading).toBeNull();
  });

  it('loads the same run twice in a row, each time to the end', async () => {
    const { stores, results } = await twoRuns();
    expect(await results.load(crack)).toBe(true);
    stores.cursor.x = '2';
    expect(await results.load(crack)).toBe(true);
    expect(host.sent.filter(([c]) => c === 'loaded_results_signal').map(([, a]) => a)).toEqual([
      { x: 30, y: 0 },
      { x: 2, y: 4 }
    ]);
    expect([stores.cursor.x, stores.cursor.y, stores.loaded.signal.length]).toEqual(['10', '4', 3]);
  });
});

describe('delete', () => {
  const hole = { group: '', name: 'hole', dir: 'simulations\\plates\\hole' };
  const swept = { group: 'sweep', name: 'a1', dir: 'simulations\\plates\\sweep\\a1' };
  // The answers the question boxes give, in order; each question asked is noted.
  let buttons: (string | null)[];
  let questions: [string, string[]][];
  beforeEach(() => {
    buttons = [];
    questions = [];
    host.dialog.ask = async (text, options) => {
      questions.push([text, options.buttons]);
      return buttons.shift() ?? null;
    };
  });

  it('asks first; removes the folder, every equal entry, and saves the project once Delete is chosen', async () => {
    const { project, page: results } = page();
    await openProject(project, [hole, swept, { ...hole }]);
    host.writeFile('/p/plates/simulations/plates/hole/utPelmin.txt', 'r');
    host.writeFile('/p/plates/simulations/plates/sweep/a1/utPelmin.txt', 'r');
    results.selectedGroup = 'sweep';
    buttons.push('Delete', 'Delete');
    expect(await results.delete(hole)).toBe(true);
    expect(questions[0]).toEqual(['Delete the run "hole" and its files?', ['Cancel', 'Delete']]);
    expect(project.active.data.postprocessor).toEqual([swept]);
    expect(host.file('/p/plates/simulations/plates/hole/utPelmin.txt')).toBeUndefined();
    expect(results.selectedGroup).toBe('sweep');
    expect(await results.delete(swept)).toBe(true);
    expect(results.selectedGroup).toBe('');
    await settle();
    expect(JSON.parse(host.file('/p/plates/plates.kvproj')!).data.postprocessor).toEqual([]);
  });

  it.each([['Cancel'], [null]])(
    'keeps the run, its files and the project file when the answer is %j',
    async (answer) => {
      const { project, page: results } = page();
      await openProject(project, [hole]);
      host.writeFile('/p/plates/simulations/plates/hole/utPelmin.txt', 'r');
      const before = host.file('/p/plates/plates.kvproj');
      buttons.push(answer);
      expect(await results.delete(hole)).toBe(false);
      await settle();
      expect(questions).toHaveLength(1);
      expect(host.calls.filter(([op]) => op === 'remove')).toEqual([]);
      expect(host.file('/p/plates/simulations/plates/hole/utPelmin.txt')).toBe('r');
      expect(project.active.data.postprocessor).toEqual([hole]);
      expect(host.file('/p/plates/plates.kvproj')).toBe(before);
    }
  );

  it.each(['', '.', '..\\other', 'simulations\\..\\..', '/p/plates/simulations/plates/hole'])(
    'removes nothing from disk for the dir %j, which does not lie inside the simulations folder; Remove drops its entry',
    async (dir) => {
      const { project, page: results } = page();
      const entry = { group: '', name: 'odd', dir };
      await openProject(project, [entry]);
      host.writeFile('/p/plates/simulations/plates/hole/utPelmin.txt', 'r');
      buttons.push('Cancel', 'Remove');
      expect(await results.delete(entry)).toBe(false);
      expect(project.active.data.postprocessor).toEqual([entry]);
      expect(await results.delete(entry)).toBe(true);
      expect(questions[1]).toEqual([
        'Remove the run "odd" from the project? Its folder lies outside the project\'s simulations folder and stays on disk.',
        ['Cancel', 'Remove']
      ]);
      expect(host.calls.filter(([op]) => op === 'remove')).toEqual([]);
      expect(host.file('/p/plates/simulations/plates/hole/utPelmin.txt')).toBe('r');
      expect(project.active.data.postprocessor).toEqual([]);
      await settle();
      expect(JSON.parse(host.file('/p/plates/plates.kvproj')!).data.postprocessor).toEqual([]);
    }
  );

  it('tells the user when the project cannot be saved once the run is removed', async () => {
    const { project, page: results } = page();
    await openProject(project, [hole]);
    host.writeFile('/p/plates/simulations/plates/hole/utPelmin.txt', 'r');
    host.failWhen = (op, path) => op === 'writeTextFile' && path.endsWith('plates.kvproj');
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    buttons.push('Delete');
    expect(await results.delete(hole)).toBe(true);
    await settle();
    expect(host.messages).toHaveLength(1);
    expect(host.messages[0]).toMatch(/^Save project failed: writeTextFile failed: .*plates\.kvproj$/);
    expect(quiet).toHaveBeenCalledWith(host.messages[0]);
    expect(project.active.data.postprocessor).toEqual([]);
  });

  it('drops the entry of a run whose folder is gone, and saves', async () => {
    const { project, page: results } = page();
    await openProject(project, [hole, swept]);
    buttons.push('Delete');
    expect(await results.delete(hole)).toBe(true);
    await settle();
    expect(host.messages).toEqual([]);
    expect(project.active.data.postprocessor).toEqual([swept]);
    expect(JSON.parse(host.file('/p/plates/plates.kvproj')!).data.postprocessor).toEqual([swept]);
  });

  it('keeps the entry and the file, and says so, when a folder that is there cannot be removed', async () => {
    const { project, page: results } = page();
    await openProject(project, [hole]);
    host.writeFile('/p/plates/simulations/plates/hole/utPelmin.txt', 'r');
    host.failWhen = (op) => op === 'remove';
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const before = host.file('/p/plates/plates.kvproj');
    buttons.push('Delete');
    expect(await results.delete(hole)).toBe(false);
    await settle();
    expect(host.messages).toEqual([
      'Delete of the run "hole" failed: remove failed: /p/plates\\simulations\\plates\\hole'
    ]);
    expect(quiet).toHaveBeenCalledWith(host.messages[0]);
    expect(project.active.data.postprocessor).toEqual([hole]);
    expect(host.file('/p/plates/plates.kvproj')).toBe(before);
  });
});

describe('configure', () => {
  beforeEach(runFoldersThere);

  it("does nothing before a load, then takes the loaded run's cache", async () => {
    const { project, postprocessor, page: results } = page();
    await openProject(project, postprocessor);
    expect(await results.configure()).toBe(false);
    await results.load(postprocessor[0]);
    expect(await results.configure()).toBe(false); // no cache written yet
    host.writeFile(
      '/p/plates/simulations/plates/hole/.kvcache',
      JSON.stringify({ Defect_Specification_Variant: '8' })
    );
    expect(await results.configure()).toBe(true);
  });
});
