import { describe, expect, it } from 'vitest';
import { tooltipBox, tooltipPlacement, type Box } from './tooltipPlacement';

const view = { width: 1200, height: 800 };
const tip = { width: 100, height: 28 };
const at = (left: number, top: number, width = 16, height = 16): Box => ({ left, top, width, height });

describe('tooltipPlacement', () => {
  it.each([
    ['in the open, below and centred', at(600, 300), ['bottom'], { side: 'bottom', align: 'center' }],
    [
      'at the left edge, below and lined up with its start',
      at(8, 8),
      ['bottom'],
      { side: 'bottom', align: 'start' }
    ],
    [
      'at the right edge, below and lined up with its end',
      at(1180, 8),
      ['bottom'],
      { side: 'bottom', align: 'end' }
    ],
    ['at the bottom edge, above', at(600, 780), ['bottom', 'top'], { side: 'top', align: 'center' }],
    ['near the right edge, to its left', at(1150, 400), ['right', 'left'], { side: 'left', align: 'center' }],
    [
      'in a top corner, to its right, lined up with its top',
      at(8, 0, 16, 8),
      ['right'],
      { side: 'right', align: 'start' }
    ]
  ] as const)('%s', (_, anchor, prefer, expected) => {
    const placed = tooltipPlacement(anchor, tip, view, prefer);
    expect(placed).toEqual(expected);
    const box = tooltipBox(anchor, tip, placed);
    expect(box.left).toBeGreaterThanOrEqual(0);
    expect(box.top).toBeGreaterThanOrEqual(0);
    expect(box.left + box.width).toBeLessThanOrEqual(view.width);
    expect(box.top + box.height).toBeLessThanOrEqual(view.height);
  });

  it('keeps the first preference, centred, where no side has room', () => {
    expect(
      tooltipPlacement(at(0, 0, 40, 40), { width: 2000, height: 2000 }, view, ['top', 'bottom'])
    ).toEqual({
      side: 'top',
      align: 'center'
    });
  });

  it('puts the tooltip 8 px off its element on every side', () => {
    const anchor = at(500, 400, 20, 10);
    expect(tooltipBox(anchor, tip, { side: 'bottom', align: 'center' })).toEqual({
      left: 460,
      top: 418,
      ...tip
    });
    expect(tooltipBox(anchor, tip, { side: 'top', align: 'end' })).toEqual({ left: 420, top: 364, ...tip });
    expect(tooltipBox(anchor, tip, { side: 'right', align: 'center' })).toEqual({
      left: 528,
      top: 391,
      ...tip
    });
    expect(tooltipBox(anchor, tip, { side: 'left', align: 'start' })).toEqual({
      left: 392,
      top: 400,
      ...tip
    });
  });
});
