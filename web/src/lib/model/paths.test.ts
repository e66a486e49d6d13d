import { describe, expect, it } from 'vitest';
import {
  backslashNameRefusal,
  isAbsolutePath,
  isFolderName,
  joinPath,
  leafName,
  parentFolder,
  pathNames,
  shownPath,
  underFolder,
  withoutTrailingSeparator
} from './paths';

// One row per path text: whether it is given whole, its names, and where it splits at its last
// separator. Both separators take a path apart; only "/" or a drive, ":" and "\" make it whole.
describe('a path text taken apart', () => {
  it.each([
    // path, absolute, names, parent folder, leaf name
    ['/a/b', true, ['a', 'b'], '/a', 'b'],
    ['/', true, [], '', ''],
    ['C:\\a', true, ['C:', 'a'], 'C:', 'a'],
    ['c:\\', true, ['c:'], 'c:', ''],
    ['C:/a', false, ['C:', 'a'], 'C:', 'a'],
    ['C:', false, ['C:'], '', 'C:'],
    ['C:a', false, ['C:a'], '', 'C:a'],
    ['1:\\a', false, ['1:', 'a'], '1:', 'a'],
    ['\\\\server\\x', false, ['server', 'x'], '\\\\server', 'x'],
    ['\\a', false, ['a'], '', 'a'],
    ['a/b', false, ['a', 'b'], 'a', 'b'],
    ['a\\b', false, ['a', 'b'], 'a', 'b'],
    ['/home/u\\mixed/p.kvproj', true, ['home', 'u', 'mixed', 'p.kvproj'], '/home/u\\mixed', 'p.kvproj'],
    ['a//b\\', false, ['a', 'b'], 'a//b', ''],
    ['p.kvproj', false, ['p.kvproj'], '', 'p.kvproj'],
    ['', false, [], '', '']
  ])('%j: absolute %s, names %j, folder %j, leaf %j', (path, absolute, names, folder, leaf) => {
    expect(isAbsolutePath(path)).toBe(absolute);
    expect(pathNames(path)).toEqual(names);
    expect(parentFolder(path)).toBe(folder);
    expect(leafName(path)).toBe(leaf);
  });

  it.each([
    ['C:\\work', ['simulations', 'P', 'a'], 'C:\\work\\simulations\\P\\a'],
    ['/home/u', ['simulations'], '/home/u\\simulations'],
    ['', ['a'], '\\a'],
    ['/w', [], '/w']
  ])('%j joined with %j is %j', (folder, names, joined) => {
    expect(joinPath(folder, ...names)).toBe(joined);
  });

  it.each([
    ['/home/u/Documents', 'Kelvara/probes.json', '/home/u/Documents/Kelvara/probes.json'],
    ['/home/u/Documents/', 'Kelvara/probes.json', '/home/u/Documents/Kelvara/probes.json'],
    ['C:\\Users\\u\\', 'probes.json', 'C:\\Users\\u\\probes.json'],
    ['resources', 'probes.json', 'resources/probes.json']
  ])('%j under %j is %j', (folder, relative, path) => {
    expect(underFolder(folder, relative)).toBe(path);
  });

  it.each([
    ['C:\\w\\simulations\\P\\b\\', 'C:\\w\\simulations\\P\\b'],
    ['/w/a/', '/w/a'],
    ['/w/a', '/w/a'],
    ['\\\\', '\\']
  ])('%j without its trailing separator is %j', (path, trimmed) => {
    expect(withoutTrailingSeparator(path)).toBe(trimmed);
  });

  it.each([
    ['a', true],
    ['Weld A-1_x', true],
    ['Diameter1.5X-0.25', true],
    ['', false],
    ['.', false],
    ['..', false],
    ['a/b', false],
    ['a\\b', false],
    ['C:', false],
    ['a\tb', false],
    ['a\nb', false],
    ['a\u007fb', false]
  ])('folder name %j is valid: %s', (name, valid) => {
    expect(isFolderName(name)).toBe(valid);
  });
});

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
