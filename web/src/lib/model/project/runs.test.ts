import { describe, expect, it } from 'vitest';
import { isRemovableDir, isSimulationPath, runDir, runFolder, runGroups, simulationFolder } from './runs';

describe('runs', () => {
  it.each([
    ['simulations\\Project\\run-1', true],
    ['simulations\\Project\\sweep\\a1', true],
    ['simulations/Project/run-1', true],
    ['', false],
    ['.', false],
    ['simulations', false],
    ['simulations\\Project', false],
    ['simulations\\..\\..\\x', false],
    ['simulations\\Project\\..', false],
    ['\\tmp\\simulations\\a\\b', false],
    // Not absolute: joined to the project folder, it names a folder inside its simulations.
    ['\\simulations\\Project\\run-1', true],
    ['C:/simulations/a/b', false],
    ['C:simulations\\a\\b', false],
    ['/tmp/x/y/z', false],
    ['C:\\simulations\\a\\b', false],
    ['other\\Project\\run', false]
  ])('%j removable: %s', (dir, expected) => {
    expect(isRemovableDir(dir)).toBe(expected);
  });

  it('lists the distinct non-empty groups in order of appearance', () => {
    const entry = (group: string) => ({ group, name: 'n', dir: 'd' });
    expect(runGroups([entry(''), entry('b'), entry('a'), entry('b')])).toEqual(['b', 'a']);
  });

  it('forms the run folder and its entry dir with backslashes', () => {
    expect(simulationFolder('C:\\work\\p.kvproj', 'P', 'a')).toBe('C:\\work\\simulations\\P\\a');
    expect(simulationFolder('/home/u/p.kvproj', 'P', 'b\\X10')).toBe('/home/u\\simulations\\P\\b\\X10');
    expect(runDir('P', 'b\\X10')).toBe('simulations\\P\\b\\X10');
  });

  it.each([
    ['/home/u/p.kvproj', 'simulations\\P\\a', '/home/u\\simulations\\P\\a'],
    ['C:\\work\\p.kvproj', 'D:\\runs\\a', 'C:\\work\\D:\\runs\\a'],
    ['p.kvproj', 'simulations\\P\\a', '\\simulations\\P\\a']
  ])('a listed run of %j with dir %j is loaded from %j', (project, dir, folder) => {
    expect(runFolder(project, dir)).toBe(folder);
  });

  it.each([
    ['a', true],
    ['b\\X10', true],
    ['b\\', true],
    ['\\', false],
    ['\\a', false],
    ['b\\..', false],
    ['..\\x', false],
    ['b\\\\x', false],
    ['b/x', false]
  ])('simulation path %j is valid: %s', (path, valid) => {
    expect(isSimulationPath(path)).toBe(valid);
  });
});
