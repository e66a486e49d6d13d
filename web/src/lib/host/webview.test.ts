import { describe, expect, it, vi } from 'vitest';
import type { ChildExit, HostBridge } from './types';
import {
  basename,
  callSizeRefusal,
  createWebviewBridge,
  extname,
  floatRows,
  MAX_CALL_BYTES,
  readReply
} from './webview';

// A fake message channel that answers from a table of replies by command and records calls.
function fakeChannel(
  answer: (
    cmd: string,
    args: Record<string, unknown>
  ) => string | { error: string } | { take: string; rows?: number }
) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const canTake: unknown[] = [];
  return {
    calls,
    canTake,
    handler: {
      postMessage: vi.fn(async (message: string) => {
        const { cmd, args, canTake: flag } = JSON.parse(message);
        calls.push({ cmd, args });
        canTake.push(flag);
        return answer(cmd, args);
      })
    }
  };
}

describe('readReply', () => {
  it.each([
    ['null', { ok: true, value: null }],
    ['[1,2]', { ok: true, value: [1, 2] }],
    ['"0Command"', { ok: true, value: '0Command' }],
    [{ error: 'Command Log not found' }, { ok: false, error: 'Command Log not found' }],
    [{ error: 7 }, { ok: false, error: 'Malformed reply from the shell' }],
    [null, { ok: false, error: 'Malformed reply from the shell' }],
    ['', { ok: false, error: 'Malformed reply from the shell' }]
  ])('%j', (reply, expected) => {
    expect(readReply(reply)).toEqual(expected);
  });

  it('rejects a text that is no JSON with an error text, not an exception', () => {
    for (const reply of ['[1,', 'nul', '{"a":}']) {
      const read = readReply(reply);
      expect(read.ok).toBe(false);
      expect(!read.ok && read.error).toMatch(/^Malformed reply from the shell: SyntaxError/);
    }
  });
});

describe('floatRows', () => {
  it('makes the list a JSON reader makes of the same numbers, NaN as null', () => {
    const numbers = new Float64Array([-4, 6, 0.1, -0, 1e-45, NaN, 2.5, 3, -Infinity]);
    const rows = floatRows(numbers, 3);
    expect(rows).toEqual([
      [-4, 6, 0.1],
      [-0, 1e-45, null],
      [2.5, 3, null]
    ]);
    expect(Object.is((rows[1] as number[])[0], -0)).toBe(true);
    expect(rows.every((row) => Array.isArray(row))).toBe(true);
    expect(floatRows(numbers, 1)).toEqual([-4, 6, 0.1, -0, 1e-45, null, 2.5, 3, null]);
    expect(floatRows(numbers.subarray(0, 8), 2)).toEqual([
      [-4, 6],
      [0.1, -0],
      [1e-45, null],
      [2.5, 3]
    ]);
    expect(floatRows(new Float64Array(0), 3)).toEqual([]);
  });
});

describe('readReply of a reply held by the page extension', () => {
  it('takes the text by its ticket and parses it', () => {
    const take = vi.fn((ticket: string) => (ticket === '00000000000000a1' ? '[[1,0,0.5]]' : undefined));
    expect(readReply({ take: '00000000000000a1' }, take)).toEqual({ ok: true, value: [[1, 0, 0.5]] });
    expect(take).toHaveBeenCalledWith('00000000000000a1');
  });

  it.each([
    ['the extension has nothing under the ticket', (() => undefined) as (t: string) => unknown],
    ['the extension gives no text', (() => 42) as (t: string) => unknown],
    ['the page has no extension', undefined]
  ])('fails with an error, never a value, when %s', (_, take) => {
    expect(readReply({ take: '00000000000000a1' }, take)).toEqual({
      ok: false,
      error: 'The reply was lost between the shell and the page'
    });
  });

  it('still reads full replies and errors when it can take', () => {
    const take = vi.fn(() => 'null');
    expect(readReply('[1]', take)).toEqual({ ok: true, value: [1] });
    expect(readReply({ error: 'Command X not found' }, take)).toEqual({
      ok: false,
      error: 'Command X not found'
    });
    expect(readReply({ take: 7 }, take)).toEqual({ ok: false, error: 'Malformed reply from the shell' });
    expect(take).not.toHaveBeenCalled();
  });

  it('takes rows of numbers as the list of rows', () => {
    const take = vi.fn(() => new Float64Array([1, 0, 0.5, 1, 1, NaN]));
    expect(readReply({ take: '00000000000000a1', rows: 3 }, take)).toEqual({
      ok: true,
      value: [
        [1, 0, 0.5],
        [1, 1, null]
      ]
    });
  });

  it.each([
    ['no numbers under the ticket', () => undefined, 3, 'The reply was lost between the shell and the page'],
    [
      'a text where numbers were named',
      () => '[[1,0,0.5]]',
      3,
      'The reply was lost between the shell and the page'
    ],
    [
      'numbers that are no whole rows',
      () => new Float64Array(4),
      3,
      'The reply was lost between the shell and the page'
    ],
    [
      'numbers of another kind',
      () => new Float32Array(3),
      3,
      'The reply was lost between the shell and the page'
    ],
    ['a width of no rows', () => new Float64Array(3), 0, 'Malformed reply from the shell'],
    ['a width that is no whole number', () => new Float64Array(3), 1.5, 'Malformed reply from the shell']
  ])('fails with an error for %s', (_, take, rows, error) => {
    expect(readReply({ take: '00000000000000a1', rows }, take)).toEqual({ ok: false, error });
  });

  it('rejects a held text that is no JSON with an error text', () => {
    const read = readReply({ take: '00000000000000a1' }, () => '[[1,0');
    expect(read.ok).toBe(false);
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

describe('callSizeRefusal', () => {
  const refusal = (bytes: number) => `A call may hold at most 67108864 bytes; this one holds ${bytes}`;
  it.each([
    ['a short call', '{"cmd":"log"}', null],
    ['64 MiB of ASCII', 'x'.repeat(MAX_CALL_BYTES), null],
    ['a byte more', 'x'.repeat(MAX_CALL_BYTES + 1), refusal(MAX_CALL_BYTES + 1)],
    [
      'three-byte characters just within',
      '€'.repeat(MAX_CALL_BYTES / 4) + 'x'.repeat(MAX_CALL_BYTES / 4),
      null
    ],
    ['three-byte characters beyond', '€'.repeat(Math.ceil(MAX_CALL_BYTES / 3)), refusal(MAX_CALL_BYTES + 2)],
    ['pairs beyond', '😀'.repeat(MAX_CALL_BYTES / 4 + 1), refusal(MAX_CALL_BYTES + 4)],
    ['two-byte characters beyond', 'é'.repeat(MAX_CALL_BYTES / 2) + 'x', refusal(MAX_CALL_BYTES + 1)]
  ])('%s', (_case, text, expected) => {
    expect(callSizeRefusal(text)).toBe(expected);
  });

  it('is what the bridge answers, without sending the call', async () => {
    const channel = fakeChannel(() => 'null');
    const { bridge } = createWebviewBridge(channel.handler, 'main');
    const message = 'x'.repeat(MAX_CALL_BYTES);
    const error = await bridge.invoke('log', { message, level: 'info' }).catch((e: unknown) => e);
    expect(error).toBe(refusal(MAX_CALL_BYTES + 50));
    expect(channel.handler.postMessage).not.toHaveBeenCalled();
  });
});

describe('createWebviewBridge', () => {
  it('sends commands and service calls by name and rejects with the bare error text', async () => {
    const channel = fakeChannel((cmd) =>
      cmd === 'log'
        ? 'null'
        : cmd === 'plugin:app|version'
          ? '"0.0.0"'
          : { error: `Command ${cmd} not found` }
    );
    const { bridge, hooks } = createWebviewBridge(channel.handler, 'main');
    await expect(bridge.invoke('log', { message: 'm', level: 'info' })).resolves.toBeNull();
    await expect(bridge.app.getVersion()).resolves.toBe('0.0.0');
    await expect(hooks.invoke('Log')).rejects.toBe('Command Log not found');
    expect(channel.calls[0]).toEqual({ cmd: 'log', args: { message: 'm', level: 'info' } });
  });

  it('hands an event to every listener of the window until each stops listening', async () => {
    let nextId = 7;
    const channel = fakeChannel((cmd) => (cmd === 'plugin:event|listen' ? `${nextId++}` : 'null'));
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

  it("tells the window's listener each change of its maximised state", async () => {
    const channel = fakeChannel((cmd) => (cmd === 'plugin:event|listen' ? '3' : 'null'));
    const { bridge, hooks } = createWebviewBridge(channel.handler, 'main');
    const told: boolean[] = [];
    await bridge.window.onMaximizedChanged((maximized) => told.push(maximized));
    hooks.event('kelvara://maximized', true);
    hooks.event('kelvara://resize', null);
    hooks.event('kelvara://maximized', false);
    expect(told).toEqual([true, false]);
    expect(channel.calls.map((c) => c.cmd)).toEqual(['plugin:event|listen']);
  });

  it('reports a child process end once, and its error-stream lines, to the handlers of its own spawn', async () => {
    const channel = fakeChannel((cmd) => (cmd === 'plugin:shell|spawn' ? '4242' : 'null'));
    const { bridge, hooks } = createWebviewBridge(channel.handler, 'main');
    const closes: unknown[] = [];
    const errorLines: [string, number][] = [];
    const child = await bridge.process.spawn(
      'binaries/Quorsix',
      { cwd: '/tmp/run' },
      {
        onClose: (exit) => void closes.push(exit),
        onError: () => {},
        onStderr: (line, skipped) => errorLines.push([line, skipped])
      }
    );
    expect(child.pid).toBe(4242);
    const spawn = channel.calls.find((c) => c.cmd === 'plugin:shell|spawn')!;
    expect(spawn.args).toMatchObject({ program: 'binaries/Quorsix', cwd: '/tmp/run' });
    const channelId = spawn.args.channel as string;
    hooks.child('other-channel', { event: 'close', code: 0, signal: null });
    hooks.child('other-channel', { event: 'stderr', line: 'not this one' });
    hooks.child(channelId, { event: 'stdout', line: 'progress' });
    hooks.child(channelId, { event: 'stderr', line: 'Quorsix: the x scan increment must be at least 1 mm' });
    hooks.child(channelId, { event: 'stderr', line: 'last of a flood', skipped: 7 });
    hooks.child(channelId, { event: 'close', code: 1, signal: null });
    hooks.child(channelId, { event: 'stderr', line: 'after the end' });
    hooks.child(channelId, { event: 'close', code: 1, signal: null });
    expect(closes).toEqual([{ code: 1, signal: null }]);
    expect(errorLines).toEqual([
      ['Quorsix: the x scan increment must be at least 1 mm', 0],
      ['last of a flood', 7]
    ]);
    await child.kill();
    expect(channel.calls.filter((c) => c.cmd === 'plugin:shell|kill')).toEqual([
      { cmd: 'plugin:shell|kill', args: { pid: 4242 } }
    ]);
  });

  it("gives the shell a spawn's note, releases an end once it is handled, and adopts the gone page's children", async () => {
    const adopted = [
      { pid: 7, cwd: '/tmp/run', note: '{"simulationPath":"a"}', code: 0 },
      { pid: 8, cwd: '/tmp/run2', note: '{"simulationPath":"b"}', code: null }
    ];
    const channel = fakeChannel((cmd) =>
      cmd === 'plugin:shell|spawn' ? '4242' : cmd === 'plugin:shell|adopt' ? JSON.stringify(adopted) : 'null'
    );
    const { bridge, hooks } = createWebviewBridge(channel.handler, 'main');
    let handled = () => undefined as void;
    await bridge.process.spawn(
      'binaries/Quorsix',
      { cwd: '/tmp/run', note: 'the run' },
      { onClose: () => new Promise<void>((resolve) => (handled = resolve)), onError: () => {} }
    );
    const spawn = channel.calls.find((c) => c.cmd === 'plugin:shell|spawn')!;
    expect(spawn.args).toMatchObject({ cwd: '/tmp/run', note: 'the run' });
    const channelId = spawn.args.channel as string;
    const releases = () => channel.calls.filter((c) => c.cmd === 'plugin:shell|release');
    hooks.child(channelId, { event: 'close', code: 0, signal: null });
    hooks.child(channelId, { event: 'close', code: 0, signal: null });
    await new Promise((resolve) => setTimeout(resolve, 0));
    // Not while the page is still recording the run: a page that dies meanwhile leaves it kept.
    expect(releases()).toEqual([]);
    handled();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(releases()).toEqual([{ cmd: 'plugin:shell|release', args: { channel: channelId } }]);
    expect(await bridge.process.adopt()).toEqual(adopted);
    await bridge.process.release(7);
    expect(releases().at(-1)).toEqual({ cmd: 'plugin:shell|release', args: { pid: 7 } });
  });

  it.each([
    { how: 'still running', reply: { code: null }, closes: [] },
    { how: 'ended meanwhile', reply: { code: 0 }, closes: [{ code: 0, signal: null }] }
  ])('follows an adopted child $how on a channel of its own', async ({ reply, closes }) => {
    const channel = fakeChannel((cmd) => (cmd === 'plugin:shell|follow' ? JSON.stringify(reply) : 'null'));
    const { bridge, hooks } = createWebviewBridge(channel.handler, 'main');
    const heard: ChildExit[] = [];
    const lines: string[] = [];
    const child = await bridge.process.follow(8, {
      onClose: (exit) => void heard.push(exit),
      onError: () => {},
      onStderr: (line) => lines.push(line)
    });
    expect(child.pid).toBe(8);
    const follow = channel.calls.find((c) => c.cmd === 'plugin:shell|follow')!;
    expect(follow.args).toMatchObject({ pid: 8 });
    const channelId = follow.args.channel as string;
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(heard).toEqual(closes);
    if (reply.code !== null) {
      expect(channel.calls.at(-1)).toEqual({ cmd: 'plugin:shell|release', args: { pid: 8 } });
      return;
    }
    hooks.child(channelId, { event: 'stderr', line: 'Quorsix: out of memory' });
    hooks.child(channelId, { event: 'close', code: 1, signal: null });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(lines).toEqual(['Quorsix: out of memory']);
    expect(heard).toEqual([{ code: 1, signal: null }]);
    expect(channel.calls.at(-1)).toEqual({ cmd: 'plugin:shell|release', args: { channel: channelId } });
  });

  it.each([
    [(b: HostBridge) => b.opener.openPath('C:\\p\\run'), 'plugin:opener|open_path', { path: 'C:\\p\\run' }],
    [(b: HostBridge) => b.window.title(), 'plugin:window|title', {}],
    [(b: HostBridge) => b.window.setProgress(0.5), 'plugin:window|set_progress', { fraction: 0.5 }],
    [(b: HostBridge) => b.window.setTheme('light'), 'plugin:window|set_theme', { scheme: 'light' }],
    [
      (b: HostBridge) => b.window.onCloseRequested(() => undefined),
      'plugin:event|listen',
      { event: 'kelvara://close-requested' }
    ],
    [
      (b: HostBridge) => b.window.onMaximizedChanged(() => undefined),
      'plugin:event|listen',
      { event: 'kelvara://maximized' }
    ],
    [
      (b: HostBridge) =>
        b.dialog.ask('Save?', { title: 'Close', kind: 'warning', buttons: ['Save', 'Cancel'] }),
      'plugin:dialog|ask',
      { message: 'Save?', title: 'Close', kind: 'warning', buttons: ['Save', 'Cancel'] }
    ],
    [(b: HostBridge) => b.path.documentDir(), 'plugin:path|resolve_directory', { directory: 'document' }],
    [(b: HostBridge) => b.path.appDataDir(), 'plugin:path|resolve_directory', { directory: 'app_data' }],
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
    const channel = fakeChannel(() => 'null');
    const { bridge } = createWebviewBridge(channel.handler, 'main');
    await use(bridge);
    expect(channel.calls).toEqual([{ cmd, args }]);
  });

  it('resolves a held reply once with its value, and rejects a ticket taken already', async () => {
    const held = new Map([['00000000000000a1', '[[0,1,2.5],[1,1,null]]']]);
    const take = (ticket: string) => {
      const text = held.get(ticket);
      held.delete(ticket);
      return text;
    };
    const channel = fakeChannel((cmd) =>
      cmd === 'loaded_results_side' ? { take: '00000000000000a1' } : 'null'
    );
    const { bridge } = createWebviewBridge(channel.handler, 'main', take);
    await expect(bridge.invoke('loaded_results_side', { y: 1 })).resolves.toEqual([
      [0, 1, 2.5],
      [1, 1, null]
    ]);
    await expect(bridge.invoke('loaded_results_side', { y: 1 })).rejects.toBe(
      'The reply was lost between the shell and the page'
    );
    await expect(bridge.invoke('log', { message: 'm', level: 'info' })).resolves.toBeNull();
    expect(channel.canTake).toEqual([true, true, true]);
  });

  it('says it can take held replies only when the page extension gave it the means', async () => {
    const channel = fakeChannel(() => 'null');
    await createWebviewBridge(channel.handler, 'main').bridge.invoke('refresh', {});
    await createWebviewBridge(channel.handler, 'main', () => undefined).bridge.invoke('refresh', {});
    expect(channel.canTake).toEqual([undefined, true]);
  });

  it('rejects a reply that is no JSON with an error text', async () => {
    const channel = fakeChannel(() => '[[0,1,');
    const { bridge } = createWebviewBridge(channel.handler, 'main');
    await expect(bridge.invoke('loaded_results_top', {})).rejects.toMatch(/^Malformed reply from the shell/);
  });

  it('without the page extension reads every reply in full', async () => {
    const side = JSON.stringify(Array.from({ length: 5000 }, (_, i) => [i, 0, i / 4]));
    const channel = fakeChannel((cmd) => (cmd === 'loaded_results_side' ? side : 'null'));
    const { bridge } = createWebviewBridge(channel.handler, 'main');
    const value = await bridge.invoke('loaded_results_side', { y: 0 });
    expect(value).toHaveLength(5000);
    expect(value[4999]).toEqual([4999, 0, 1249.75]);
  });

  it('focuses an open window instead of creating a second one', async () => {
    const channel = fakeChannel((cmd) => (cmd === 'plugin:webview|list' ? '["main","console"]' : 'null'));
    const { bridge } = createWebviewBridge(channel.handler, 'main');
    await bridge.window.open('console', { url: '/console', title: 'Console', decorations: false });
    expect(channel.calls.map((c) => c.cmd)).toEqual(['plugin:webview|list', 'plugin:window|set_focus']);
  });
});
