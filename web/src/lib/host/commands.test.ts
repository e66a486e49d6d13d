import { afterEach, describe, expect, it } from 'vitest';
import * as commands from './commands';
import type { CommandName } from './commands';
import { setHost, type HostBridge } from './index';

describe('command functions', () => {
  const sent: { command: string; args: unknown }[] = [];
  const bridge = {
    invoke: async (command: string, args: unknown) => {
      sent.push({ command, args });
      return `reply of ${command}`;
    }
  } as unknown as HostBridge;
  afterEach(() => {
    sent.length = 0;
    setHost(null);
  });

  it.each([
    [
      () => commands.log('Simulation a ended', 'info'),
      'log',
      { message: 'Simulation a ended', level: 'info' }
    ],
    [() => commands.refresh(), 'refresh', {}],
    [() => commands.resultsLoad('C:\\p\\run', 4), 'results_load', { path: 'C:\\p\\run', downsample: 4 }],
    [() => commands.loadedResultsMetadata(), 'loaded_results_metadata', {}],
    [() => commands.loadedResultsTop(), 'loaded_results_top', {}],
    [() => commands.loadedResultsSignal(-4, 6), 'loaded_results_signal', { x: -4, y: 6 }],
    [() => commands.loadedResultsSide(-10), 'loaded_results_side', { y: -10 }],
    [() => commands.loadedResultsFront(12), 'loaded_results_front', { x: 12 }],
    [
      () => commands.exportBzip2(['C:\\p\\P.kvproj', 'C:\\p\\run'], 'C:\\out.bzip2'),
      'export_bzip2',
      { roots: ['C:\\p\\P.kvproj', 'C:\\p\\run'], destinationFile: 'C:\\out.bzip2' }
    ],
    [
      () => commands.importBzip2('C:\\in.bzip2', 'C:\\dest'),
      'import_bzip2',
      { archiveFile: 'C:\\in.bzip2', destinationFolder: 'C:\\dest' }
    ],
    [
      () => commands.importBzip2UnlessReplacing('C:\\in.bzip2', 'C:\\dest'),
      'import_bzip2',
      { archiveFile: 'C:\\in.bzip2', destinationFolder: 'C:\\dest', replaceExisting: false }
    ]
  ] as [() => Promise<unknown>, CommandName, object][])(
    '%#: sends %s with its arguments and gives its reply',
    async (send, command, args) => {
      setHost(bridge);
      await expect(send()).resolves.toBe(`reply of ${command}`);
      expect(sent).toEqual([{ command, args }]);
    }
  );

  it('rejects with the native error text', async () => {
    setHost({
      invoke: () => Promise.reject('Failed to open archive file "C:\\in.bzip2"')
    } as unknown as HostBridge);
    await expect(commands.importBzip2('C:\\in.bzip2', 'C:\\dest')).rejects.toBe(
      'Failed to open archive file "C:\\in.bzip2"'
    );
  });
});
