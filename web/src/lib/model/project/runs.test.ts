import { describe, expect, it } from 'vitest';
import { isRemovableDir, runGroups } from './runs';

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
});
