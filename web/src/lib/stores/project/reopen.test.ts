import { describe, expect, it, vi } from 'vitest';
import { projectToReopen, rememberOpenProject, reopenProject, REOPEN_KEY } from './reopen';
import { MemoryStorage } from '$lib/stores/fixtures/memoryStorage';

describe('reopening the project after the page is loaded again', () => {
  it('keeps the file of the open project, and forgets it for a project without one', () => {
    const storage = new MemoryStorage();
    expect(projectToReopen(storage)).toBeNull();
    rememberOpenProject(storage, '/work/Demo.kvproj');
    expect(projectToReopen(storage)).toBe('/work/Demo.kvproj');
    rememberOpenProject(storage, '/work/Other.kvproj');
    expect(projectToReopen(storage)).toBe('/work/Other.kvproj');
    rememberOpenProject(storage, null);
    expect(projectToReopen(storage)).toBeNull();
    expect(storage.items.has(REOPEN_KEY)).toBe(false);
  });

  it('opens the remembered file, or reports and forgets one that no longer opens', async () => {
    const storage = new MemoryStorage();
    const report = vi.fn();
    const opened: string[] = [];
    const store = {
      load: async (path: string) => {
        if (path.includes('gone')) throw new Error('File does not exist or is not a valid project file');
        opened.push(path);
      }
    };
    expect(await reopenProject(storage, store, report)).toBeNull();
    expect(opened).toEqual([]);

    rememberOpenProject(storage, '/work/Demo.kvproj');
    expect(await reopenProject(storage, store, report)).toBe('/work/Demo.kvproj');
    expect(opened).toEqual(['/work/Demo.kvproj']);
    expect(report).not.toHaveBeenCalled();

    rememberOpenProject(storage, '/work/gone.kvproj');
    expect(await reopenProject(storage, store, report)).toBeNull();
    expect(report).toHaveBeenCalledWith('Reopening project /work/gone.kvproj', expect.any(Error));
    expect(projectToReopen(storage)).toBeNull();
  });

  it('goes on without a session that cannot be read or written', async () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
      removeItem: () => {
        throw new Error('denied');
      }
    };
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => rememberOpenProject(broken, '/work/Demo.kvproj')).not.toThrow();
    expect(error).toHaveBeenCalled();
    error.mockRestore();
    expect(projectToReopen(broken)).toBeNull();
    expect(projectToReopen(undefined)).toBeNull();
  });
});
