import { describe, expect, it } from 'vitest';
import { CursorLines, type Chart } from './chart.svelte';

/** A line as the chart's drawing library keeps one: shape, style and whether it is hidden. */
class FakeLine {
  invisible: boolean;
  shape = { x1: 0, y1: 0, x2: 0, y2: 0 };
  style: Record<string, unknown>;
  name: string;
  constructor(options: { invisible: boolean; style: Record<string, unknown>; name: string }) {
    this.invisible = options.invisible;
    this.style = options.style;
    this.name = options.name;
  }
  setStyle(style: Record<string, unknown>) {
    Object.assign(this.style, style);
  }
  attr(key: string | Record<string, unknown>, value?: unknown) {
    if (typeof key === 'string') Object.assign(this, { [key]: value });
    else Object.assign(this, key);
  }
}

/**
 * A chart that, like the library's, has no axes until it takes its first options: converting a
 * category to a pixel throws until then. `render` takes the options and tells its listeners.
 */
function fakeChart() {
  const added: FakeLine[] = [];
  const rendered: (() => void)[] = [];
  let axes = false;
  const chart = {
    getZr: () => ({ add: (line: FakeLine) => added.push(line) }),
    on: (event: string, listener: () => void) => event === 'rendered' && rendered.push(listener),
    isDisposed: () => false,
    getWidth: () => 200,
    getHeight: () => 100,
    convertToPixel: (_finder: unknown, index: number) => {
      if (!axes) throw new TypeError("Cannot read properties of undefined (reading 'queryComponents')");
      return 40 + index * 10;
    }
  };
  const render = () => {
    axes = true;
    for (const listener of rendered) listener();
  };
  return { chart: chart as unknown as Chart, added, render };
}

const graphic = { Line: FakeLine } as unknown as ConstructorParameters<typeof CursorLines>[1];
const grid = { top: 0, left: 30, right: 5, bottom: 25 };
const shown = (lines: FakeLine[]) => lines.filter((l) => !l.invisible).map((l) => [l.name, l.shape]);

describe('the cursor lines of a chart just made', () => {
  it.each([
    ['a heat map', true],
    ['an A-scan', false]
  ])('on %s, stand at the cursor once the chart has its axes, without throwing before', (_what, outlined) => {
    const { chart, added, render } = fakeChart();
    const lines = new CursorLines(chart, graphic, outlined);
    // Shown at once, as a plot does when it hands the chart its first options for the next frame.
    expect(() => lines.show(grid, { x: 3, y: 2 })).not.toThrow();
    expect(shown(added)).toEqual([]);
    render();
    const vertical = { x1: 70.5, y1: 0, x2: 70.5, y2: 75 };
    const horizontal = { x1: 30, y1: 60.5, x2: 195, y2: 60.5 };
    const outlines = outlined
      ? [
          ['cursor outline', vertical],
          ['cursor outline', horizontal]
        ]
      : [];
    expect(shown(added)).toEqual([...outlines, ['', vertical], ['', horizontal]]);
    // Light dashes over a heat map, on their dark outline; the A-scan's take the usual colour.
    const stroke = added.filter((l) => l.name === '').map((l) => l.style.stroke);
    expect(stroke).toEqual(outlined ? ['rgb(255, 255, 255)', 'rgb(255, 255, 255)'] : ['#000', '#000']);
  });
});
