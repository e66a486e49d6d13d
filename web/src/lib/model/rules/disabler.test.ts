import { describe, expect, test } from 'vitest';
import {
  NumberParameter,
  SelectParameter,
  ToggleParameter,
  TreeCodec,
  normalizeName,
  type ParameterNode,
  type ParameterTree
} from '$lib/model/tree';
import { CATALOGUE, optionsOf } from '$lib/model/tree/fixtures/catalogue';
import { DisablerRules } from './disabler';
import {
  COUNTS,
  DEFECT_KINDS,
  DEFECT_MATRIX,
  DEFECT_VARIANT,
  GOVERNED_TOTAL,
  RULES,
  type DisablerRow
} from './fixtures/disableRules';

function allNodes(tree: ParameterTree): Map<string, ParameterNode> {
  const found = new Map<string, ParameterNode>();
  const visit = (node: ParameterNode, path: string) => {
    if (path) found.set(path, node);
    for (const child of node.children ?? []) {
      visit(child, path ? `${path}:${normalizeName(child.name)}` : normalizeName(child.name));
    }
  };
  visit(tree, '');
  return found;
}

function installed(): ParameterTree {
  const tree = TreeCodec.new();
  DisablerRules.initialize(tree);
  return tree;
}

function disabledPaths(tree: ParameterTree): string[] {
  return [...allNodes(tree)].filter(([, node]) => node.disabled).map(([path]) => path);
}

function set(tree: ParameterTree, path: string, value: number | boolean) {
  (tree.findChildByPattern(path) as SelectParameter | ToggleParameter).value = value as never;
}

// What the documentation states, rule by rule and leaf by leaf.
const table: DisablerRow[] = [
  ...RULES,
  ...DEFECT_MATRIX.map(([leaf, marks]) => ({
    controller: DEFECT_VARIANT,
    governed: [leaf],
    disabledWhen: DEFECT_KINDS.filter((_, i) => marks[i] === 'D')
  }))
];
const controllerPaths = [...new Set(table.map((r) => r.controller))];
const governedBy = (controller: string) =>
  table.filter((r) => r.controller === controller).flatMap((r) => r.governed);

// A controlling leaf's default, from the catalogue table.
const defaults = new Map(CATALOGUE.map((entry) => [entry[0].replaceAll('_', ':'), entry[4]]));

// The values a controlling leaf can take: a toggle's two states, or a select's options and one
// value that no option carries.
function valuesOf(controller: string): (number | boolean)[] {
  const entry = CATALOGUE.find(([key]) => key.replaceAll('_', ':') === controller)!;
  if (entry[2] === 'toggle') return [true, false];
  if (entry[2] !== 'select') throw new Error(`${controller} is no select or toggle`);
  const values = optionsOf(entry[5]).map(([, value]) => value);
  return [...new Set(values), controller === DEFECT_VARIANT ? 6 : 99];
}

/** The nodes the documentation greys with these choices, every other controlling leaf at its default. */
function expectedDisabled(choices: Record<string, number | boolean> = {}): string[] {
  const value = (controller: string) =>
    controller in choices ? choices[controller] : defaults.get(controller);
  return table.filter((r) => r.disabledWhen.includes(value(r.controller)!)).flatMap((r) => r.governed);
}

describe('rule table', () => {
  test('governs the nodes of the disabler table: 88 number leaves and the receiver technique select', () => {
    const nodes = allNodes(TreeCodec.new());
    const paths = Object.keys(DisablerRules.rules);
    expect([...paths].sort()).toEqual(table.flatMap((r) => r.governed).sort());
    expect(paths).toHaveLength(GOVERNED_TOTAL);
    const governed = paths.map((p) => nodes.get(p)!);
    expect(governed.filter((n) => n instanceof NumberParameter)).toHaveLength(GOVERNED_TOTAL - 1);
    expect(governed.filter((n) => !(n instanceof NumberParameter))).toEqual([
      nodes.get('Method:UTTechnique:Receiver')
    ]);
  });

  test('each controlling leaf governs exactly its nodes in the disabler table, as many as the table counts', () => {
    const changedBy = new Map<string, string[]>();
    for (const controller of controllerPaths) {
      const tree = installed();
      const changed = new Set<string>();
      const base = new Set(disabledPaths(tree));
      for (const value of valuesOf(controller)) {
        set(tree, controller, value);
        const now = new Set(disabledPaths(tree));
        for (const p of [...now, ...base]) if (now.has(p) !== base.has(p)) changed.add(p);
      }
      expect([...changed].sort(), controller).toEqual([...governedBy(controller)].sort());
      changedBy.set(controller, [...changed]);
    }
    expect(COUNTS.flatMap(([controllers]) => controllers).sort()).toEqual([...controllerPaths].sort());
    for (const [controllers, count] of COUNTS) {
      expect(
        controllers.flatMap((c) => changedBy.get(c)!),
        controllers.join(', ')
      ).toHaveLength(count);
    }
  });
});

describe('disabled set', () => {
  test('a fresh tree greys what its default choices leave out, and nothing else', () => {
    const disabled = disabledPaths(installed());
    expect(disabled.sort()).toEqual(expectedDisabled().sort());
    // The fresh state, as the table has it, in a few words: Isotropic, Pulse Echo, Contact, no calibration,
    // no weld, automatic time window and transmitter elements, Cosine Square, unfocused, a
    // spherical cavity, an open circular crack, no backwall and no roughness.
    expect(disabled).toHaveLength(83);
    for (const path of [
      'Method:UTTechnique:ProbeType',
      'Transmitter:Spectrum:Frequency',
      'Transmitter:Spectrum:Bandwidth',
      'Receiver:ShapeandElements:X:Elements',
      'Defect:Position:X',
      'Defect:Position:Y',
      'Defect:Specification:Measurement:Diameter',
      'Defect:Specification:Measurement:CentreDepth',
      'Defect:Specification:InclusionProperties:Damping',
      'Method:Material:Constants',
      'Method'
    ]) {
      expect(disabled).not.toContain(path);
    }
  });

  const cases = controllerPaths.flatMap((controller) =>
    valuesOf(controller).map((value) => [controller, value] as [string, number | boolean])
  );

  test.each(cases)(
    '%s = %s greys its own leaves as the table says, the others as in a fresh tree',
    (controller, value) => {
      const tree = installed();
      set(tree, controller, value);
      expect(disabledPaths(tree).sort()).toEqual(expectedDisabled({ [controller]: value }).sort());
    }
  );

  test.each([
    [
      'Separate, then Immersion for the receiver',
      { 'Method:UTTechnique:ProbeType': 3, 'Method:UTTechnique:Receiver': 4 }
    ],
    [
      'orthotropic, regular weld, input spectrum, point focused, side drilled hole',
      {
        'Method:Material:Symmetry': -2,
        'Method:Mesh:Weld:Type': 1,
        'Transmitter:Spectrum:Type': 0,
        'Receiver:Focus:Type': 20,
        'Defect:Specification:Variant': 8
      }
    ],
    [
      'every switch turned over',
      {
        'Transmitter:ShapeandElements:AutoNumElements': false,
        'Receiver:ShapeandElements:AutoNumElements': true,
        'Defect:Surfaces:Backwall:Enabled': true,
        'Defect:Surfaces:Roughness:Enabled': true
      }
    ]
  ] as [string, Record<string, number | boolean>][])('choices made together: %s', (_, choices) => {
    const tree = installed();
    for (const [controller, value] of Object.entries(choices)) set(tree, controller, value);
    expect(disabledPaths(tree).sort()).toEqual(expectedDisabled(choices).sort());
  });
});

describe('effect of disabling', () => {
  test('a disabled leaf keeps its value and is serialised as before', () => {
    const tree = TreeCodec.new();
    (tree.findChildByPattern('Method:Calibration:Depth') as NumberParameter).value = 77;
    const before = TreeCodec.serialize(tree);
    DisablerRules.initialize(tree);
    expect(tree.findChildByPattern('Method:Calibration:Depth').disabled).toBe(true);
    expect(TreeCodec.serialize(tree)).toEqual(before);
  });

  test('installing again on the same tree changes no result', () => {
    const tree = installed();
    set(tree, 'Method:Mesh:Weld:Type', 1);
    const before = disabledPaths(tree);
    DisablerRules.initialize(tree);
    expect(disabledPaths(tree)).toEqual(before);
  });
});
