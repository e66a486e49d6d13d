// Probe and material presets: read from the shipped file in the resource folder and from the
// user's own file in the Documents folder, shown in the preprocessor page's two dialogs, and
// written into the open project's tree by "Use". The files are only ever read.
import { files, paths, processes } from '$lib/host/commands';
import { underFolder } from '$lib/model/paths';
import type { Project } from '$lib/model/project/records';
import { NumberParameter, pathOf, type NumberLeafKey, type ParameterTree } from '$lib/model/tree';

/** A preset's value as a file holds it: shown as it is, turned into a number only when used. */
export type PresetValue = unknown;

// A decimal number as a person writes it: no hexadecimal, no "Infinity", no blanks inside.
const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

/**
 * A preset value read as a number: a JSON number as it is, a decimal text as its number, the
 * empty text as 0. Anything else (absent, not decimal, not finite) reads as no number at all,
 * and "Use" then leaves the leaf's value as it was: the tree must never hold a value that it
 * refuses to save or run.
 */
export function presetNumber(value: PresetValue): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string') return null;
  const text = value.trim();
  if (text === '') return 0;
  if (!DECIMAL.test(text)) return null;
  const x = Number(text);
  return Number.isFinite(x) ? x : null;
}

/** A preset value as the dialogs show it: always plain text, never markup. */
export function presetText(value: PresetValue): string {
  if (value === undefined || value === null) return '';
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return JSON.stringify(value);
}

/**
 * The web address that a preset's link button may open: an http or https address with a host,
 * as the shell's opener accepts it. Any other text (empty, a file, a script, another scheme)
 * opens nothing.
 */
export function openableAddress(value: PresetValue): string | null {
  return typeof value === 'string' && /^https?:\/\/\w\S*$/i.test(value) ? value : null;
}

/** Opens a preset's address in the system browser when it may be opened; says why not in the console. */
export function openPresetAddress(value: PresetValue): void {
  const address = openableAddress(value);
  if (address === null) {
    console.error('Preset address not opened:', presetText(value));
    return;
  }
  processes.openUrl(address).catch((error) => console.error('Preset address not opened:', error));
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Writes the number of each (leaf, value) pair into the tree, opening the groups on the way. */
function writeLeaves(tree: ParameterTree, writes: readonly [NumberLeafKey, number | null][]): void {
  for (const [key, value] of writes) {
    if (value === null) continue;
    const leaf = tree.findChildByPattern(pathOf(key), true);
    if (leaf instanceof NumberParameter) leaf.value = value;
  }
}

export class ProbePreset {
  name = $state<PresetValue>('Untitled Probe');
  manufacturer = $state<PresetValue>('');
  manufacturerHref = $state<PresetValue>('');
  datasheetHref = $state<PresetValue>('');
  frequency = $state<PresetValue>('');
  pb = $state<PresetValue>('');
  angle = $state<PresetValue>('');
  dimensions = $state<PresetValue>({ x: '', y: '' });
  /** Members of the file's object that no column or leaf reads. */
  readonly unread: Record<string, unknown> = {};

  /**
   * The bandwidth in the unit of the frequency: `pb` per cent of `frequency`. Multiplied
   * before it is divided, so that 60 % of 2.25 is 1.35 and not 1.3499999999999999.
   */
  get bandwidth(): number | null {
    const pb = presetNumber(this.pb);
    const frequency = presetNumber(this.frequency);
    return pb === null || frequency === null ? null : (pb * frequency) / 100;
  }

  get dimensionX(): PresetValue {
    return isObject(this.dimensions) ? this.dimensions.x : undefined;
  }

  get dimensionY(): PresetValue {
    return isObject(this.dimensions) ? this.dimensions.y : undefined;
  }

  /** Sets the start values of the transmitter's frequency, bandwidth, angle and lengths. */
  apply(project: Project): void {
    const tree = project.data.tree;
    if (!tree) return;
    writeLeaves(tree, [
      ['Transmitter_Spectrum_Frequency', presetNumber(this.frequency)],
      ['Transmitter_Spectrum_Bandwidth', this.bandwidth],
      ['Transmitter_BeamAngles_Angle', presetNumber(this.angle)],
      ['Transmitter_ShapeandElements_X_Length', presetNumber(this.dimensionX)],
      ['Transmitter_ShapeandElements_Y_Length', presetNumber(this.dimensionY)]
    ]);
  }
}

export class MaterialPreset {
  name = $state<PresetValue>('Untitled Material');
  velocityLong = $state<PresetValue>('');
  velocityShear = $state<PresetValue>('');
  /** Members of the file's object that no column or leaf reads. */
  readonly unread: Record<string, unknown> = {};

  /** Sets the start values of the component's longitudinal and transversal velocities. */
  apply(project: Project): void {
    const tree = project.data.tree;
    if (!tree) return;
    writeLeaves(tree, [
      ['Method_Material_MetalProperties_LongitudinalVelocity', presetNumber(this.velocityLong)],
      ['Method_Material_MetalProperties_TransversalVelocity', presetNumber(this.velocityShear)]
    ]);
  }
}

/** A preset kind: its fresh preset and the members a file may set on it. */
export interface PresetKind<T extends object> {
  make: () => T;
  members: readonly (keyof T & string)[];
}

export const PROBE_KIND: PresetKind<ProbePreset> = {
  make: () => new ProbePreset(),
  members: [
    'name',
    'manufacturer',
    'manufacturerHref',
    'datasheetHref',
    'frequency',
    'pb',
    'angle',
    'dimensions'
  ]
};

export const MATERIAL_KIND: PresetKind<MaterialPreset> = {
  make: () => new MaterialPreset(),
  members: ['name', 'velocityLong', 'velocityShear']
};

/**
 * The presets of one file's text: one per element of its JSON array, in array order, each
 * element's members taken by name onto a fresh preset. Members of other names are kept in
 * `unread`, so that no file can replace a preset's operations. Throws when the text is not
 * JSON or not an array.
 */
export function presetsFromText<T extends { unread: Record<string, unknown> }>(
  text: string,
  kind: PresetKind<T>
): T[] {
  const stored: unknown = JSON.parse(text);
  if (!Array.isArray(stored)) throw new Error('not a JSON array of presets');
  const known: readonly string[] = kind.members;
  return stored.map((element) => {
    const preset = kind.make();
    if (!isObject(element)) return preset;
    for (const [key, value] of Object.entries(element)) {
      if (known.includes(key)) (preset as Record<string, unknown>)[key] = value;
      else preset.unread[key] = value;
    }
    return preset;
  });
}

/** Where a list's two files lie: in the resource folder and in the user's Documents folder. */
export interface PresetFiles {
  resource: string;
  documents: string;
}

const PROBE_FILES: PresetFiles = {
  resource: 'resources/probes.json',
  documents: 'Kelvara/probes.json'
};
const MATERIAL_FILES: PresetFiles = {
  resource: 'resources/materials.json',
  documents: 'Kelvara/materials.json'
};

async function readPresets<T extends { unread: Record<string, unknown> }>(
  folder: () => Promise<string>,
  relative: string,
  kind: PresetKind<T>
): Promise<T[]> {
  const path = underFolder(await folder(), relative);
  try {
    return presetsFromText(await files.readTextFile(path), kind);
  } catch (error) {
    console.error(`Presets not read from ${path}:`, error);
    return [];
  }
}

/** One list of presets: the resource file's, then the Documents file's. */
class PresetList<T extends { unread: Record<string, unknown> }> {
  _presets = $state.raw<T[]>([]);
  readonly #files: PresetFiles;
  readonly #kind: PresetKind<T>;
  /** Settles once both files have been read (or have failed). */
  readonly loaded: Promise<void>;

  constructor(files: PresetFiles, kind: PresetKind<T>) {
    this.#files = files;
    this.#kind = kind;
    this.loaded = this.init();
  }

  get presets(): readonly T[] {
    return this._presets;
  }

  /** Reads both files at once; the list grows as each read ends, always in file order. */
  async init(): Promise<void> {
    let resource: T[] = [];
    let documents: T[] = [];
    const show = () => (this._presets = [...resource, ...documents]);
    const fromResource = readPresets(() => paths.resourceDir(), this.#files.resource, this.#kind)
      .catch((error) => (console.error('Resource folder unknown:', error), []))
      .then((list) => ((resource = list), show()));
    const fromDocuments = readPresets(() => paths.documentDir(), this.#files.documents, this.#kind)
      .catch((error) => (console.error('Documents folder unknown:', error), []))
      .then((list) => ((documents = list), show()));
    await Promise.all([fromResource, fromDocuments]);
  }
}

export class ProbePresetList extends PresetList<ProbePreset> {
  constructor() {
    super(PROBE_FILES, PROBE_KIND);
  }
}

export class MaterialPresetList extends PresetList<MaterialPreset> {
  constructor() {
    super(MATERIAL_FILES, MATERIAL_KIND);
  }
}
