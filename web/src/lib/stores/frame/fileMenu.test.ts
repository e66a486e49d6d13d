import { readFileSync } from 'node:fs';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { settle } from '$tests/support/fakeHost';
import { FrameHost } from '$tests/support/frameHost';
import { setHost } from '$lib/host';
import { ProjectStore } from '$lib/stores/project';
import { NumberParameter } from '$lib/model/tree';
import { closeWindow, openProject, saveProject, saveProjectAs } from './fileMenu';
import { followProjectTree } from './rules.svelte';

const FIXTURE = readFileSync('src/lib/stores/project/fixtures/small.kvproj', 'utf8');
const PROJECT_DIALOG = { filters: [{ name: 'Project', extensions: ['kvproj'] }], defaultPath: '/documents' };

let fake: FrameHost;
let store: ProjectStore;
let consoleError: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  fake = new FrameHost(['/documents', '/work']);
  fake.writeFile('/work/Demo.kvproj', FIXTURE);
  setHost(fake);
  store = new ProjectStore();
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  setHost(null);
  consoleError.mockRestore();
});

describe('Open project', () => {
  it('asks for one project file in Documents and opens it', async () => {
    fake.answers.push('/work/Demo.kvproj');
    await openProject(store);
    expect(fake.asked).toEqual([['open', { ...PROJECT_DIALOG, multiple: false }]]);
    expect(store.activePath).toBe('/work/Demo.kvproj');
    expect(store.active.name).toBe('Nozzle ümlaut');
    expect(fake.messages).toEqual([]);
  });

  it.each([
    ['cancelled', null],
    ['an empty answer', ''],
    ['a list', ['/work/Demo.kvproj']]
  ])('does nothing when %s', async (_, answer) => {
    fake.answers.push(answer);
    await openProject(store);
    expect(store.activePath).toBeNull();
    expect(store.active.name).toBe('Untitled Project');
    expect(fake.messages).toEqual([]);
  });

  it('tells the user when the file cannot be opened, and keeps the open project', async () => {
    fake.writeFile('/work/other.json', FIXTURE);
    fake.answers.push('/work/other.json');
    await openProject(store);
    const text = 'Open project failed: File does not exist or is not a valid project file';
    expect(fake.messages).toEqual([text]);
    expect(consoleError).toHaveBeenCalledWith(text);
    expect(store.activePath).toBeNull();
  });
});

describe('Save project as', () => {
  it('writes the project where the user chose and reports the menu may close', async () => {
    fake.answers.push('/work/Mine.kvproj');
    expect(await saveProjectAs(store)).toBe(true);
    await settle();
    expect(fake.asked).toEqual([['save', PROJECT_DIALOG]]);
    expect(JSON.parse(fake.file('/work/Mine.kvproj')!).name).toBe('Mine');
    expect(store.activePath).toBe('/work/Mine.kvproj');
  });

  it('cancelled, writes nothing and keeps the menu open', async () => {
    expect(await saveProjectAs(store)).toBe(false);
    await settle();
    expect(fake.landed).toEqual([]);
    expect(store.activePath).toBeNull();
  });

  it('tells the user when the folder does not exist, and keeps name and path', async () => {
    fake.answers.push('/nowhere/Mine.kvproj');
    expect(await saveProjectAs(store)).toBe(true);
    await settle();
    expect(fake.messages).toEqual(['Save project as failed: Invalid path']);
    expect(store.active.name).toBe('Untitled Project');
    expect(fake.landed).toEqual([]);
  });
});

describe('a chosen path whose folder or file name holds a backslash', () => {
  const refusal = (path: string, name: string) =>
    `The path ${path} cannot be used: the name ${name} holds a "\\", which this program reads as a folder ` +
    'separator. Rename it, or choose another place.';

  it('is refused by Save project as, which writes nowhere, not even where the split would lead', async () => {
    fake = new FrameHost(['/documents', '/work', '/work/a/b']);
    setHost(fake);
    fake.answers.push('/work/a\\b/Mine.kvproj');
    expect(await saveProjectAs(store)).toBe(false);
    await settle();
    expect(fake.messages).toEqual([`Save project as failed: ${refusal('/work/a\\b/Mine.kvproj', 'a\\b')}`]);
    expect(fake.landed).toEqual([]);
    expect(store.activePath).toBeNull();
  });

  it('is refused by Open project, which keeps the open project', async () => {
    fake.answers.push('/work/De\\mo.kvproj');
    await openProject(store);
    expect(fake.messages).toEqual([
      `Open project failed: ${refusal('/work/De\\mo.kvproj', 'De\\mo.kvproj')}`
    ]);
    expect(store.activePath).toBeNull();
  });
});

describe('Save project', () => {
  it('tells the user when the write fails', async () => {
    await store.load('/work/Demo.kvproj');
    fake.failWhen = (operation) => operation === 'writeTextFile';
    saveProject(store);
    await settle();
    expect(fake.messages).toEqual(['Save project failed: writeTextFile failed: /work/Demo.kvproj']);
  });

  it('over a file changed meanwhile, cancelled at the question, writes nothing and reports no failure', async () => {
    await store.load('/work/Demo.kvproj');
    fake.writeFile('/work/Demo.kvproj', '{"changed": "by another copy"}');
    fake.buttons.push('Cancel');
    saveProject(store);
    await settle();
    expect(fake.questions.map(([, options]) => options.buttons)).toEqual([['Overwrite', 'Reload', 'Cancel']]);
    expect(fake.file('/work/Demo.kvproj')).toBe('{"changed": "by another copy"}');
    expect(fake.messages).toEqual([]);
  });
});

describe('rules on the open tree', () => {
  it('are installed on an opened tree, whose own values decide its validity', async () => {
    const stop = followProjectTree(store);
    try {
      const increment = () =>
        store.active.data.tree!.findChildByPattern('Method:Mesh:Size:XIncrement') as NumberParameter;
      await settle();
      // The old tree is made invalid; the opened one is valid, then made invalid by its own start.
      (store.active.data.tree!.findChildByPattern('Method:Mesh:Size:XStart') as NumberParameter).value = 1000;
      expect(increment().validator.start.valid).toBe(false);
      const invalid = JSON.parse(FIXTURE);
      invalid.data.tree.Method_Mesh_Size_XStart = '[100,100,1]';
      fake.writeFile('/work/Invalid.kvproj', JSON.stringify(invalid));
      await store.load('/work/Demo.kvproj');
      await settle();
      expect(increment().validator.start.valid).toBe(true);
      await store.load('/work/Invalid.kvproj');
      await settle();
      expect(increment().validator.start).toEqual({
        valid: false,
        message: 'Increment is positive, XStart must be less than XEnd'
      });
    } finally {
      stop();
    }
  });
});

describe('Close while engines run', () => {
  const DENSITY = 'Method:Material:Density';
  // What the runs saw, in order, with the window's close among them.
  let events: string[];
  let single: { busy: boolean; stop(): void; settled(): Promise<void> };
  let batch: { going: number; queued: number; stopAndSettle(): Promise<void> };
  const close = async () => void events.push('closed');
  const runs = () => ({ single, batch });

  beforeEach(async () => {
    events = [];
    single = {
      busy: false,
      stop: () => void events.push('single stopped'),
      // The end handling takes a turn of its own; the close must wait for it.
      settled: () => settle().then(() => void events.push('single handled'))
    };
    batch = {
      going: 0,
      queued: 0,
      stopAndSettle: () => settle().then(() => void events.push('batch stopped and handled'))
    };
    await store.load('/work/Demo.kvproj');
  });

  it.each([
    {
      what: 'a single run',
      busy: true,
      going: 0,
      queued: 0,
      question: 'A simulation is running. Stop it and close?'
    },
    {
      what: 'a batch',
      busy: false,
      going: 2,
      queued: 3,
      question: 'A batch of simulations is running (2 runs going, 3 runs queued). Stop it and close?'
    },
    {
      what: 'a batch with one run left',
      busy: false,
      going: 1,
      queued: 0,
      question: 'A batch of simulations is running (1 run going, 0 runs queued). Stop it and close?'
    }
  ])(
    'asks about $what; Cancel keeps the runs going and the window open',
    async ({ busy, going, queued, question }) => {
      Object.assign(single, { busy });
      Object.assign(batch, { going, queued });
      fake.buttons.push('Cancel');
      await closeWindow(store, close, runs());
      expect(fake.questions).toEqual([
        [
          question,
          { title: 'Kelvara', kind: 'warning', buttons: ['Stop and close', 'Cancel'], tag: 'closing-on-runs' }
        ]
      ]);
      expect(events).toEqual([]);
    }
  );

  it('"Stop and close" closes only once every stopped run is handled', async () => {
    single.busy = true;
    batch.going = 1;
    fake.buttons.push('Stop and close');
    await closeWindow(store, close, runs());
    expect(events).toEqual(['single stopped', 'single handled', 'batch stopped and handled', 'closed']);
  });

  it.each([
    ['Cancel', false],
    ["Don't save", true]
  ])('then asks about unsaved changes: %s', async (answer, goesOn) => {
    single.busy = true;
    (store.active.data.tree!.findChildByPattern(DENSITY) as NumberParameter).value = 7.8;
    fake.buttons.push('Stop and close', answer);
    await closeWindow(store, close, runs());
    expect(fake.questions.map(([text]) => text)).toEqual([
      'A simulation is running. Stop it and close?',
      'Save changes to "Nozzle ümlaut" before closing?'
    ]);
    // Cancel on the second question still stops nothing.
    expect(events).toEqual(
      goesOn ? ['single stopped', 'single handled', 'batch stopped and handled', 'closed'] : []
    );
  });

  it.each([
    ['a single run', { busy: true, going: 0, queued: 0 }],
    ['a batch', { busy: false, going: 1, queued: 2 }]
  ])(
    'withdraws the question when %s ends while it is up, then closes as asked, past the unsaved changes',
    async (_, inHand) => {
      vi.useFakeTimers();
      try {
        Object.assign(single, { busy: inHand.busy });
        Object.assign(batch, { going: inHand.going, queued: inHand.queued });
        (store.active.data.tree!.findChildByPattern(DENSITY) as NumberParameter).value = 7.8;
        fake.holdNext = true;
        fake.buttons.push("Don't save");
        const closing = closeWindow(store, close, runs());
        await vi.advanceTimersByTimeAsync(2000);
        // The run has not ended: the question stays up, nothing closes.
        expect([fake.withdrawn, events]).toEqual([[], []]);
        Object.assign(single, { busy: false });
        Object.assign(batch, { going: 0, queued: 0 });
        await vi.advanceTimersByTimeAsync(300);
        vi.useRealTimers();
        await closing;
        expect(fake.withdrawn).toEqual(['closing-on-runs']);
        expect(fake.questions.map(([text]) => text).slice(1)).toEqual([
          'Save changes to "Nozzle ümlaut" before closing?'
        ]);
        expect(events.at(-1)).toBe('closed');
      } finally {
        vi.useRealTimers();
      }
    }
  );

  it('asks nothing when no run is in hand, and a second close while asking asks no second time', async () => {
    await closeWindow(store, close, runs());
    expect(fake.questions).toEqual([]);
    expect(events).toEqual(['closed']);

    single.busy = true;
    fake.buttons.push('Cancel');
    await Promise.all([closeWindow(store, close, runs()), closeWindow(store, close, runs())]);
    expect(fake.questions).toHaveLength(1);
  });
});
