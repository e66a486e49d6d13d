import { afterEach, describe, expect, it } from 'vitest';
import { settle } from '$tests/support/fakeHost';
import { setHost, type HostBridge } from '$lib/host';
import { ConsoleLog } from './consoleLog.svelte';

/** A bridge that records the order of the subscription and the log request, and holds the subscription back. */
function bridge() {
  const order: string[] = [];
  let handler: ((payload: unknown) => void) | null = null;
  let subscribed = () => undefined as void;
  const held = new Promise<void>((resolve) => (subscribed = resolve));
  let unlistened = 0;
  const host = {
    events: {
      listen: async (event: string, h: (payload: unknown) => void) => {
        order.push(`listen ${event}`);
        await held;
        handler = h;
        return () => {
          unlistened++;
          handler = null;
        };
      }
    },
    invoke: async (command: string) => {
      order.push(command);
      return null;
    }
  };
  setHost(host as unknown as HostBridge);
  return {
    order,
    subscribed,
    send: (lines: object[]) => handler?.(lines.map((line) => JSON.stringify(line))),
    get unlistened() {
      return unlistened;
    }
  };
}

afterEach(() => setHost(null));

describe("the console window's list", () => {
  it('asks for the log only once subscribed, and shows each event whole in place of the one before', async () => {
    const host = bridge();
    const log = new ConsoleLog();
    const stop = log.follow();
    await settle();
    expect(host.order).toEqual(['listen log']);
    host.subscribed();
    await settle();
    expect(host.order).toEqual(['listen log', 'refresh']);

    host.send([
      { level: 'info', message: 'Simulation a ended successfully', timestamp: 't1' },
      { level: 'error', message: 'Simulation b ended unsuccessfully.', timestamp: 't2' }
    ]);
    expect(log.entries.map((e) => `${e.level}: ${e.message}`)).toEqual([
      'info: Simulation a ended successfully',
      'error: Simulation b ended unsuccessfully.'
    ]);
    host.send([{ level: 'warning', message: 'only this', timestamp: 't3' }]);
    expect(log.entries).toEqual([{ level: 'warning', message: 'only this', timestamp: 't3' }]);

    stop();
    expect(host.unlistened).toBe(1);
    host.send([{ level: 'info', message: 'after the window closed', timestamp: 't4' }]);
    expect(log.entries).toHaveLength(1);
  });

  it('closed before its subscription is made, drops the subscription and asks for nothing', async () => {
    const host = bridge();
    const log = new ConsoleLog();
    const stop = log.follow();
    stop();
    host.subscribed();
    await settle();
    expect(host.unlistened).toBe(1);
    expect(host.order).toEqual(['listen log']);
    expect(log.entries).toEqual([]);
  });
});
