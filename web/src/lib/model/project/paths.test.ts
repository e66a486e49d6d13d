import { describe, expect, it } from 'vitest';
import { backslashNameRefusal } from './paths';

describe('a path from the shell whose name holds a backslash', () => {
  it.each([
    ['/home/u/a\\b/p.kvproj', 'a\\b'],
    ['/home/u/p\\1.kvproj', 'p\\1.kvproj'],
    ['/\\/x', '\\'],
    ['/home/u/a\\b/c\\d', 'a\\b']
  ])('%s is refused, naming %s', (path, name) => {
    expect(backslashNameRefusal(path)).toBe(
      `The path ${path} cannot be used: the name ${name} holds a "\\", which this program reads as a folder ` +
        'separator. Rename it, or choose another place.'
    );
  });

  it.each(['/home/u/p.kvproj', '/', 'C:\\work\\p.kvproj', 'relative\\run', ''])(
    '%s can be used as it is',
    (path) => {
      expect(backslashNameRefusal(path)).toBeNull();
    }
  );
});
