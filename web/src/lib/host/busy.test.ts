import { describe, expect, it } from 'vitest';
import { busyWork, trackBusy, type BusyWork } from './busy';

function seen(): { values: BusyWork[][]; stop: () => void } {
  const values: BusyWork[][] = [];
  const stop = busyWork.subscribe((work) => values.push([...work]));
  return { values, stop };
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('busy work', () => {
  it('is shown while each long command is in flight, whether it succeeds or fails', async () => {
    const watch = seen();
    const exporting = deferred<null>();
    const importing = deferred<string>();
    const exported = trackBusy('export', exporting.promise);
    const imported = trackBusy('import', importing.promise);
    expect(watch.values.at(-1)).toEqual(['import', 'export']);
    exporting.reject(new Error('Failed to create archive file: "x"'));
    await expect(exported).rejects.toThrow('Failed to create archive file');
    expect(watch.values.at(-1)).toEqual(['import']);
    importing.resolve('C:\\p\\Demo.kvproj');
    await expect(imported).resolves.toBe('C:\\p\\Demo.kvproj');
    expect(watch.values.at(-1)).toEqual([]);
    watch.stop();
  });

  it('counts two exports at once until both end', async () => {
    const watch = seen();
    const first = deferred<null>();
    const second = deferred<null>();
    const a = trackBusy('export', first.promise);
    const b = trackBusy('export', second.promise);
    first.resolve(null);
    await a;
    expect(watch.values.at(-1)).toEqual(['export']);
    second.resolve(null);
    await b;
    expect(watch.values.at(-1)).toEqual([]);
    watch.stop();
  });
});
