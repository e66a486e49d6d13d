import { describe, expect, it } from 'vitest';
import { projectFileText } from './projectFile';
import { newPreprocessorSettings, settingsFromFile } from './records';

describe('project file text', () => {
  it('is laid out with four-space indents, keys in the fixed order and no final line feed', () => {
    const settings = { ...newPreprocessorSettings(), accuracy: '3' };
    settings.parametric = { enabled: true, processes: '4' };
    const text = projectFileText(
      'Weld "A"',
      { Method_Material_Symmetry: '2', Method_Mesh_Size_XStart: '[-20,-20,1]' },
      settings,
      [{ group: '', name: 'a', dir: 'simulations\\Weld "A"\\a' }]
    );
    expect(text).toBe(
      [
        '{',
        '    "name": "Weld \\"A\\"",',
        '    "data": {',
        '        "tree": {',
        '            "Method_Material_Symmetry": "2",',
        '            "Method_Mesh_Size_XStart": "[-20,-20,1]"',
        '        },',
        '        "preprocessor": {',
        '            "accuracy": "3",',
        '            "binary": "Quorsix",',
        '            "parametric": {',
        '                "enabled": true,',
        '                "processes": "4"',
        '            },',
        '            "viewport": {',
        '                "origin": true,',
        '                "axes": true,',
        '                "grid": true',
        '            },',
        '            "retainKernelOutput": false',
        '        },',
        '        "postprocessor": [',
        '            {',
        '                "group": "",',
        '                "name": "a",',
        '                "dir": "simulations\\\\Weld \\"A\\"\\\\a"',
        '            }',
        '        ]',
        '    }',
        '}'
      ].join('\n')
    );
  });

  it('writes settings in the fixed order, drops members beyond them and keeps entries whole', () => {
    const stored = {
      retainKernelOutput: true,
      extra: 'dropped',
      viewport: { grid: false, axes: true, origin: false },
      parametric: { processes: 2, enabled: false },
      binary: 'Quorlite',
      accuracy: '5'
    };
    const text = projectFileText('P', {}, settingsFromFile(stored), [
      { dir: 'd', note: 'kept', name: 'n', group: 'g' } as never
    ]);
    expect(text).toContain('"tree": {},');
    const data = JSON.parse(text).data;
    expect(Object.keys(data.preprocessor)).toEqual([
      'accuracy',
      'binary',
      'parametric',
      'viewport',
      'retainKernelOutput'
    ]);
    expect(Object.keys(data.preprocessor.viewport)).toEqual(['origin', 'axes', 'grid']);
    expect(data.preprocessor.viewport).toEqual({ origin: false, axes: true, grid: false });
    expect(Object.keys(data.postprocessor[0])).toEqual(['dir', 'note', 'name', 'group']);
    expect(projectFileText('P', {}, newPreprocessorSettings(), [])).toContain(
      '        "postprocessor": []\n    }\n}'
    );
  });

  it('gives missing settings members their start values and keeps stored types', () => {
    const settings = settingsFromFile({ accuracy: 2, parametric: { processes: '3' }, viewport: 'odd' });
    expect(settings).toEqual({
      accuracy: 2,
      binary: 'Quorsix',
      parametric: { enabled: false, processes: '3' },
      viewport: { origin: true, axes: true, grid: true },
      retainKernelOutput: false
    });
    expect(settingsFromFile(undefined)).toEqual(newPreprocessorSettings());
  });
});
