import { describe, expect, it } from 'vitest';
import { NumberParameter, TreeCodec } from '$lib/model/tree';
import { enumerateCombinations, enumerateSerialized } from './sweep';

const values = (map: Record<string, string>, key: string) =>
  enumerateSerialized(map).map((c) => JSON.parse(c.tree[key])[0]);

describe('enumerateCombinations', () => {
  it('varies the first swept key slowest, in serialisation order, with number-text identifiers', () => {
    const tree = TreeCodec.new();
    const set = (path: string, value: number, end: number, increment: number) =>
      Object.assign(tree.findChildByPattern(path) as NumberParameter, { value, end, increment });
    set('Defect:Position:X', 0, 10, 5);
    set('Defect:Specification:Measurement:Diameter', 1, 2, 1);
    const base = TreeCodec.serialize(tree);
    const combinations = enumerateCombinations(tree);
    expect(combinations.map((c) => c.identifier)).toEqual([
      'Diameter1X0',
      'Diameter1X5',
      'Diameter1X10',
      'Diameter2X0',
      'Diameter2X5',
      'Diameter2X10'
    ]);
    const last = combinations[5].tree;
    expect(Object.keys(last)).toEqual(Object.keys(base));
    expect(last.Defect_Specification_Measurement_Diameter).toBe('[2,2,1]');
    expect(last.Defect_Position_X).toBe('[10,10,5]');
    expect(combinations[1].tree.Defect_Position_X).toBe('[5,10,5]');
    const unchanged = Object.keys(base).filter(
      (k) => !['Defect_Specification_Measurement_Diameter', 'Defect_Position_X'].includes(k)
    );
    for (const c of combinations) for (const k of unchanged) expect(c.tree[k]).toBe(base[k]);
    expect(combinations[0].tree).not.toBe(combinations[1].tree);
  });

  it.each([
    ['a falling range', '[10,0,-5]', [10, 5, 0]],
    [
      'repeated addition',
      '[0,1,0.1]',
      [
        0, 0.1, 0.2, 0.30000000000000004, 0.4, 0.5, 0.6, 0.7, 0.7999999999999999, 0.8999999999999999,
        0.9999999999999999
      ]
    ],
    ['rounding that drops the end', '[0,0.3,0.1]', [0, 0.1, 0.2]],
    ['a start lowered below its end', '[3,5,1]', [3, 4, 5]],
    ['an increment pointing away', '[1,5,-1]', [1]],
    ['an increment of 0', '[1,5,0]', [1]],
    ['start equal to end', '[5,5,1]', [5]]
  ])('%s gives the values %j', (_case, text, expected) => {
    expect(
      values({ Method_Sel: '2', Defect_Position_X: text, Method_Flag: 'true' }, 'Defect_Position_X')
    ).toEqual(expected);
  });

  it('writes identifiers and texts in number text', () => {
    const ids = enumerateSerialized({ A_Tiny: '[1e-7,2e-7,1e-7]', B_Big: '[1e21,1e21,1]' }).map(
      (c) => c.identifier
    );
    expect(ids).toEqual(['Tiny1e-7', 'Tiny2e-7']);
    expect(enumerateSerialized({ A_X: '[-0.5,0.5,0.5]' }).map((c) => [c.identifier, c.tree.A_X])).toEqual([
      ['X-0.5', '[-0.5,0.5,0.5]'],
      ['X0', '[0,0.5,0.5]'],
      ['X0.5', '[0.5,0.5,0.5]']
    ]);
  });

  it('with nothing swept gives one combination: empty identifier, unchanged copy', () => {
    const map = TreeCodec.serialize(TreeCodec.new());
    const [only, ...rest] = enumerateSerialized(map);
    expect(rest).toEqual([]);
    expect(only.identifier).toBe('');
    expect(only.tree).toEqual(map);
    expect(only.tree).not.toBe(map);
  });

  it('stops at the 51st combination, also when the increment cannot move the value', () => {
    expect(enumerateSerialized({ A_X: '[1,100,1]' })).toHaveLength(51);
    expect(enumerateSerialized({ A_X: '[1,2,1e-20]', B_Y: '[0,9,1]' })).toHaveLength(51);
    expect(enumerateSerialized({ A_X: '[1,50,1]' })).toHaveLength(50);
  });

  it.each(['[1,2]', '[1,"2",3]', '[1,2,null]', '1,2,3', '[1,2,3'])('fails on the value text %s', (text) => {
    expect(() => enumerateSerialized({ A_X: text })).toThrow('A_X');
  });
});

describe('a stored range that cannot be swept', () => {
  it.each([
    ['[1,null,1]', 'The value of Method › Material › Density does not read as three numbers: [1,null,1]'],
    ['[1,2]', 'The value of Method › Material › Density does not read as three numbers: [1,2]'],
    ['[1,"2",1]', 'Value of Method › Material › Density is not a list of finite numbers: [1,"2",1]']
  ])('%s names the leaf as the tree shows it', (text, message) => {
    const map = { ...TreeCodec.serialize(TreeCodec.new()), Method_Material_Density: text };
    expect(() => enumerateSerialized(map)).toThrow(new Error(message));
  });
});
