import { describe, expect, it } from 'vitest';
import { panelWarmup, type WarmupElement } from './panelWarmup';

class FakeElement implements WarmupElement<FakeElement> {
  className = '';
  style = { cssText: '' };
  attributes = new Map<string, string>();
  children: FakeElement[] = [];
  parent: FakeElement | null = null;
  setAttribute(name: string, value: string) {
    this.attributes.set(name, value);
  }
  append(child: FakeElement) {
    child.parent = this;
    this.children.push(child);
  }
  remove() {
    if (!this.parent) return;
    this.parent.children = this.parent.children.filter((c) => c !== this);
    this.parent = null;
  }
}

/** Frames the test runs by hand: `next` begins one frame. */
function manualFrames() {
  let pending = new Map<number, () => void>();
  let id = 0;
  return {
    requestFrame: (work: () => void) => (pending.set(++id, work), id),
    cancelFrame: (at: number) => void pending.delete(at),
    create: () => new FakeElement(),
    next() {
      const now = pending;
      pending = new Map();
      now.forEach((work) => work());
    }
  };
}

function panelIn(parent: FakeElement, width = 480, height = 600) {
  return {
    className: 'bg-base-100 h-full w-96 overflow-y-auto rounded-l-box border',
    getBoundingClientRect: () => ({ left: 8, top: 120, width, height }),
    parentElement: parent
  };
}

describe('panelWarmup', () => {
  it('two frames on, draws a stand-in of the panel behind it, taller inside than the panel, for two frames', () => {
    const frames = manualFrames();
    const parent = new FakeElement();
    panelWarmup(frames)(panelIn(parent));
    frames.next();
    expect(parent.children).toEqual([]);
    frames.next();
    const [standIn] = parent.children;
    expect(standIn.className).toBe(panelIn(parent).className);
    expect([standIn.attributes.get('aria-hidden'), standIn.attributes.has('inert')]).toEqual(['true', true]);
    for (const rule of [
      'left: 8px',
      'top: 120px',
      'width: 480px',
      'height: 600px',
      'z-index: -1',
      'pointer-events: none'
    ])
      expect(standIn.style.cssText).toContain(rule);
    expect(standIn.children[0].style.cssText).toBe('height: 6000px;');
    frames.next();
    expect(parent.children).toEqual([standIn]);
    frames.next();
    expect(parent.children).toEqual([]);
  });

  it('runs once a program, but not for a panel with no size, and stops when asked', () => {
    const frames = manualFrames();
    const parent = new FakeElement();
    const warm = panelWarmup(frames);
    const twoFrames = () => (frames.next(), frames.next());
    // A closed panel has no size: nothing is drawn, and the warm-up waits for an open one.
    warm(panelIn(parent, 0, 600));
    twoFrames();
    expect(parent.children).toEqual([]);
    // The page leaves while the warm-up waits: nothing is drawn.
    warm(panelIn(parent))();
    twoFrames();
    expect(parent.children).toEqual([]);
    // It leaves while the stand-in is shown: the stand-in goes at once.
    const stop = warm(panelIn(parent));
    twoFrames();
    expect(parent.children).toHaveLength(1);
    stop();
    expect(parent.children).toEqual([]);
    twoFrames();
    // Done once: a later page draws none.
    warm(panelIn(parent));
    twoFrames();
    twoFrames();
    expect(parent.children).toEqual([]);
  });
});
