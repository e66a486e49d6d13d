// The bridge over the desktop shell's web view: every call goes through one script message
// handler that answers each message once. The native side reaches the page through
// `window.__kelvara` (events and child-process notifications).

import type {
  AdoptedChild,
  ChildExit,
  ChildHandlers,
  FolderOptions,
  HostBridge,
  InstanceMark,
  OpenDialogOptions,
  SaveDialogOptions,
  SpawnOptions,
  Unlisten,
  WindowOptions
} from './types';

interface MessageHandler {
  postMessage(message: string): Promise<unknown>;
}

/** The fs service's arguments of a folder made or removed; `within` only when it is given. */
function folderArgs(path: string, options?: FolderOptions): Record<string, unknown> {
  const args: Record<string, unknown> = { path, recursive: options?.recursive ?? false };
  if (options?.within !== undefined) args.within = options.within;
  return args;
}

/** The page's side of the native channel, as the shell calls it. */
export interface NativeHooks {
  event(name: string, payload: unknown): void;
  /** A child's end ("close", with its code) or one line of its output ("stdout", "stderr"). */
  child(
    channel: string,
    message: { event: string; code?: number | null; signal?: number | null; line?: string; skipped?: number }
  ): void;
  invoke<T>(command: string, args?: Record<string, unknown>): Promise<T>;
  host: HostBridge;
}

/** The most bytes of JSON text a call may hold; the shell refuses a larger one. */
export const MAX_CALL_BYTES = 64 * 1024 * 1024;

/**
 * The shell's refusal of a call text too large, said before the text is carried across to the
 * shell (which takes longer than the refusal); null for a text it takes.
 */
export function callSizeRefusal(text: string): string | null {
  // Each UTF-16 unit is at least one byte and at most three: only a long text needs counting.
  if (text.length * 3 <= MAX_CALL_BYTES) return null;
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit < 0x80) bytes += 1;
    else if (unit < 0x800) bytes += 2;
    else if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        bytes += 4;
        i++;
      } else bytes += 3;
    } else bytes += 3;
  }
  if (bytes <= MAX_CALL_BYTES) return null;
  return `A call may hold at most ${MAX_CALL_BYTES} bytes; this one holds ${bytes}`;
}

/**
 * Takes a large reply that the program's page extension holds for this page, by its ticket;
 * once only: its JSON text, or for rows of numbers a Float64Array of them. Undefined for a
 * ticket it does not hold.
 */
export type TakeReply = (ticket: string) => unknown;

declare global {
  interface Window {
    __kelvara?: NativeHooks;
    __kelvaraLabel?: string;
    __kelvaraTakeReply?: TakeReply;
  }
}

type Read = { ok: true; value: unknown } | { ok: false; error: string };

function parsed(text: string): Read {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch (e) {
    return { ok: false, error: `Malformed reply from the shell: ${String(e)}` };
  }
}

/**
 * The value of a reply of rows of numbers: the list of numbers for rows of one, else the list
 * of rows ([[a, b, c], ...]). A number that is not finite stands for null, as JSON writes it.
 */
export function floatRows(numbers: Float64Array, width: number): unknown[] {
  // x - x is 0 for a finite number only. The checks are written out rather than called: each
  // loop runs once per reply, mostly before the engine has optimised it.
  if (width === 1) {
    const out = new Array(numbers.length);
    for (let i = 0; i < numbers.length; i++) {
      const a = numbers[i];
      out[i] = a - a === 0 ? a : null;
    }
    return out;
  }
  const count = numbers.length / width;
  const out = new Array(count);
  if (width === 3) {
    for (let i = 0, j = 0; i < count; i++, j += 3) {
      const a = numbers[j];
      const b = numbers[j + 1];
      const c = numbers[j + 2];
      out[i] = [a - a === 0 ? a : null, b - b === 0 ? b : null, c - c === 0 ? c : null];
    }
    return out;
  }
  for (let i = 0; i < count; i++) {
    const row = new Array(width);
    for (let k = 0; k < width; k++) {
      const a = numbers[i * width + k];
      row[k] = a - a === 0 ? a : null;
    }
    out[i] = row;
  }
  return out;
}

/**
 * Reads the shell's answer, in the forms that src/shell/core/reply/wire.h describes: a value's
 * JSON text, a rejection, or a ticket for a reply that the page extension holds.
 */
export function readReply(reply: unknown, take?: TakeReply): Read {
  if (typeof reply === 'string' && reply.length > 0) return parsed(reply);
  const fields =
    typeof reply === 'object' && reply !== null
      ? (reply as { error?: unknown; take?: unknown; rows?: unknown })
      : {};
  if (typeof fields.take === 'string') {
    const lost: Read = { ok: false, error: 'The reply was lost between the shell and the page' };
    const held = take?.(fields.take);
    if (fields.rows === undefined) return typeof held === 'string' && held.length > 0 ? parsed(held) : lost;
    const width = fields.rows;
    if (typeof width !== 'number' || !Number.isInteger(width) || width < 1)
      return { ok: false, error: 'Malformed reply from the shell' };
    if (!(held instanceof Float64Array) || held.length % width !== 0) return lost;
    return { ok: true, value: floatRows(held, width) };
  }
  if (typeof fields.error === 'string') return { ok: false, error: fields.error };
  return { ok: false, error: 'Malformed reply from the shell' };
}

/** Splits a path text at "/" and "\" alike. */
function lastComponent(path: string): string {
  const parts = path.split(/[\\/]/).filter((p) => p.length > 0);
  return parts.length ? parts[parts.length - 1] : '';
}

export function basename(path: string, ext?: string): string {
  const base = lastComponent(path);
  if (ext) {
    const suffix = ext.startsWith('.') ? ext : '.' + ext;
    if (base.endsWith(suffix) && base.length > suffix.length) return base.slice(0, -suffix.length);
  }
  return base;
}

export function extname(path: string): string | null {
  const base = lastComponent(path);
  const dot = base.lastIndexOf('.');
  if (dot <= 0 || dot === base.length - 1) return null;
  return base.slice(dot + 1);
}

/**
 * Builds the bridge on a message handler; `label` is the window's label, `take` the page
 * extension's function for large replies (absent when the extension is not loaded: the shell
 * then sends every reply in full).
 */
export function createWebviewBridge(
  handler: MessageHandler,
  label: string,
  take?: TakeReply
): { bridge: HostBridge; hooks: NativeHooks } {
  const listeners = new Map<string, Map<number, (payload: unknown) => void>>();
  const children = new Map<string, ChildHandlers>();
  let nextChannel = 1;

  // Untyped on purpose: the one place where command and plugin names become messages.
  function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    // "canTake": large replies may come held by the page extension.
    const message = take ? { cmd: command, args, canTake: true } : { cmd: command, args };
    const text = JSON.stringify(message);
    const refusal = callSizeRefusal(text);
    if (refusal !== null) return Promise.reject(refusal);
    return handler.postMessage(text).then((reply) => {
      const read = readReply(reply, take);
      if (!read.ok) throw read.error;
      return read.value as T;
    });
  }
  const plugin = <T>(service: string, op: string, args: Record<string, unknown> = {}) =>
    invoke<T>(`plugin:${service}|${op}`, args);

  async function listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
    const id = await plugin<number>('event', 'listen', { event });
    let forEvent = listeners.get(event);
    if (!forEvent) listeners.set(event, (forEvent = new Map()));
    forEvent.set(id, handler as (payload: unknown) => void);
    return () => {
      forEvent!.delete(id);
      void plugin('event', 'unlisten', { id }).catch(() => {});
    };
  }

  const win = (op: string, args: Record<string, unknown> = {}) => plugin<unknown>('window', op, args);

  // The shell keeps a child's end until the page has handled it whole (its run recorded and
  // saved): a page that dies before then leaves it to the page loaded next.
  async function settleThenRelease(
    handlers: ChildHandlers,
    exit: ChildExit,
    child: { channel: string } | { pid: number }
  ): Promise<void> {
    try {
      await handlers.onClose(exit);
    } finally {
      await plugin('shell', 'release', child).catch(() => undefined);
    }
  }

  const bridge: HostBridge = {
    invoke: (command, args) => invoke(command, args),
    fs: {
      mkdir: (path, options) => plugin('fs', 'mkdir', folderArgs(path, options)),
      readTextFile: (path, options) =>
        plugin('fs', 'read_text_file', options?.tail === undefined ? { path } : { path, tail: options.tail }),
      writeTextFile: (path, contents) => plugin('fs', 'write_text_file', { path, contents }),
      remove: (path, options) => plugin('fs', 'remove', folderArgs(path, options)),
      exists: (path) => plugin('fs', 'exists', { path })
    },
    process: {
      async spawn(program: string, options: SpawnOptions, handlers: ChildHandlers) {
        const channel = `${label}-${nextChannel++}`;
        children.set(channel, handlers);
        let pid: number;
        try {
          pid = await plugin<number>('shell', 'spawn', {
            program,
            cwd: options.cwd,
            channel,
            ...(options.note === undefined ? {} : { note: options.note })
          });
        } catch (error) {
          children.delete(channel);
          throw error;
        }
        return { pid, kill: () => plugin<void>('shell', 'kill', { pid }) };
      },
      adopt: () => plugin<AdoptedChild[]>('shell', 'adopt'),
      async follow(pid: number, handlers: ChildHandlers) {
        const channel = `${label}-${nextChannel++}`;
        children.set(channel, handlers);
        let ended: { code: number | null };
        try {
          ended = await plugin<{ code: number | null }>('shell', 'follow', { pid, channel });
        } catch (error) {
          children.delete(channel);
          throw error;
        }
        if (ended.code !== null) {
          // It ended before it could be followed: its end is told here, as the shell would.
          children.delete(channel);
          void settleThenRelease(handlers, { code: ended.code, signal: null }, { pid });
        }
        return { pid, kill: () => plugin<void>('shell', 'kill', { pid }) };
      },
      release: (pid: number) => plugin<void>('shell', 'release', { pid }),
      openUrl: (url) => plugin('shell', 'open', { url })
    },
    dialog: {
      open: (options: OpenDialogOptions) => plugin('dialog', 'open', { ...options }),
      save: (options: SaveDialogOptions) => plugin('dialog', 'save', { ...options }),
      message: (text, options) => plugin('dialog', 'message', { message: text, ...options }),
      ask: (text, options) => plugin('dialog', 'ask', { message: text, ...options }),
      withdraw: (tag) => plugin('dialog', 'withdraw', { tag })
    },
    opener: {
      openPath: (path) => plugin('opener', 'open_path', { path })
    },
    path: {
      documentDir: () => plugin('path', 'resolve_directory', { directory: 'document' }),
      resourceDir: () => plugin('path', 'resolve_directory', { directory: 'resource' }),
      appDataDir: () => plugin('path', 'resolve_directory', { directory: 'app_data' }),
      basename: async (path, ext) => basename(path, ext),
      extname: async (path) => {
        const ext = extname(path);
        if (ext === null) throw 'path has no extension';
        return ext;
      }
    },
    window: {
      label: () => label,
      title: () => win('title') as Promise<string>,
      minimize: () => win('minimize') as Promise<void>,
      maximize: () => win('maximize') as Promise<void>,
      unmaximize: () => win('unmaximize') as Promise<void>,
      isMaximized: () => win('is_maximized') as Promise<boolean>,
      close: () => win('close') as Promise<void>,
      startDragging: () => win('start_dragging') as Promise<void>,
      setProgress: (fraction) => win('set_progress', { fraction }) as Promise<void>,
      onMaximizedChanged: (handler) =>
        listen<boolean>('kelvara://maximized', (maximized) => handler(maximized === true)),
      setTheme: (scheme) => win('set_theme', { scheme }) as Promise<void>,
      onCloseRequested: (handler) => listen('kelvara://close-requested', () => handler()),
      async open(windowLabel: string, options: WindowOptions) {
        const labels = await plugin<string[]>('webview', 'list');
        if (labels.includes(windowLabel)) {
          await win('set_focus', { label: windowLabel });
          return;
        }
        await plugin('webview', 'create_webview_window', { label: windowLabel, ...options });
      }
    },
    events: { listen },
    app: {
      getVersion: () => plugin<string>('app', 'version'),
      instance: () => plugin<InstanceMark>('app', 'instance'),
      instanceRunning: (mark) => plugin<boolean>('app', 'instance_running', { ...mark })
    }
  };

  const hooks: NativeHooks = {
    event(name, payload) {
      const forEvent = listeners.get(name);
      if (!forEvent) return;
      for (const handler of [...forEvent.values()]) handler(payload);
    },
    child(channel, message) {
      const handlers = children.get(channel);
      if (!handlers) return;
      if (message.event === 'stderr') {
        if (typeof message.line === 'string')
          handlers.onStderr?.(message.line, typeof message.skipped === 'number' ? message.skipped : 0);
        return;
      }
      if (message.event !== 'close') return;
      children.delete(channel);
      const exit: ChildExit = { code: message.code ?? null, signal: message.signal ?? null };
      void settleThenRelease(handlers, exit, { channel });
    },
    invoke,
    host: bridge
  };
  return { bridge, hooks };
}

/** Pixels the pointer travels with the button down before a press on the drag region moves the window. */
const DRAG_THRESHOLD = 8;

/**
 * Installs the web view's bridge when the page runs inside the program: the native hooks, the
 * native message dialog in place of alert, and the drag region of frameless windows.
 * Returns null outside the program (a plain browser, the test runner).
 */
export function installWebviewBridge(): HostBridge | null {
  if (typeof window === 'undefined') return null;
  const handler = (window as unknown as { webkit?: { messageHandlers?: Record<string, MessageHandler> } })
    .webkit?.messageHandlers?.kelvara;
  if (!handler) return null;
  if (window.__kelvara) return window.__kelvara.host;
  const take = window.__kelvaraTakeReply;
  const { bridge, hooks } = createWebviewBridge(
    handler,
    window.__kelvaraLabel ?? 'main',
    typeof take === 'function' ? take : undefined
  );
  window.__kelvara = hooks;
  window.alert = (message?: unknown) => {
    void bridge.dialog.message(String(message ?? '')).catch(() => {});
  };
  // A press on the drag region and a move past the desktop's drag threshold moves the window; a
  // double click maximises or restores it, as a desktop's own title bars do. The move is asked
  // for only once the pointer travels: a move begun at the press would let the window manager
  // take the pointer, and with it the second press of a double click.
  let press: { x: number; y: number } | null = null;
  document.addEventListener('mousedown', (event) => {
    press = null;
    const target = event.target as Element | null;
    if (event.button !== 0 || target?.closest?.('[data-drag-region]') !== target) return;
    // The page counts on past two when a double click follows the last one soon (and at the same
    // point of the window, as after a maximise): every second press of a run is a double click.
    if (event.detail >= 2 && event.detail % 2 === 0) {
      const win = bridge.window;
      void win
        .isMaximized()
        .then((maximized) => (maximized ? win.unmaximize() : win.maximize()))
        .catch(() => {});
    } else press = { x: event.screenX, y: event.screenY };
  });
  document.addEventListener('mousemove', (event) => {
    if (!press) return;
    if ((event.buttons & 1) === 0) press = null;
    else if (
      Math.max(Math.abs(event.screenX - press.x), Math.abs(event.screenY - press.y)) >= DRAG_THRESHOLD
    ) {
      press = null;
      void bridge.window.startDragging().catch(() => {});
    }
  });
  document.addEventListener('mouseup', () => (press = null));
  return bridge;
}
