import { describe, expect, test } from 'vitest';
import {
  NumberParameter,
  ParameterNode,
  SelectParameter,
  ToggleParameter,
  buildParameterTree,
  isLeaf,
  normalizeName
} from '.';
import { CATALOGUE, SECTIONS, optionsOf } from './fixtures/catalogue';

function groupsBelow(node: ParameterNode): ParameterNode[] {
  return (node.children ?? []).flatMap((c) => (c.children ? [c, ...groupsBelow(c)] : []));
}

function kindCounts(node: ParameterNode) {
  const leaves = node.findAllChildren();
  return {
    groups: groupsBelow(node).length,
    numbers: leaves.filter((l) => l instanceof NumberParameter).length,
    toggles: leaves.filter((l) => l instanceof ToggleParameter).length,
    selects: leaves.filter((l) => l instanceof SelectParameter).length
  };
}

describe('tree shape', () => {
  const tree = buildParameterTree();

  test('the root holds the four sections in order and is not shown', () => {
    expect(tree.name).toBe('Root');
    expect(tree.visible).toBe(false);
    expect(tree.children!.map((s) => s.name)).toEqual(['Method', 'Transmitter', 'Receiver', 'Defect']);
    for (const section of tree.children!) {
      expect([section.padding, section.expanded, section.visible]).toEqual([false, false, true]);
    }
  });

  test.each([
    ['Method', { groups: 15, numbers: 57, toggles: 0, selects: 7 }],
    ['Transmitter', { groups: 12, numbers: 32, toggles: 2, selects: 4 }],
    ['Receiver', { groups: 9, numbers: 22, toggles: 2, selects: 3 }],
    ['Defect', { groups: 9, numbers: 21, toggles: 2, selects: 3 }]
  ])('section %s has its groups and leaves', (section, counts) => {
    expect(kindCounts(tree.findChildByPattern(section))).toEqual(counts);
  });

  test('below the four sections the tree has 45 groups and 155 leaves', () => {
    const { groups, ...leaves } = kindCounts(tree);
    expect(groups - tree.children!.length).toBe(45);
    expect(leaves).toEqual({ numbers: 132, toggles: 6, selects: 17 });
  });

  test('groups below a section are indented and closed, leaves are plain and at their defaults', () => {
    for (const section of tree.children!) {
      for (const group of groupsBelow(section)) {
        expect([group.padding, group.expanded, group.visible]).toEqual([true, false, true]);
      }
    }
    for (const leaf of tree.findAllChildren()) {
      expect(isLeaf(leaf)).toBe(true);
      expect([leaf.padding, leaf.expanded, leaf.visible, leaf.disabled]).toEqual([false, false, true, false]);
      if (leaf instanceof NumberParameter) {
        expect([leaf.parametric, leaf.value, leaf.end, leaf.increment]).toEqual([
          true,
          leaf.default,
          leaf.default,
          1
        ]);
        expect(leaf.validator.start).toEqual({ valid: true, message: '' });
      } else if (leaf instanceof SelectParameter) {
        expect(leaf.options.map((o) => o.value)).toContain(leaf.default);
      }
    }
  });

  test('names keep key, path and leaf in one-to-one correspondence', () => {
    const visit = (node: ParameterNode) => {
      expect(node.name).not.toContain('_');
      expect(normalizeName(node.name)).not.toBe('');
      if (node.children) {
        expect(node.children.length).toBeGreaterThan(0);
        const names = node.children.map((c) => normalizeName(c.name));
        expect(new Set(names).size).toBe(names.length);
        node.children.forEach(visit);
      }
    };
    visit(tree);
  });

  test('findAllChildren gives the leaves in tree order, a leaf gives itself', () => {
    const leaves = tree.findAllChildren();
    expect(leaves).toHaveLength(155);
    expect(leaves[0]).toBe(tree.findChildByPattern('Method:Material:Symmetry'));
    expect(leaves.at(-1)).toBe(tree.findChildByPattern('Defect:Surfaces:Integration'));
    expect(leaves[0].findAllChildren()).toEqual([leaves[0]]);
  });
});

describe('catalogue leaves', () => {
  const tree = buildParameterTree();

  test.each([
    ['X - Start', 'XStart'],
    ['Distance - Probe/Surface', 'DistanceProbeSurface'],
    ['% of SDH', 'ofSDH'],
    ['Height at F2 (AF)', 'HeightatF2AF'],
    ['S/N Ratio', 'SNRatio'],
    ['Tilt - Crack', 'TiltCrack'],
    ['RMS Height', 'RMSHeight'],
    ['Größe_1', 'Gre_1']
  ])('%s normalises to %s', (name, normalised) => {
    expect(normalizeName(name)).toBe(normalised);
  });

  /** Every group and leaf below the sections, depth first, under its key. */
  const below = (node: ParameterNode, key: string): [string, ParameterNode][] =>
    (node.children ?? []).flatMap((child) => {
      const childKey = `${key}_${normalizeName(child.name)}`;
      return [[childKey, child] as [string, ParameterNode], ...below(child, childKey)];
    });

  test('the sections hold the groups and leaves of the catalogue table in order, and nothing else', () => {
    const keys = SECTIONS.flatMap((section) => below(tree.findChildByPattern(section), section)).map(
      ([key]) => key
    );
    expect(keys).toEqual(CATALOGUE.map(([key]) => key));
  });

  test.each(CATALOGUE.map((entry) => [entry[0], entry] as const))(
    '%s is as the catalogue table has it',
    (key, entry) => {
      const node = tree.findChildByPattern(key.replaceAll('_', ':'));
      expect(node.name).toBe(entry[1]);
      switch (entry[2]) {
        case 'group':
          expect(isLeaf(node)).toBe(false);
          expect(
            [NumberParameter, ToggleParameter, SelectParameter].some((kind) => node instanceof kind)
          ).toBe(false);
          break;
        case 'number': {
          expect(node).toBeInstanceOf(NumberParameter);
          const leaf = node as NumberParameter;
          expect([
            leaf.identity,
            leaf.default,
            leaf.value,
            leaf.end,
            leaf.increment,
            leaf.parametric
          ]).toEqual([entry[3], entry[4], entry[4], entry[4], 1, true]);
          break;
        }
        case 'toggle': {
          expect(node).toBeInstanceOf(ToggleParameter);
          const leaf = node as ToggleParameter;
          expect([leaf.identity, leaf.default, leaf.value]).toEqual([entry[3], entry[4], entry[4]]);
          break;
        }
        case 'select': {
          expect(node).toBeInstanceOf(SelectParameter);
          const leaf = node as SelectParameter;
          expect([leaf.identity, leaf.default, leaf.value]).toEqual([entry[3], entry[4], entry[4]]);
          expect(leaf.options.map((o) => [o.text, o.value])).toEqual(optionsOf(entry[5]));
          break;
        }
      }
    }
  );

  test('the sections share labels but each leaf is found under its own section', () => {
    const tx = tree.findChildByPattern('Transmitter:Couplant') as NumberParameter;
    const rx = tree.findChildByPattern('Receiver:Couplant') as NumberParameter;
    expect(tx).not.toBe(rx);
    expect([tx.identity, rx.identity]).toEqual(['COUP [0]', 'COUP [1]']);
  });
});

describe('findChildByPattern', () => {
  const tree = buildParameterTree();

  test.each([
    ['Method', 'Method'],
    ['Method:Mesh', 'Mesh'],
    ['Method:Mesh:Size:XStart', 'X - Start'],
    ['Method:Mesh:Weld:ControlVolume:XStart', 'X - Start'],
    ['Defect:Specification:CircularProperties:Variant', 'Variant']
  ])('%s reaches %s', (pattern, name) => {
    expect(tree.findChildByPattern(pattern).name).toBe(name);
  });

  test.each([
    ['', 'Could not find child node '],
    ['Receiver:Spectrum:Frequency', 'Could not find child node Spectrum'],
    ['Method:Mesh:Size:X - Start', 'Could not find child node X - Start'],
    ['method', 'Could not find child node method'],
    ['Root:Method', 'Could not find child node Root'],
    ['Method:Material:Density:X', 'Could not find children of node Density'],
    ['Transmitter:DistanceProbeSurface:A', 'Could not find children of node Distance - Probe/Surface']
  ])('%s fails with "%s"', (pattern, message) => {
    expect(() => tree.findChildByPattern(pattern)).toThrow(new Error(message));
  });

  test('expand opens the nodes passed on the way, not the one reached', () => {
    const t = buildParameterTree();
    const opened = () =>
      [
        t,
        t.findChildByPattern('Transmitter'),
        t.findChildByPattern('Transmitter:Spectrum'),
        t.findChildByPattern('Transmitter:Spectrum:Frequency')
      ].map((n) => n.expanded);
    t.findChildByPattern('Transmitter:Spectrum:Frequency');
    expect(opened()).toEqual([false, false, false, false]);
    t.findChildByPattern('Transmitter:Spectrum:Frequency', true);
    expect(opened()).toEqual([true, true, true, false]);
  });

  test('a failing step with expand keeps the earlier steps open and changes nothing else', () => {
    const t = buildParameterTree();
    expect(() => t.findChildByPattern('Method:Mesh:Nothing', true)).toThrow(
      'Could not find child node Nothing'
    );
    expect([
      t.expanded,
      t.findChildByPattern('Method').expanded,
      t.findChildByPattern('Method:Mesh').expanded
    ]).toEqual([true, true, false]);
  });
});

describe('node members', () => {
  test('toJSON gives the structure only, in member order', () => {
    const group = new ParameterNode('Size', true);
    group.addChild(new NumberParameter('X - Start', 'XS', 3, true));
    expect(JSON.stringify(group)).toBe(
      '{"name":"Size","children":[{"name":"X - Start","disabled":false,"expanded":false,"padding":false,"visible":true}],' +
        '"disabled":false,"expanded":false,"padding":true,"visible":true}'
    );
  });

  test('addChild returns the child it appended and keeps insertion order', () => {
    const node = new ParameterNode('G');
    expect(node.children).toBeUndefined();
    const a = node.addChild(new ToggleParameter('A'));
    const b = node.addChild(new SelectParameter('B'));
    expect(node.children).toEqual([a, b]);
  });

  test('disabled and validator follow the installed function and the values it reads', () => {
    const tree = buildParameterTree();
    const leaf = tree.findChildByPattern('Method:Calibration:Depth') as NumberParameter;
    const toggle = tree.findChildByPattern('Defect:Surfaces:Backwall:Enabled') as ToggleParameter;
    leaf.disabler = () => !toggle.value;
    expect(leaf.disabled).toBe(true);
    toggle.value = true;
    expect(leaf.disabled).toBe(false);

    leaf.validationFunction = (v) => ({ valid: v === 30, message: v === 30 ? '' : 'not 30' });
    expect(leaf.validator.start.valid).toBe(true);
    leaf.end = 31;
    expect(leaf.validator).toEqual({
      start: { valid: true, message: '' },
      end: { valid: false, message: 'not 30' }
    });
    leaf.increment = null;
    expect(leaf.validator.end.message).toBe('not 30');
  });
});
