import { describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '$lib/stores/fixtures/memoryStorage';
import { keepQueuedRuns, QUEUED_RUNS_KEY, takeQueuedRuns } from './queuedRuns';

describe('the queued runs kept for the session', () => {
  it('come back once, in their order, and none are kept once the queue is empty', () => {
    const session = new MemoryStorage();
    keepQueuedRuns(session, ['s\\X2', 's\\X3']);
    keepQueuedRuns(session, ['s\\X3']);
    expect(takeQueuedRuns(session)).toEqual(['s\\X3']);
    expect(takeQueuedRuns(session)).toEqual([]);
    keepQueuedRuns(session, ['t\\X1']);
    keepQueuedRuns(session, []);
    expect(session.items.has(QUEUED_RUNS_KEY)).toBe(false);
    expect(takeQueuedRuns(session)).toEqual([]);
  });

  it.each([
    ['broken JSON', '{"format": '],
    ['another format', JSON.stringify({ format: 'other', paths: ['s\\X1'] })],
    ['no list', JSON.stringify({ format: 'kelvara queued runs 1', paths: 's\\X1' })],
    ['a path that is no text', JSON.stringify({ format: 'kelvara queued runs 1', paths: ['s\\X1', 2] })],
    ['null', 'null'],
    ['a bare list', '["s\\\\X1"]']
  ])('are none for a record the page could not have written: %s', (_, text) => {
    const session = new MemoryStorage();
    session.setItem(QUEUED_RUNS_KEY, text);
    expect(takeQueuedRuns(session)).toEqual([]);
    // Left for whoever wrote it.
    expect(session.getItem(QUEUED_RUNS_KEY)).toBe(text);
  });

  it('are none without a session, and a session that refuses leaves the batch alone', () => {
    expect(takeQueuedRuns(undefined)).toEqual([]);
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const full = Object.assign(new MemoryStorage(), {
      setItem: () => {
        throw new Error('quota exceeded');
      }
    });
    expect(() => keepQueuedRuns(full, ['s\\X1'])).not.toThrow();
    expect(error).toHaveBeenCalled();
    error.mockRestore();
  });
});
