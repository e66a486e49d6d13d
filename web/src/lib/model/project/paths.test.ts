import { describe, expect, it } from 'vitest';
import { backslashNameRefusal, shownPath } from './paths';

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

describe('a path as messages show it', () => {
  it.each([
    [
      'a run folder built on this machine',
      '/home/ana/Plate\\simulations\\Plate\\Frequency4',
      '/home/ana/Plate/simulations/Plate/Frequency4'
    ],
    [
      'a file inside a run folder',
      '/work/Plate\\simulations\\Plate\\sweep\\f=2\\quordat',
      '/work/Plate/simulations/Plate/sweep/f=2/quordat'
    ],
    ['a path picked in a dialog', '/media/disk/Plate archive.bzip2', '/media/disk/Plate archive.bzip2'],
    ['a path made on Windows', 'C:\\work\\simulations\\P\\a', 'C:\\work\\simulations\\P\\a'],
    ['a run dir relative to the project', 'simulations\\Plate\\a', 'simulations\\Plate\\a']
  ])('%s', (_, path, shown) => {
    expect(shownPath(path)).toBe(shown);
  });
});
