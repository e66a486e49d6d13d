import { readFileSync } from 'node:fs';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { settle } from '$tests/support/fakeHost';
import { FrameHost } from '$tests/support/frameHost';
import { setHost } from '$lib/host';
import { ImportForm } from '$lib/stores/archive/actions.svelte';
import { ProjectStore } from '$lib/stores/project';
import { NumberParameter, SelectParameter, ToggleParameter, TreeCodec } from '$lib/model/tree';
import { closeWindow, newProject, openProject } from './fileMenu';
import { CANCEL, DONT_SAVE, SAVE, settleUnsaved, unsavedQuestion, type ReplacingAction } from './unsaved';

const FIXTURE = readFileSync('src/lib/stores/project/fixtures/small.kvproj', 'utf8');
const DENSITY = 'Method:Material:Density';

let fake: FrameHost;
let store: ProjectStore;
let consoleError: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  fake = new FrameHost(['/documents', '/work']);
  fake.writeFile('/work/Demo.kvproj', FIXTURE);
  fake.writeFile('/work/Other.kvproj', FIXTURE.replace('Nozzle ümlaut', 'Other'));
  setHost(fake);
  store = new ProjectStore();
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  setHost(null);
  consoleError.mockRestore();
});

const density = () => store.active.data.tree!.findChildByPattern(DENSITY) as NumberParameter;
const saved = (path = '/work/Demo.kvproj') =>
  JSON.parse(fake.file(path)!).data.tree.Method_Material_Density as string;

describe('whether the open project has unsaved changes', () => {
  it('follows edits against what was last opened, saved or created, so an undone edit is none', async () => {
    expect(store.isModified()).toBe(false);
    const before = density().value;
    density().value = 7.8;
    expect(store.isModified()).toBe(true);
    density().value = before;
    expect(store.isModified()).toBe(false);
    store.active.data.preprocessor.accuracy = '9';
    expect(store.isModified()).toBe(true);
    store.new();
    expect(store.isModified()).toBe(false);

    await store.load('/work/Demo.kvproj');
    expect(store.isModified()).toBe(false);
    density().value = 7.8;
    expect(store.isModified()).toBe(true);
    await store.save();
    expect(store.isModified()).toBe(false);
    store.active.data.postprocessor.push({ group: '', name: 'r', dir: 'simulations\\r' });
    expect(store.isModified()).toBe(true);
    await store.saveAs('/work/Renamed.kvproj');
    expect([store.isModified(), store.active.name]).toEqual([false, 'Renamed']);
  });

  it('stays changed after a failed save, and after a save overtaken by an edit', async () => {
    await store.load('/work/Demo.kvproj');
    density().value = 7.8;
    fake.failWhen = (operation) => operation === 'writeTextFile';
    await expect(store.save()).rejects.toThrow();
    expect(store.isModified()).toBe(true);
    fake.failWhen = () => false;
    let land!: () => void;
    fake.beforeWrite = () => new Promise((resolve) => (land = resolve));
    const saving = store.save();
    await settle();
    density().value = 8.9;
    land();
    await saving;
    expect(saved()).toContain('7.8');
    expect(store.isModified()).toBe(true);
  });

  it('is changed by a run cache loaded into the tree, not by a save of a project closed since', async () => {
    await store.load('/work/Demo.kvproj');
    const closed = store.active;
    density().value = 7.8;
    store.new();
    await store.saveProject(closed, '/work/Demo.kvproj');
    expect(store.isModified()).toBe(false);
    const tree = JSON.parse(FIXTURE).data.tree;
    fake.writeFile('/work/run/.kvcache', JSON.stringify({ ...tree, Method_Material_Density: '[5,5,1]' }));
    await store.loadCache('/work/run/.kvcache');
    expect(store.isModified()).toBe(true);
  });
});

describe('the unsaved state asked again and again, as the keeper of unsaved changes asks it', () => {
  const node = <T>(path: string) => store.active.data.tree!.findChildByPattern(path) as T;
  const edits: [string, () => void][] = [
    ["a number leaf's start", () => (density().value = 7.8)],
    ["a number leaf's end", () => (density().end = 9)],
    ["a number leaf's increment", () => (density().increment = 0.5)],
    ['a toggle leaf', () => void (node<ToggleParameter>('Defect:Surfaces:Backwall:Enabled').value = true)],
    ['a choice leaf', () => void (node<SelectParameter>('Method:TimeWindow:Type').value = 0)],
    [
      'the whole tree',
      () => (store.active.data.tree = TreeCodec.deserialize({ Method_Material_Density: '[3,3,1]' }))
    ],
    ['a setting', () => (store.active.data.preprocessor.accuracy = '9')],
    ['a nested setting', () => (store.active.data.preprocessor.parametric.processes = 3)],
    ["a run's member", () => (store.active.data.postprocessor[1].name = 'renamed')],
    [
      'a run added',
      () => void store.active.data.postprocessor.push({ group: '', name: 'c', dir: 'simulations\\c' })
    ],
    ['a run removed', () => void store.active.data.postprocessor.splice(0, 1)],
    ["the project's name", () => (store.active.name = 'Other')]
  ];

  it.each(edits)(
    'sees an edit of %s at the next ask, in the file text that a save writes',
    async (_, edit) => {
      await store.load('/work/Demo.kvproj');
      const before = store.fileText();
      expect(store.isModified()).toBe(false);
      edit();
      expect(store.isModified()).toBe(true);
      const after = store.fileText();
      expect(after).not.toBe(before);
      await store.save();
      expect(fake.file('/work/Demo.kvproj')).toBe(after);
      expect(store.isModified()).toBe(false);
    }
  );

  it('reads the project through its state once between edits, however often it is asked', async () => {
    await store.load('/work/Demo.kvproj');
    const serialize = vi.spyOn(TreeCodec, 'serialize');
    try {
      const first = store.fileText();
      for (let i = 0; i < 5; i++) {
        expect(store.isModified()).toBe(false);
        expect(store.fileText()).toBe(first);
      }
      expect(serialize).toHaveBeenCalledTimes(1);
      density().value = 7.8;
      for (let i = 0; i < 5; i++) expect(store.isModified()).toBe(true);
      expect(store.fileText()).toContain('7.8');
      expect(serialize).toHaveBeenCalledTimes(2);
    } finally {
      serialize.mockRestore();
    }
  });
});

describe('the question before a project is replaced or closed', () => {
  it.each([
    ['new', 'Save changes to "Nozzle ümlaut" before creating a new project?'],
    ['open', 'Save changes to "Nozzle ümlaut" before opening another project?'],
    ['import', 'Save changes to "Nozzle ümlaut" before importing a project?'],
    ['close', 'Save changes to "Nozzle ümlaut" before closing?']
  ] as [ReplacingAction, string][])('before %s: %s', (action, text) => {
    expect(unsavedQuestion('Nozzle ümlaut', action)).toBe(text);
  });
});

// Each action as the File menu, the Import dialog and the window's Close run it; `done` tells
// whether it went on (the project was replaced, or the window closed).
interface Run {
  done: boolean;
}
const closes: string[] = [];
const actions: Record<ReplacingAction, () => Promise<Run>> = {
  new: async () => {
    const before = store.active;
    await newProject(store);
    return { done: store.active !== before && store.active.name === 'Untitled Project' };
  },
  open: async () => {
    fake.answers.push('/work/Other.kvproj');
    await openProject(store);
    return { done: store.active.name === 'Other' };
  },
  import: async () => {
    fake.commandAnswer = async () => '/work/Other.kvproj';
    const form = new ImportForm();
    form.archive = '/documents/Other.bzip2';
    form.destination = '/work';
    const closed = await form.submit(store);
    await settle();
    expect(fake.commands.length > 0).toBe(closed);
    return { done: closed && store.active.name === 'Other' };
  },
  close: async () => {
    closes.length = 0;
    await closeWindow(store, async () => void closes.push('closed'));
    return { done: closes.length === 1 };
  }
};
const ACTIONS = Object.keys(actions) as ReplacingAction[];

describe.each(ACTIONS)('%s', (action) => {
  beforeEach(async () => {
    await store.load('/work/Demo.kvproj');
  });

  it('goes on at once, asking nothing, for an unchanged project', async () => {
    expect((await actions[action]()).done).toBe(true);
    expect(fake.questions).toEqual([]);
  });

  it('asks with Save, Don\'t save and Cancel; "Don\'t save" goes on and leaves the file as it was', async () => {
    density().value = 7.8;
    fake.buttons.push(DONT_SAVE);
    expect((await actions[action]()).done).toBe(true);
    expect(fake.questions).toEqual([
      [
        unsavedQuestion('Nozzle ümlaut', action),
        { title: 'Kelvara', kind: 'warning', buttons: [SAVE, DONT_SAVE, CANCEL] }
      ]
    ]);
    expect(saved()).toBe('[0,0,1]');
  });

  it.each([
    ['Cancel', CANCEL],
    ['a box closed with Escape', null]
  ])('%s changes nothing and keeps the edit', async (_, answer) => {
    density().value = 7.8;
    fake.buttons.push(answer);
    expect((await actions[action]()).done).toBe(false);
    expect([store.active.name, store.activePath, density().value]).toEqual([
      'Nozzle ümlaut',
      '/work/Demo.kvproj',
      7.8
    ]);
    expect(saved()).toBe('[0,0,1]');
    expect(fake.commands).toEqual([]);
  });

  it('"Save" saves the project to its file first, then goes on', async () => {
    density().value = 7.8;
    fake.buttons.push(SAVE);
    expect((await actions[action]()).done).toBe(true);
    expect(saved()).toBe('[7.8,0,1]');
  });

  it('"Save" stops, keeping project and edit, when the save fails', async () => {
    density().value = 7.8;
    fake.buttons.push(SAVE);
    fake.failWhen = (operation, path) => operation === 'writeTextFile' && path === '/work/Demo.kvproj';
    expect((await actions[action]()).done).toBe(false);
    expect(fake.messages).toEqual(['Save project failed: writeTextFile failed: /work/Demo.kvproj']);
    expect([store.active.name, density().value]).toEqual(['Nozzle ümlaut', 7.8]);
  });
});

describe.each(ACTIONS)('%s of a project never saved', (action) => {
  it('"Save" asks where to save it and goes on once it is written there', async () => {
    density().value = 7.8;
    fake.buttons.push(SAVE);
    fake.answers.unshift('/work/Fresh.kvproj');
    expect((await actions[action]()).done).toBe(true);
    expect(fake.asked[0]).toEqual([
      'save',
      { filters: [{ name: 'Project', extensions: ['kvproj'] }], defaultPath: '/documents' }
    ]);
    expect(saved('/work/Fresh.kvproj')).toBe('[7.8,0,1]');
  });

  it('"Save" with the save dialog cancelled stops, and nothing is written', async () => {
    density().value = 7.8;
    fake.buttons.push(SAVE);
    // Every dialog answered "cancelled", the open dialog after it included.
    fake.answers.push(null, null);
    expect((await actions[action]()).done).toBe(false);
    expect(fake.landed).toEqual([]);
    expect([store.active.name, store.activePath, density().value]).toEqual(['Untitled Project', null, 7.8]);
  });
});

describe('one question at a time', () => {
  it('a second close while the box is up asks nothing more and does not close', async () => {
    await store.load('/work/Demo.kvproj');
    density().value = 7.8;
    let answer!: (label: string | null) => void;
    fake.dialog.ask = (text, options) => {
      fake.questions.push([text, options]);
      return new Promise((resolve) => (answer = resolve));
    };
    const first = settleUnsaved(store, 'close');
    expect(await settleUnsaved(store, 'close')).toBe(false);
    answer(DONT_SAVE);
    expect(await first).toBe(true);
    expect(fake.questions.length).toBe(1);
  });

  it('a question that cannot be shown keeps the project', async () => {
    await store.load('/work/Demo.kvproj');
    density().value = 7.8;
    fake.dialog.ask = async () => {
      throw 'no display';
    };
    expect(await settleUnsaved(store, 'new')).toBe(false);
    expect(fake.messages).toEqual(['Asking to save the changes failed: no display']);
  });
});
