import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, settle } from '$tests/support/fakeHost';
import { setHost } from '$lib/host';
import { ProjectStore } from '$lib/stores/project';
import { NumberParameter, type ParameterTree } from '$lib/model/tree';
import {
  MATERIAL_KIND,
  MaterialPresetList,
  PROBE_KIND,
  ProbePreset,
  ProbePresetList,
  openPresetAddress,
  openableAddress,
  presetNumber,
  presetText,
  presetsFromText
} from './index';

const RESOURCE_PROBES = '/resources/resources/probes.json';
const DOCUMENT_PROBES = '/documents/Kelvara/probes.json';

let fake: FakeHost;
beforeEach(() => {
  fake = new FakeHost();
  setHost(fake);
  // Unreadable files are reported in the console only; the tests read the lists instead.
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  setHost(null);
  vi.restoreAllMocks();
});

const names = (list: { presets: readonly { name: unknown }[] }) => list.presets.map((p) => p.name);
const leaf = (tree: ParameterTree, path: string) => tree.findChildByPattern(path) as NumberParameter;

describe('reading a preset value as a number', () => {
  it.each([
    [2, 2],
    [-0.5, -0.5],
    ['2.25', 2.25],
    [' 5 ', 5],
    ['1e3', 1000],
    ['.5', 0.5],
    ['', 0],
    ['0x10', null],
    ['Infinity', null],
    ['2 MHz', null],
    ['1,5', null],
    [Number.NaN, null],
    [undefined, null],
    [null, null],
    [true, null],
    [{ x: 1 }, null]
  ])('%j reads as %j', (value, expected) => {
    expect(presetNumber(value)).toBe(expected);
  });

  it.each([
    [2, 50, 1],
    [2.25, 60, 1.35],
    [5, '60', 3],
    ['', 50, 0],
    ['two', 50, null]
  ])('a probe of %j MHz and %j %% has the bandwidth %j', (frequency, pb, bandwidth) => {
    expect(presetsFromText(JSON.stringify([{ frequency, pb }]), PROBE_KIND)[0].bandwidth).toBe(bandwidth);
  });

  it('shows stored values as plain text, an absent one as nothing', () => {
    expect([presetText('<b>x</b>'), presetText(2.5), presetText(undefined), presetText({ a: 1 })]).toEqual([
      '<b>x</b>',
      '2.5',
      '',
      '{"a":1}'
    ]);
  });
});

describe('preset files', () => {
  it('makes one preset per element, members by name, absent members at their start values', () => {
    const [full, bare, odd] = presetsFromText(
      JSON.stringify([
        { name: 'A', frequency: 2, pb: 50, angle: '45', dimensions: { x: 10 }, note: 'kept' },
        {},
        { apply: 'not a method', bandwidth: 9 }
      ]),
      PROBE_KIND
    );
    expect(full.name).toBe('A');
    expect(full.bandwidth).toBe(1);
    expect([full.dimensionX, full.dimensionY]).toEqual([10, undefined]);
    expect(full.unread).toEqual({ note: 'kept' });
    expect([bare.name, bare.manufacturer, bare.frequency, bare.dimensionX, bare.dimensionY]).toEqual([
      'Untitled Probe',
      '',
      '',
      '',
      ''
    ]);
    // Members of other names never replace what a preset does.
    expect(typeof odd.apply).toBe('function');
    expect(odd.bandwidth).toBe(0);
    expect(odd.unread).toEqual({ apply: 'not a method', bandwidth: 9 });
  });

  it.each(['{"name":"A"}', 'not json', '"[]"'])('refuses a file whose text is %s', (text) => {
    expect(() => presetsFromText(text, MATERIAL_KIND)).toThrow();
  });

  it('lists the resource presets first even when the Documents file is read first', async () => {
    fake.writeFile(RESOURCE_PROBES, JSON.stringify([{ name: 'R1' }, { name: 'R2' }]));
    fake.writeFile(DOCUMENT_PROBES, JSON.stringify([{ name: 'D1' }]));
    let releaseResource!: () => void;
    const held = new Promise<void>((resolve) => (releaseResource = resolve));
    const read = fake.fs.readTextFile;
    fake.fs.readTextFile = async (path: string) => {
      if (path === RESOURCE_PROBES) await held;
      return read(path);
    };
    const list = new ProbePresetList();
    await settle();
    expect(names(list)).toEqual(['D1']);
    releaseResource();
    await list.loaded;
    expect(names(list)).toEqual(['R1', 'R2', 'D1']);
  });

  it.each([
    ['only the Documents file', undefined, '[{"name":"D1"},{"name":"D2"}]', ['D1', 'D2']],
    ['a malformed resource file', '[{"name":', '[{"name":"D1"}]', ['D1']],
    ['a resource file that is no array', '{"name":"R"}', '[{"name":"D1"}]', ['D1']],
    ['neither file', undefined, undefined, []]
  ])('with %s lists what the other file gives', async (_case, resource, documents, expected) => {
    if (resource !== undefined) fake.writeFile('/resources/resources/materials.json', resource);
    if (documents !== undefined) fake.writeFile('/documents/Kelvara/materials.json', documents);
    const list = new MaterialPresetList();
    await list.loaded;
    expect(names(list)).toEqual(expected);
  });

  it('reads the files again for every new list', async () => {
    fake.writeFile(DOCUMENT_PROBES, '[{"name":"first"}]');
    await new ProbePresetList().loaded;
    fake.writeFile(DOCUMENT_PROBES, '[{"name":"second"}]');
    const again = new ProbePresetList();
    await again.loaded;
    expect(names(again)).toEqual(['second']);
  });
});

describe('using a preset', () => {
  let store: ProjectStore;
  beforeEach(() => {
    store = new ProjectStore();
  });
  const tree = () => store.active.data.tree!;
  const probe = (members: Record<string, unknown>) =>
    presetsFromText(JSON.stringify([members]), PROBE_KIND)[0];

  it('writes frequency, bandwidth, angle and lengths of the transmitter and opens the groups on the way', () => {
    const receiverBefore = leaf(tree(), 'Receiver:BeamAngles:Angle').value;
    probe({ frequency: '2', pb: 50, angle: 60, dimensions: { x: '12.5', y: 6 } }).apply(store.active);
    const values = [
      'Transmitter:Spectrum:Frequency',
      'Transmitter:Spectrum:Bandwidth',
      'Transmitter:BeamAngles:Angle',
      'Transmitter:ShapeandElements:X:Length',
      'Transmitter:ShapeandElements:Y:Length'
    ].map((path) => leaf(tree(), path).value);
    expect(values).toEqual([2, 1, 60, 12.5, 6]);
    const open = [
      'Transmitter',
      'Transmitter:Spectrum',
      'Transmitter:BeamAngles',
      'Transmitter:ShapeandElements',
      'Transmitter:ShapeandElements:X',
      'Transmitter:ShapeandElements:Y'
    ].map((path) => tree().findChildByPattern(path).expanded);
    expect(open).toEqual([true, true, true, true, true, true]);
    expect(tree().findChildByPattern('Receiver').expanded).toBe(false);
    expect(leaf(tree(), 'Receiver:BeamAngles:Angle').value).toBe(receiverBefore);
  });

  it('sets both lengths to 0 for a probe without dimensions, and never touches end or increment', () => {
    const length = leaf(tree(), 'Transmitter:ShapeandElements:X:Length');
    length.end = 30;
    length.increment = 5;
    const preset = new ProbePreset();
    expect(presetText(preset.dimensionX) + ' x ' + presetText(preset.dimensionY)).toBe(' x ');
    preset.apply(store.active);
    expect([length.value, length.end, length.increment]).toEqual([0, 30, 5]);
    expect(leaf(tree(), 'Transmitter:ShapeandElements:Y:Length').value).toBe(0);
  });

  it('keeps the value of a leaf whose preset value is absent or no number', () => {
    const before = ['Frequency', 'Bandwidth'].map((n) => leaf(tree(), `Transmitter:Spectrum:${n}`).value);
    const lengths = () =>
      ['X', 'Y'].map((a) => leaf(tree(), `Transmitter:ShapeandElements:${a}:Length`).value);
    const lengthsBefore = lengths();
    probe({ frequency: '2.5 MHz', pb: 'wide', angle: 70, dimensions: { y: 8 } }).apply(store.active);
    expect(['Frequency', 'Bandwidth'].map((n) => leaf(tree(), `Transmitter:Spectrum:${n}`).value)).toEqual(
      before
    );
    expect(lengths()).toEqual([lengthsBefore[0], 8]);
    expect(leaf(tree(), 'Transmitter:BeamAngles:Angle').value).toBe(70);
  });

  it("writes a material's two velocities and opens Method, Material and Metal Properties", () => {
    const [steel] = presetsFromText(
      '[{"name":"Steel","velocityLong":"5920","velocityShear":3250}]',
      MATERIAL_KIND
    );
    steel.apply(store.active);
    const props = 'Method:Material:MetalProperties';
    expect([
      leaf(tree(), `${props}:LongitudinalVelocity`).value,
      leaf(tree(), `${props}:TransversalVelocity`).value
    ]).toEqual([5920, 3250]);
    expect(['Method', 'Method:Material', props].map((p) => tree().findChildByPattern(p).expanded)).toEqual([
      true,
      true,
      true
    ]);
  });
});

describe('preset addresses', () => {
  it.each([
    ['https://example.org/probe.pdf', true],
    ['http://example.org', true],
    ['HTTPS://example.org', true],
    ['', false],
    ['javascript:alert(1)', false],
    ['file:///etc/passwd', false],
    ['mailto:someone', false],
    ['https://', false],
    ['//example.org', false],
    ['https://example.org/a b', false],
    [42, false]
  ])('%j may be opened: %s', (value, openable) => {
    expect(openableAddress(value) !== null).toBe(openable);
  });

  it('hands only openable addresses to the shell', async () => {
    const opened: string[] = [];
    (fake.process as { openUrl: (url: string) => Promise<void> }).openUrl = async (url) =>
      void opened.push(url);
    openPresetAddress('file:///home');
    openPresetAddress('https://example.org/a');
    await settle();
    expect(opened).toEqual(['https://example.org/a']);
  });
});
