import { describe, expect, it } from 'vitest';
import { parseRecovery, recoveryQuestion, recoveryStep, recoveryText, setAsideName } from './recovery';

const PROJECT =
  '{\n    "name": "Weld",\n    "data": {\n        "tree": {\n            "a": "1"\n        }\n    }\n}';

describe('the record of unsaved changes', () => {
  it.each([null, 'C:\\work\\Weld.kvproj', '/home/u/Weld "ümlaut".kvproj'])(
    'reads back the path %s and the project as written',
    (path) => {
      expect(parseRecovery(recoveryText(path, PROJECT))).toEqual({ path, project: JSON.parse(PROJECT) });
    }
  );

  it.each([
    ['', /no JSON text/],
    ['{"path": null, "proj', /no JSON text/],
    ['[1, 2]', /no JSON object/],
    ['{"path": 3, "project": {"name": "a", "data": {}}}', /"path"/],
    ['{"project": {"name": "a", "data": {}}}', /"path"/],
    ['{"path": null}', /"project"/],
    ['{"path": null, "project": {"name": 1, "data": {}}}', /"project"/],
    ['{"path": null, "project": {"name": "a", "data": []}}', /"project"/]
  ])('refuses %j, saying why', (text, why) => {
    expect(() => parseRecovery(text)).toThrow(why);
  });

  it('is asked about by the project name and set aside under a dated name', () => {
    expect(recoveryQuestion('Weld "A"')).toBe(
      'Kelvara closed without saving "Weld "A"". Restore the unsaved changes?'
    );
    expect(setAsideName(new Date(Date.UTC(2026, 11, 16, 21, 5, 9)))).toBe(
      'unsaved-project.unreadable-20261216-210509.json'
    );
  });
});

describe('keeping the record in step', () => {
  it.each([
    ['unsaved, nothing kept yet: written', 'B', null, { kind: 'write', text: 'B' }],
    ['unsaved and changed since: written again', 'B', 'A', { kind: 'write', text: 'B' }],
    ['unsaved and unchanged since: nothing', 'A', 'A', { kind: 'none' }],
    ['saved or replaced, a record kept: removed', null, 'A', { kind: 'remove' }],
    ['nothing unsaved, nothing kept: nothing', null, null, { kind: 'none' }]
  ] as const)('%s', (_, record, written, step) => {
    expect(recoveryStep(record, written)).toEqual(step);
  });
});
