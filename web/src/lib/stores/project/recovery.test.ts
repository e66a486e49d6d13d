import { readFileSync } from 'node:fs';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FrameHost } from '$tests/support/frameHost';
import { setHost } from '$lib/host';
import { NumberParameter } from '$lib/model/tree';
import { DISCARD, RESTORE, recoveryText } from '$lib/model/project/recovery';
import { closeWindow, newProject } from '$lib/stores/frame/fileMenu';
import { DONT_SAVE } from '$lib/stores/frame/unsaved';
import { ProjectStore } from './projectStore.svelte';
import { ProjectRecovery } from './recovery';

const FIXTURE = readFileSync('src/lib/stores/project/fixtures/small.kvproj', 'utf8');
const DENSITY = 'Method:Material:Density';
const RECORD = '/data/kelvara/unsaved-project.json';
const PROJECT = '/work/Demo.kvproj';

let fake: FrameHost;
let store: ProjectStore;
let recovery: ProjectRecovery;
let consoleError: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  fake = new FrameHost(['/work']);
  fake.writeFile(PROJECT, FIXTURE);
  setHost(fake);
  store = new ProjectStore();
  recovery = new ProjectRecovery(store);
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  setHost(null);
  consoleError.mockRestore();
});

const density = (s = store) => s.active.data.tree!.findChildByPattern(DENSITY) as NumberParameter;
const kept = () => {
  const text = fake.file(RECORD);
  return text === undefined ? undefined : JSON.parse(text);
};
const keptDensity = () => kept()?.project.data.tree.Method_Material_Density as string | undefined;
/** A record as a session that died with the fixture's project edited would have left it. */
const leftRecord = (path: string | null, edit: (tree: Record<string, string>) => void) => {
  const project = JSON.parse(FIXTURE);
  edit(project.data.tree);
  fake.writeFile(RECORD, recoveryText(path, JSON.stringify(project)));
};

describe('while the open project has unsaved changes', () => {
  it('keeps them with its path, writes only a change, and removes them once saved', async () => {
    await store.load(PROJECT);
    await recovery.keep();
    expect(kept()).toBeUndefined();

    density().value = 7.8;
    await recovery.keep();
    expect(kept().path).toBe(PROJECT);
    expect(keptDensity()).toMatch(/^\[7\.8,/);
    expect(kept().project).toEqual(JSON.parse(store.fileText()));
    const writes = fake.landed.length;
    await recovery.keep();
    expect(fake.landed.length).toBe(writes);
    density().value = 6.5;
    await recovery.keep();
    expect(keptDensity()).toMatch(/^\[6\.5,/);

    await store.save();
    await recovery.keep();
    expect(kept()).toBeUndefined();
  });

  it('follows a new path of the same unsaved project', async () => {
    await store.load(PROJECT);
    density().value = 7.8;
    await recovery.keep();
    expect(kept().path).toBe(PROJECT);
    const text = store.fileText();
    store.restore(JSON.parse(text), '/work/Moved.kvproj');
    expect(store.fileText()).toBe(text);
    await recovery.keep();
    expect(kept().path).toBe('/work/Moved.kvproj');
    expect(keptDensity()).toMatch(/^\[7\.8,/);
  });

  it('keeps a project never saved with no path, and forgets it when replaced with "Don\'t save"', async () => {
    density().value = 7.8;
    await recovery.keep();
    expect([kept().path, kept().project.name]).toEqual([null, 'Untitled Project']);
    fake.buttons.push(DONT_SAVE);
    await newProject(store);
    await recovery.keep();
    expect(kept()).toBeUndefined();
  });

  it('is forgotten when the window closes with "Don\'t save", and nothing is kept after', async () => {
    const closes: string[] = [];
    fake.writeFile(RECORD, 'left by this session');
    density().value = 7.8;
    fake.buttons.push(DONT_SAVE);
    await closeWindow(store, async () => void closes.push('closed'));
    expect([closes, kept()]).toEqual([['closed'], undefined]);
  });

  it('keeps trying after a write that failed', async () => {
    density().value = 7.8;
    fake.failWhen = (operation) => operation === 'writeTextFile';
    await recovery.keep();
    expect(kept()).toBeUndefined();
    fake.failWhen = () => false;
    await recovery.keep();
    expect(keptDensity()).toMatch(/^\[7\.8,/);
  });
});

describe('at start, with unsaved changes left by the last session', () => {
  it('asks nothing and changes nothing when none were left', async () => {
    expect(await recovery.offer()).toBe(false);
    expect([fake.questions, fake.landed, store.isModified()]).toEqual([[], [], false]);
  });

  it.each([RESTORE, null])(
    'answered %s: opens them with their path, unsaved, so that a save writes them to their file',
    async (answer) => {
      leftRecord(PROJECT, (tree) => (tree.Method_Material_Density = '[4.5,0,1]'));
      fake.buttons.push(answer);
      expect(await recovery.offer()).toBe(true);
      expect(fake.questions).toEqual([
        [
          'Kelvara closed without saving "Nozzle ümlaut". Restore the unsaved changes?',
          { title: 'Kelvara', kind: 'warning', buttons: [RESTORE, DISCARD] }
        ]
      ]);
      expect([store.active.name, store.activePath, store.isModified()]).toEqual([
        'Nozzle ümlaut',
        PROJECT,
        true
      ]);
      expect(density().value).toBe(4.5);
      await recovery.keep();
      expect(keptDensity()).toBe('[4.5,0,1]');
      await store.save();
      expect(JSON.parse(fake.file(PROJECT)!).data.tree.Method_Material_Density).toBe('[4.5,0,1]');
      await recovery.keep();
      expect(kept()).toBeUndefined();
    }
  );

  it('answered Discard: removes them and leaves the fresh project', async () => {
    leftRecord(PROJECT, (tree) => (tree.Method_Material_Density = '[4.5,0,1]'));
    fake.buttons.push(DISCARD);
    expect(await recovery.offer()).toBe(false);
    expect([kept(), store.activePath, store.isModified()]).toEqual([undefined, null, false]);
    expect(JSON.parse(fake.file(PROJECT)!)).toEqual(JSON.parse(FIXTURE));
  });

  it.each([
    ['a text that is no record', () => fake.writeFile(RECORD, '{"path": null, "proj')],
    ['a tree key that names no leaf', () => leftRecord(null, (tree) => (tree.No_Such_Leaf = '1'))]
  ])('holding %s: sets them aside with a message, opens nothing', async (_, leave) => {
    leave();
    const text = fake.file(RECORD);
    fake.buttons.push(RESTORE);
    expect(await recovery.offer()).toBe(false);
    const aside = fake.list('/data/kelvara');
    expect(aside).toHaveLength(1);
    expect(aside[0]).toMatch(/^unsaved-project\.unreadable-\d{8}-\d{6}\.json$/);
    expect(fake.file(`/data/kelvara/${aside[0]}`)).toBe(text);
    expect(fake.messages).toHaveLength(1);
    expect(fake.messages[0]).toContain(`/data/kelvara/${aside[0]}`);
    expect([store.active.name, store.isModified()]).toEqual(['Untitled Project', false]);
  });
});

describe('with another copy of the program', () => {
  const OTHER = { pid: 200, started: '7100' };
  const ownedBy = (owner: { pid: number; started: string } | undefined) => {
    const project = JSON.parse(FIXTURE);
    project.data.tree.Method_Material_Density = '[4.5,0,1]';
    fake.writeFile(RECORD, recoveryText(PROJECT, JSON.stringify(project), owner));
    return fake.file(RECORD);
  };

  it('marks what it keeps with this copy', async () => {
    await store.load(PROJECT);
    density().value = 7.8;
    await recovery.keep();
    expect(kept().owner).toEqual(fake.instances[0]);
  });

  it('neither offers, overwrites nor removes the changes kept by a copy that still runs', async () => {
    fake.instances.push(OTHER);
    const left = ownedBy(OTHER);
    expect(await recovery.offer()).toBe(false);
    expect(fake.questions).toEqual([]);
    await store.load(PROJECT);
    density().value = 7.8;
    await recovery.keep();
    expect(fake.file(RECORD)).toBe(left);
    await recovery.forget();
    expect(fake.file(RECORD)).toBe(left);
  });

  it.each([
    ['a copy that has ended', { pid: 200, started: '7100' }],
    ['a later process with that copy’s identifier', { pid: 100, started: '4999' }],
    ['this copy, whose page came back after its web process ended', { pid: 100, started: '5000' }],
    ['no copy (a record written before records had owners)', undefined]
  ])('offers the changes kept by %s', async (_, owner) => {
    ownedBy(owner);
    fake.buttons.push(RESTORE);
    expect(await recovery.offer()).toBe(true);
    expect(fake.questions).toHaveLength(1);
    expect(density().value).toBe(4.5);
  });
});
