import { describe, expect, it } from 'vitest';
import { followMaximized, type MaximizedSource } from './maximized';

/** A window whose answers and events the test gives by hand, counting what the page asked. */
function fakeWindow() {
  const pending = {
    listen: [] as (() => void)[],
    answers: [] as { resolve: (m: boolean) => void; reject: (e: unknown) => void }[]
  };
  let handler: ((maximized: boolean) => void) | null = null;
  const state = { asked: 0, unlistened: 0 };
  const source: MaximizedSource = {
    isMaximized: () => {
      state.asked++;
      return new Promise((resolve, reject) => pending.answers.push({ resolve, reject }));
    },
    onMaximizedChanged: (h) =>
      new Promise((resolve) =>
        pending.listen.push(() => {
          handler = h;
          resolve(() => {
            state.unlistened++;
            handler = null;
          });
        })
      )
  };
  const settle = () => new Promise((r) => setTimeout(r, 0));
  return {
    source,
    state,
    async listening() {
      pending.listen.shift()!();
      await settle();
    },
    async answer(maximized: boolean | Error) {
      const next = pending.answers.shift()!;
      if (maximized instanceof Error) next.reject(maximized);
      else next.resolve(maximized);
      await settle();
    },
    /** The shell tells the page of a change, as it does when the window manager changes it. */
    change(maximized: boolean) {
      handler?.(maximized);
    }
  };
}

describe('following whether the window is maximised', () => {
  it('asks once, then follows the changes it is told without asking again', async () => {
    const win = fakeWindow();
    const shown: boolean[] = [];
    followMaximized(win.source, (m) => shown.push(m));
    expect(win.state.asked).toBe(0);
    await win.listening();
    await win.answer(true);
    win.change(false);
    win.change(true);
    win.change(false);
    expect(shown).toEqual([true, false, true, false]);
    expect(win.state.asked).toBe(1);
  });

  it('keeps a change told before the first answer came over that answer', async () => {
    const win = fakeWindow();
    const shown: boolean[] = [];
    followMaximized(win.source, (m) => shown.push(m));
    await win.listening();
    win.change(true);
    await win.answer(false);
    expect(shown).toEqual([true]);
  });

  it('leaves the button as it is when the window cannot answer, and follows the changes', async () => {
    const win = fakeWindow();
    const shown: boolean[] = [];
    followMaximized(win.source, (m) => shown.push(m));
    await win.listening();
    await win.answer(new Error('no such window'));
    win.change(true);
    expect(shown).toEqual([true]);
  });

  it.each([
    ['before listening has begun', 0],
    ['before the answer', 1],
    ['after the answer', 2]
  ])('stopped %s, shows nothing more and stops listening', async (_, steps) => {
    const win = fakeWindow();
    const shown: boolean[] = [];
    const stop = followMaximized(win.source, (m) => shown.push(m));
    if (steps >= 1) await win.listening();
    if (steps >= 2) await win.answer(true);
    stop();
    if (steps === 0) await win.listening();
    if (steps === 1) await win.answer(true);
    win.change(false);
    expect(shown).toEqual(steps === 2 ? [true] : []);
    expect(win.state.unlistened).toBe(1);
    expect(win.state.asked).toBe(steps === 0 ? 0 : 1);
  });
});
