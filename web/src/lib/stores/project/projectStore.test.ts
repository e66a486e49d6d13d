import { readFileSync } from 'node:fs';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeHost, settle } from '$tests/support/fakeHost';
import { setHost } from '$lib/host';
import { NumberParameter, TreeCodec } from '$lib/model/tree';
import {
  INVALID_PATH,
  NO_FILE,
  NO_PATH,
  NO_TREE,
  NOT_A_PROJECT,
  NOT_A_PROJECT_FILE,
  ProjectStore
} from './projectStore.svelte';
import { newPreprocessorSettings } from '$lib/model/project/records';

const FIXTURE = readFileSync(new URL('./fixtures/small.kvproj', import.meta.url), 'utf8');
const DEFAULT_TREE = TreeCodec.serialize(TreeCodec.new());

let fake: FakeHost;
let store: ProjectStore;

beforeEach(() => {
  fake = new FakeHost(['C:\\work']);
  setHost(fake);
  store = new ProjectStore();
});
afterEach(() => setHost(null));

const plain = <T>(value: T): T => JSON.parse(JSON.stringify(value));

function leaf(path: string): NumberParameter {
  return store.active.data.tree!.findChildByPattern(path) as NumberParameter;
}

describe('a new project', () => {
  it('is "Untitled Project" at its defaults without a path, and cannot be saved', async () => {
    store.active.name = 'changed';
    store.new();
    expect(store.active.name).toBe('Untitled Project');
    expect(TreeCodec.serialize(store.active.data.tree!)).toEqual(DEFAULT_TREE);
    expect(store.active.data.preprocessor).toEqual(newPreprocessorSettings());
    expect(store.active.data.postprocessor).toEqual([]);
    expect(store.activePath).toBeNull();
    await expect(store.save()).rejects.toThrow(NO_PATH);
    expect(fake.landed).toEqual([]);
  });

  it('without a tree refuses save and saveAs with "No tree data is loaded"', async () => {
    store.active.data.tree = null;
    await expect(store.save()).rejects.toThrow(NO_TREE);
    await expect(store.saveAs('C:\\work\\p.kvproj')).rejects.toThrow(NO_TREE);
    expect(fake.calls).toEqual([]);
  });
});

describe('saveAs', () => {
  it.each([
    ['C:\\work\\run1.kvproj', 'run1'],
    ['C:\\work\\run1.json', 'run1.json'],
    ['C:\\work\\RUN1.KVPROJ', 'RUN1.KVPROJ'],
    ['C:/work/run1.kvproj', 'run1']
  ])('to %s names the project %s in the file and in the store', async (path, name) => {
    await store.saveAs(path);
    expect(JSON.parse(fake.file(path)!).name).toBe(name);
    expect(store.active.name).toBe(name);
    expect(store.activePath).toBe(path);
  });

  it('into a folder that does not exist fails with "Invalid path" and changes nothing', async () => {
    await expect(store.saveAs('C:\\nowhere\\run1.kvproj')).rejects.toThrow(INVALID_PATH);
    expect(fake.landed).toEqual([]);
    expect(store.active.name).toBe('Untitled Project');
    expect(store.activePath).toBeNull();
  });
});

describe('load and save', () => {
  it('reads a project file and writes it back byte for byte', async () => {
    fake.writeFile('C:\\work\\nozzle.kvproj', FIXTURE);
    await store.load('C:\\work\\nozzle.kvproj');
    expect(store.activePath).toBe('C:\\work\\nozzle.kvproj');
    expect(store.active.name).toBe('Nozzle ümlaut');
    expect(store.active.data.preprocessor.parametric.processes).toBe('4');
    expect(leaf('Defect:Position:X')).toMatchObject({ value: 2.5, end: 10, increment: 2.5 });
    expect(store.active.data.postprocessor[1]).toEqual({
      group: 'b',
      name: 'X2.5',
      dir: 'simulations\\Nozzle ümlaut\\b\\X2.5'
    });
    fake.landed.length = 0;
    await store.save();
    expect(fake.landed).toEqual([['C:\\work\\nozzle.kvproj', FIXTURE]]);
  });

  it('gives back what it saved: name, tree values, settings and runs', async () => {
    leaf('Method:Mesh:Size:XStart').value = -12.75;
    store.active.data.preprocessor.retainKernelOutput = true;
    store.active.data.preprocessor.parametric.processes = 3;
    store.active.data.postprocessor.push({ group: '', name: 'a', dir: 'simulations\\p\\a' });
    await store.saveAs('C:\\work\\p.kvproj');
    const saved = {
      tree: store.active.data.tree,
      preprocessor: plain(store.active.data.preprocessor),
      postprocessor: plain(store.active.data.postprocessor)
    };
    store.new();
    await store.load('C:\\work\\p.kvproj');
    expect(store.active.name).toBe('p');
    expect(TreeCodec.serialize(store.active.data.tree!)).toEqual(TreeCodec.serialize(saved.tree!));
    expect(leaf('Method:Mesh:Size:XStart').value).toBe(-12.75);
    expect(plain(store.active.data.preprocessor)).toEqual(saved.preprocessor);
    expect(plain(store.active.data.postprocessor)).toEqual(saved.postprocessor);
  });

  it('fills what a file lacks: tree leaves and settings members with start values, runs with none', async () => {
    fake.writeFile(
      'C:\\work\\old.kvproj',
      JSON.stringify({
        name: 'old',
        data: {
          tree: { Method_Mesh_Size_XStart: '[1,2,3]' },
          preprocessor: { accuracy: '4', parametric: {} }
        }
      })
    );
    await store.load('C:\\work\\old.kvproj');
    const expected = { ...DEFAULT_TREE, Method_Mesh_Size_XStart: '[1,2,3]' };
    expect(TreeCodec.serialize(store.active.data.tree!)).toEqual(expected);
    expect(store.active.data.preprocessor).toEqual({ ...newPreprocessorSettings(), accuracy: '4' });
    expect(store.active.data.postprocessor).toEqual([]);
  });

  it.each([
    [0, 1],
    ['0', 1],
    [-3, 1],
    [40, 16],
    ['2.6', 3],
    ['many', 1]
  ])(
    'takes a process count of %j in a file as %d, says so, and has the change to save',
    async (given, used) => {
      fake.writeFile(
        'C:\\work\\sweep.kvproj',
        JSON.stringify({
          name: 'sweep',
          data: { tree: {}, preprocessor: { parametric: { enabled: true, processes: given } } }
        })
      );
      await store.load('C:\\work\\sweep.kvproj');
      expect(store.active.data.preprocessor.parametric.processes).toBe(used);
      expect(fake.messages).toHaveLength(1);
      expect(fake.messages[0]).toContain(`${used} is used instead`);
      expect(store.isModified()).toBe(true);
      await store.save();
      expect(JSON.parse(fake.file('C:\\work\\sweep.kvproj')!).data.preprocessor.parametric.processes).toBe(
        used
      );
    }
  );

  it.each([1, 16, '4'])(
    'leaves a process count of %j as the file gives it, without a word',
    async (given) => {
      fake.writeFile(
        'C:\\work\\sweep.kvproj',
        JSON.stringify({
          name: 'sweep',
          data: { tree: {}, preprocessor: { parametric: { enabled: true, processes: given } } }
        })
      );
      await store.load('C:\\work\\sweep.kvproj');
      expect(store.active.data.preprocessor.parametric.processes).toBe(given);
      expect(fake.messages).toEqual([]);
      expect(store.isModified()).toBe(false);
    }
  );

  it.each([
    ['C:\\work\\p.KVPROJ', NOT_A_PROJECT_FILE],
    ['C:\\work\\p.json', NOT_A_PROJECT_FILE],
    ['C:\\work\\missing.kvproj', NOT_A_PROJECT_FILE],
    ['C:\\work\\p', 'no extension'],
    [
      'C:\\work\\badkey.kvproj',
      'C:\\work\\badkey.kvproj: in "data" / "tree": The key "Method_Nowhere" names no leaf: Could not find child node Nowhere'
    ],
    ['C:\\work\\broken.kvproj', /^C:\\work\\broken\.kvproj: .*JSON/]
  ])('of %s fails with %s and keeps the open project', async (path, reason) => {
    for (const name of ['p.KVPROJ', 'p.json', 'p']) fake.writeFile(`C:\\work\\${name}`, FIXTURE);
    fake.writeFile(
      'C:\\work\\badkey.kvproj',
      JSON.stringify({ name: 'x', data: { tree: { Method_Nowhere: '1' } } })
    );
    fake.writeFile('C:\\work\\broken.kvproj', '{"name": ');
    const before = store.active;
    await expect(store.load(path)).rejects.toThrow(reason);
    expect(store.active).toBe(before);
    expect(store.activePath).toBeNull();
  });
});

describe('load of a file that is no project', () => {
  const tree = { Method_Mesh_Size_XStart: '[1,2,3]' };
  it.each([
    ['top-level null', 'null', 'it holds no JSON object'],
    ['top-level []', '[]', 'it holds no JSON object'],
    ['a text', '"project"', 'it holds no JSON object'],
    ['"data" as an array', JSON.stringify({ name: 'p', data: [tree] }), 'its "data" is not an object'],
    ['no "data"', JSON.stringify({ name: 'p' }), 'its "data" is not an object'],
    [
      'no tree',
      JSON.stringify({ name: 'p', data: { preprocessor: {} } }),
      'its "data" holds no "tree" object'
    ],
    [
      'the tree as null',
      JSON.stringify({ name: 'p', data: { tree: null } }),
      'its "data" holds no "tree" object'
    ],
    [
      'the tree as a list',
      JSON.stringify({ name: 'p', data: { tree: [] } }),
      'its "data" holds no "tree" object'
    ],
    ['name 42', JSON.stringify({ name: 42, data: { tree } }), 'its "name" is not a text'],
    ['no name', JSON.stringify({ data: { tree } }), 'its "name" is not a text']
  ])('%s is refused with a message and the open project stays', async (_case, text, why) => {
    fake.writeFile('C:\\work\\open.kvproj', FIXTURE);
    await store.load('C:\\work\\open.kvproj');
    const before = store.active;
    const beforeText = JSON.stringify(plain(before));
    fake.writeFile('C:\\work\\odd.kvproj', text);
    await expect(store.load('C:\\work\\odd.kvproj')).rejects.toThrow(`${NOT_A_PROJECT}: ${why}`);
    expect(store.active).toBe(before);
    expect(JSON.stringify(plain(store.active))).toBe(beforeText);
    expect(store.activePath).toBe('C:\\work\\open.kvproj');
  });
});

describe('loadCache', () => {
  it('of a missing file fails with "File does not exist" and leaves the tree', async () => {
    const tree = store.active.data.tree;
    await expect(store.loadCache('C:\\work\\.kvcache')).rejects.toThrow(NO_FILE);
    expect(store.active.data.tree).toBe(tree);
  });

  it('replaces only the tree: name, settings, runs and path stay', async () => {
    fake.writeFile('C:\\work\\nozzle.kvproj', FIXTURE);
    await store.load('C:\\work\\nozzle.kvproj');
    const settings = plain(store.active.data.preprocessor);
    fake.writeFile('C:\\work\\a\\.kvcache', JSON.stringify({ Method_Mesh_Size_XStart: '[7,8,9]' }));
    await store.loadCache('C:\\work\\a\\.kvcache');
    expect(leaf('Method:Mesh:Size:XStart')).toMatchObject({ value: 7, end: 8, increment: 9 });
    expect(leaf('Defect:Position:X').value).toBe(0);
    expect(store.active.name).toBe('Nozzle ümlaut');
    expect(plain(store.active.data.preprocessor)).toEqual(settings);
    expect(store.active.data.postprocessor).toHaveLength(2);
    expect(store.activePath).toBe('C:\\work\\nozzle.kvproj');
  });
});

describe('concurrent saves', () => {
  it('land one after another in call order, each with the state of its own call', async () => {
    await store.saveAs('C:\\work\\p.kvproj');
    fake.landed.length = 0;
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    // The first write is slow and the later ones are fast: without ordering they would overtake it.
    fake.beforeWrite = (_path, contents) =>
      JSON.parse(contents).data.postprocessor.length === 1 ? held : Promise.resolve();
    const saves: Promise<void>[] = [];
    for (const name of ['a', 'b', 'c']) {
      store.active.data.postprocessor.push({ group: '', name, dir: `simulations\\p\\${name}` });
      saves.push(store.save());
    }
    const saveAs = store.saveAs('C:\\work\\q.kvproj');
    await settle();
    expect(fake.landed).toEqual([]);
    release();
    await Promise.all([...saves, saveAs]);
    const runs = fake.landed.map(([path, text]) => [
      path,
      JSON.parse(text)
        .data.postprocessor.map((e: { name: string }) => e.name)
        .join('')
    ]);
    expect(runs).toEqual([
      ['C:\\work\\p.kvproj', 'a'],
      ['C:\\work\\p.kvproj', 'ab'],
      ['C:\\work\\p.kvproj', 'abc'],
      ['C:\\work\\q.kvproj', 'abc']
    ]);
    expect(JSON.parse(fake.file('C:\\work\\p.kvproj')!).data.postprocessor).toHaveLength(3);
  });

  it('a failed write does not hold back the next one', async () => {
    await store.saveAs('C:\\work\\p.kvproj');
    fake.failWhen = (operation) => operation === 'writeTextFile' && fake.landed.length === 1 && !failedOnce++;
    let failedOnce = 0;
    const first = store.save();
    store.active.data.preprocessor.accuracy = '5';
    const second = store.save();
    await expect(first).rejects.toThrow('writeTextFile failed');
    await second;
    expect(JSON.parse(fake.file('C:\\work\\p.kvproj')!).data.preprocessor.accuracy).toBe('5');
  });
});

describe('a save over a file that changed or went since it was opened or saved here', () => {
  const PATH = 'C:\\work\\alpha.kvproj';
  const asked: [string, string[]][] = [];
  let answers: (string | null)[];

  beforeEach(async () => {
    asked.length = 0;
    answers = [];
    fake.dialog.ask = async (text, options) => {
      asked.push([text, options.buttons]);
      return answers.shift() ?? null;
    };
    store.active.data.postprocessor.push({ group: '', name: 'a', dir: 'simulations\\alpha\\a' });
    await store.saveAs(PATH);
  });

  /** What a second copy of the program leaves after it recorded a run of its own and saved. */
  function otherCopySaves(): string {
    const other = JSON.parse(fake.file(PATH)!);
    other.data.postprocessor.push({ group: '', name: 'b', dir: 'simulations\\alpha\\b' });
    fake.writeFile(PATH, JSON.stringify(other, null, 4));
    return fake.file(PATH)!;
  }
  const runNames = () =>
    (JSON.parse(fake.file(PATH)!).data.postprocessor as { name: string }[]).map((e) => e.name);

  it('asks nothing after its own saves, runs recorded and saved among them', async () => {
    store.active.data.postprocessor.push({ group: '', name: 'c', dir: 'simulations\\alpha\\c' });
    await store.save();
    store.active.data.preprocessor.accuracy = '3';
    await Promise.all([store.save(), store.save()]);
    expect(asked).toEqual([]);
    expect(runNames()).toEqual(['a', 'c']);
  });

  it.each([
    [null, ['a', 'b'], ['a', 'c']],
    ['Cancel', ['a', 'b'], ['a', 'c']],
    ['Overwrite', ['a', 'c'], ['a', 'c']],
    ['Reload', ['a', 'b', 'c'], ['a', 'b', 'c']]
  ])(
    'asks before writing over a changed file; %j leaves it with %j, the open project %j',
    async (answer, onDisk, open) => {
      const changed = otherCopySaves();
      store.active.data.postprocessor.push({ group: '', name: 'c', dir: 'simulations\\alpha\\c' });
      answers.push(answer);
      const saving = store.save();
      if (answer === 'Overwrite' || answer === 'Reload') await saving;
      else await expect(saving).rejects.toThrow(`the project was not saved: its file ${PATH} was changed`);
      expect(asked).toEqual([
        [
          `The project file ${PATH} was changed by another program (another copy of Kelvara?) since "alpha" was ` +
            'opened or last saved here. Overwrite it with this project, reload it from the file (keeping the ' +
            'runs recorded here), or cancel the save?',
          ['Overwrite', 'Reload', 'Cancel']
        ]
      ]);
      if (answer === null || answer === 'Cancel') expect(fake.file(PATH)).toBe(changed);
      expect(runNames()).toEqual(onDisk);
      expect(store.active.data.postprocessor.map((e) => e.name)).toEqual(open);
      // What was settled is the new mark: the next save asks nothing.
      if (answer === 'Overwrite' || answer === 'Reload') {
        await store.save();
        expect(asked).toHaveLength(1);
        expect(store.isModified()).toBe(false);
      }
    }
  );

  it('says that a file that has gone is gone and saves where the user chooses, or nowhere', async () => {
    fake.files.clear();
    fake.writeFile('C:\\moved\\keep.txt', '');
    fake.dialog.save = async () => 'C:\\moved\\alpha2.kvproj';
    answers.push('Save as');
    await store.save();
    expect(asked).toEqual([
      [
        `The project file ${PATH} is gone: it was moved or deleted since "alpha" was opened or last saved. ` +
          'Choose where to save the project?',
        ['Save as', 'Cancel']
      ]
    ]);
    expect(fake.file(PATH)).toBeUndefined();
    expect(JSON.parse(fake.file('C:\\moved\\alpha2.kvproj')!).name).toBe('alpha2');
    expect(store.activePath).toBe('C:\\moved\\alpha2.kvproj');

    fake.files.clear();
    answers.push('Cancel');
    await expect(store.save()).rejects.toThrow(
      'the project was not saved: its file C:\\moved\\alpha2.kvproj is gone'
    );
    expect(fake.files.size).toBe(0);
    expect(store.activePath).toBe('C:\\moved\\alpha2.kvproj');
  });
});
