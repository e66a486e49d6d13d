import { describe, expect, it, vi } from 'vitest';
import type { HostBridge } from './types';
import { basename, createWebviewBridge, extname, readReply } from './webview';

// A fake message channel that answers from a table of replies by command and records calls.
function fakeChannel(answer: (cmd: string, args: Record<string, unknown>) => string) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  return {
    calls,
    handler: {
      postMessage: vi.fn(async (message: string) => {
        const { cmd, args } = JSON.parse(message);
        calls.push({ cmd, args });
        return answer(cmd, args);
      })
    }
  };
}

describe('readReply', () => {
  it.each([
    ['1null', { ok: true, value: null }],
    ['1[1,2]', { ok: true, value: [1, 2] }],
    ['0Command Log not found', { ok: false, error: 'Command Log not found' }],
    ['', { ok: false, error: 'Malformed reply from the shell' }]
  ])('%j', (reply, expected) => {
    expect(readReply(reply)).toEqual(expected);
  });
});

describe('paths', () => {
  it.each([
    ['C:\\p\\run\\proj.kvproj', undefined, 'proj.kvproj'],
    ['/home/u/proj.kvproj', '.kvproj', 'proj'],
    ['/home/u/dir/', undefined, 'dir']
  ])('basename(%j, %j) = %j', (path, ext, base) => {
    expect(basename(path, ext)).toBe(base);
  });

  it.each([
    ['a\\b\\c.bzip2', 'bzip2'],
    ['/a/b.c/file', null],
    ['/a/.kvcache', null]
  ])('extname(%j) = %j', (path, ext) => {
    expect(extname(path)).toBe(ext);
  });
});

describe('createWebviewBridge', () => {
  it('sends commands and service calls by name and rejects with the bare error text', async () => {
    const channel = fakeChannel((cmd) =>
      cmd === 'log' ? '1null' : cmd === 'plugin:app|version' ? '1"0.0.0"' : `0Command ${cmd} not found`
    );
    const { bridge, hooks } = createWebviewBridge(channel.handler, 'main');
    await expect(bridge.invoke('log', { message: 'm', level: 'info' })).resolves.toBeNull();
    await expect(bridge.app.getVersion()).resolves.toBe('0.0.0');
    await expect(hooks.invoke('Log')).rejects.toBe('Command Log not found');
    expect(channel.calls[0]).toEqual({ cmd: 'log', args: { message: 'm', level: 'info' } });
  });

  it('hands an event to every listener of the window until each stops listening', async () => {
    let nextId = 7;
    const channel = fakeChannel((cmd) => (cmd === 'plugin:event|listen' ? `1${nextId++}` : '1null'));
    const { bridge, hooks } = createWebviewBridge(channel.handler, 'console');
    const first: unknown[] = [];
    const second: unknown[] = [];
    const stopFirst = await bridge.events.listen('log', (p) => first.push(p));
    await bridge.events.listen('log', (p) => second.push(p));
    hooks.event('log', ['a']);
    stopFirst();
    hooks.event('log', ['a', 'b']);
    hooks.event('other', ['x']);
    expect(first).toEqual([['a']]);
    expect(second).toEqual([['a'], ['a', 'b']]);
    expect(channel.calls.filter((c) => c.cmd === 'plugin:event|unlisten')).toEqual([
      { cmd: 'plugin:event|unlisten', args: { id: 7 } }
    ]);
  });

  it('reports a child process end once to the handlers of its own spawn', async () => {
    const channel = fakeChannel((cmd) => (cmd === 'plugin:shell|spawn' ? '14242' : '1null'));
    const { bridge, hooks } = createWebviewBridge(channel.handler, 'main');
    const closes: unknown[] = [];
    const child = await bridge.process.spawn(
      'binaries/Quorsix',
      { cwd: '/tmp/run' },
      {
        onClose: (exit) => closes.push(exit),
        onError: () => {}
      }
    );
    expect(child.pid).toBe(4242);
    const spawn = channel.calls.find((c) => c.cmd === 'plugin:shell|spawn')!;
    expect(spawn.args).toMatchObject({ program: 'binaries/Quorsix', cwd: '/tmp/run' });
    const channelId = spawn.args.channel as string;
    hooks.child('other-channel', { event: 'close', code: 0, signal: null });
    hooks.child(channelId, { event: 'close', code: 1, signal: null });
    hooks.child(channelId, { event: 'close', code: 1, signal: null });
    expect(closes).toEqual([{ code: 1, signal: null }]);
    await child.kill();
    expect(channel.calls.at(-1)).toEqual({ cmd: 'plugin:shell|kill', args: { pid: 4242 } });
  });

  it.each([
    [(b: HostBridge) => b.opener.openPath('C:\\p\\run'), 'plugin:opener|open_path', { path: 'C:\\p\\run' }],
    [(b: HostBridge) => b.window.title(), 'plugin:window|title', {}],
    [(b: HostBridge) => b.window.setProgress(0.5), 'plugin:window|set_progress', { fraction: 0.5 }],
    [(b: HostBridge) => b.path.documentDir(), 'plugin:path|resolve_directory', { directory: 'document' }],
    [
      (b: HostBridge) => b.fs.mkdir('C:\\p\\a', { recursive: true }),
      'plugin:fs|mkdir',
      { path: 'C:\\p\\a', recursive: true }
    ],
    [
      (b: HostBridge) => b.dialog.message('Failed', { kind: 'error' }),
      'plugin:dialog|message',
      { message: 'Failed', kind: 'error' }
    ]
  ] as [(b: HostBridge) => Promise<unknown>, string, object][])('%#: calls %s', async (use, cmd, args) => {
    const channel = fakeChannel(() => '1null');
    const { bridge } = createWebviewBridge(channel.handler, 'main');
    await use(bridge);
    expect(channel.calls).toEqual([{ cmd, args }]);
  });

  it('focuses an open window instead of creating a second one', async () => {
    const channel = fakeChannel((cmd) => (cmd === 'plugin:webview|list' ? '1["main","console"]' : '1null'));
    const { bridge } = createWebviewBridge(channel.handler, 'main');
    await bridge.window.open('console', { url: '/console', title: 'Console', decorations: false });
    expect(channel.calls.map((c) => c.cmd)).toEqual(['plugin:webview|list', 'plugin:window|set_focus']);
  });
});
