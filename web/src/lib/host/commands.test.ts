import { existsSync, readFileSync } from 'node:fs';
import { afterEach, describe, expect, it } from 'vitest';
import * as commands from './commands';
import { COMMANDS, type CommandName, type ResultsMetadata } from './commands';
import { setHost, type HostBridge } from './index';

// The dispatcher's source: its route table (name, lock, command) and, per route, the arguments
// its command takes.
function dispatcherSource(): string {
  const root = new URL('../../../../src/', import.meta.url);
  for (const place of ['app/dispatcher.cpp', 'lib/dispatcher.cpp']) {
    const file = new URL(place, root);
    if (existsSync(file)) return readFileSync(file, 'utf8');
  }
  throw new Error('The dispatcher source (src/app/dispatcher.cpp) was not found');
}

/** Route name -> the [key, kind] pairs its command takes, in the order it takes them. */
function dispatcherRoutes(source: string): Map<string, [string, string][]> {
  const routes = new Map<string, [string, string][]>();
  for (const [, name, handler] of source.matchAll(
    /Route\s*\{\s*"([^"]+)"\s*,\s*(?:Lock::\w+\s*,\s*)?(\w+)\s*\}/g
  )) {
    const start = source.search(new RegExp(`\\b${handler}\\s*\\([^)]*\\)\\s*\\{`));
    if (start < 0) throw new Error(`The command function ${handler} of route "${name}" was not found`);
    const body = source.slice(start, source.indexOf('\n}', start));
    const taken = [...body.matchAll(/args\.(\w+)\(\s*"([^"]+)"/g)].map(
      ([, kind, key]) => [key, kind] as [string, string]
    );
    routes.set(name, taken);
  }
  return routes;
}

describe('the command table', () => {
  const routes = dispatcherRoutes(dispatcherSource());

  it('names exactly the dispatcher routes', () => {
    expect(routes.size).toBe(10);
    expect(Object.keys(COMMANDS).sort()).toEqual([...routes.keys()].sort());
  });

  it.each(Object.keys(COMMANDS) as CommandName[])(
    '%s takes the keys and kinds the dispatcher reads, in its order',
    (name) => {
      expect(Object.entries(COMMANDS[name])).toEqual(routes.get(name));
    }
  );
});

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

describe('ResultsMetadata', () => {
  // The record before any load, as the native side writes it.
  const EMPTY_REPLY =
    '{"wavespeeds":{"compressional":0.0,"shear":0.0},"coordinates":{"x":{"start":0.0,"end":0.0,"increment":0.0},' +
    '"y":{"start":0.0,"end":0.0,"increment":0.0}},"probe":{"frequency":0.0,"bandwidth":0.0,"couplant":0.0,' +
    '"trueAngle":null,"waveProperties":null,"immersionProperties":null,"focalDistance":null},"defect":{' +
    '"spherical_cavity":null,"spherical_inclusion":null,"circular_crack":null,"spheroidal_cavity":null,' +
    '"rectangular_crack":null,"strip_like_crack":null,"side_drilled_hole":null,' +
    '"surface_breaking_strip_like_crack":null},"calibration":{"diameter":0.0,"depth":0.0},"frequencies":0.0,' +
    '"timegate":{"start":0.0,"end":0.0,"increment":0.0},"accuracy":0.0,"maxOutput":0.0,"amplitude":0.0,"samples":0}';

  // Written out as a literal so that the type check refuses a key the type lacks or adds.
  const empty = {
    wavespeeds: { compressional: 0, shear: 0 },
    coordinates: { x: { start: 0, end: 0, increment: 0 }, y: { start: 0, end: 0, increment: 0 } },
    probe: {
      frequency: 0,
      bandwidth: 0,
      couplant: 0,
      trueAngle: null,
      waveProperties: null,
      immersionProperties: null,
      focalDistance: null
    },
    defect: {
      spherical_cavity: null,
      spherical_inclusion: null,
      circular_crack: null,
      spheroidal_cavity: null,
      rectangular_crack: null,
      strip_like_crack: null,
      side_drilled_hole: null,
      surface_breaking_strip_like_crack: null
    },
    calibration: { diameter: 0, depth: 0 },
    frequencies: 0,
    timegate: { start: 0, end: 0, increment: 0 },
    accuracy: 0,
    maxOutput: 0,
    amplitude: 0,
    samples: 0
  } satisfies ResultsMetadata;

  it('holds every key of the native reply, in its order', () => {
    expect(JSON.stringify(JSON.parse(EMPTY_REPLY))).toBe(JSON.stringify(empty));
  });
});
