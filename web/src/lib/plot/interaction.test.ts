import { describe, expect, it } from 'vitest';
import { arrowsMoveCursor, cursorSegments, findZero, signalArrow, topArrow, type KeyTarget } from './cursor';
import {
  addPlot,
  addPreset,
  canGoNext,
  closeSheet,
  gridShape,
  pageLabel,
  pageOf,
  pageTabs,
  PRESETS,
  tabsPerPage,
  type Sheets
} from './sheets';

describe('C-scan arrow keys', () => {
  const up = { x: { start: -10, end: 10, increment: 2 }, y: { start: 0, end: 4, increment: 1 } };
  const down = { x: { start: -10, end: -20, increment: -2 }, y: { start: 0, end: 4, increment: 1 } };
  it.each([
    [up, '10', 'ArrowRight', '10'],
    [up, '10', 'ArrowLeft', '8'],
    [up, '-10', 'ArrowLeft', '-10'],
    [down, '-10', 'ArrowLeft', '-10'],
    [down, '-10', 'ArrowRight', '-12'],
    [down, '-20', 'ArrowRight', '-20']
  ])('x %s: %s gives %s', (coordinates, x, key, expected) => {
    expect(topArrow(key, { x, y: '0' }, coordinates)).toEqual({ x: expected, y: '0' });
  });

  it('moves y up toward the end and down toward the start; other keys and no ranges do nothing', () => {
    expect(topArrow('ArrowUp', { x: '0', y: '4' }, up)).toEqual({ x: '0', y: '4' });
    expect(topArrow('ArrowDown', { x: '0', y: '4' }, up)).toEqual({ x: '0', y: '3' });
    expect(topArrow('Enter', { x: '0', y: '4' }, up)).toBeNull();
    expect(topArrow('ArrowUp', { x: '0', y: '4' }, undefined)).toBeNull();
  });
});

describe('A-scan arrow keys', () => {
  it.each([
    ['998', 'ArrowRight', 1000, 1, 1000, '999'],
    ['999', 'ArrowRight', 1000, 1, 1000, '999'],
    ['49', 'ArrowRight', 1000, 20, 50, '49'],
    ['0', 'ArrowLeft', 1000, 1, 1000, '0'],
    ['7', 'ArrowLeft', 1000, 1, 1000, '6'],
    // Loaded by 30, downsampling switched off since: the loaded A-scan still has 46 samples.
    ['45', 'ArrowRight', 1380, 1, 46, '45'],
    ['47', 'ArrowRight', 1380, 1, 46, '45'],
    ['47', 'ArrowLeft', 1380, 1, 46, '45'],
    // Loaded whole, downsampling switched on since: the whole A-scan stays reachable.
    ['100', 'ArrowRight', 1000, 20, 1000, '101'],
    // No A-scan at the cursor: the metadata bounds it.
    ['49', 'ArrowRight', 1000, 20, 0, '49'],
    ['5', 'Enter', 1000, 1, 1000, null]
  ])('z %s, %s, %d samples by %d, %d loaded: %s', (z, key, samples, factor, length, expected) => {
    expect(signalArrow(key, z, samples, factor, length)).toBe(expected);
  });
});

describe('arrow keys and the focused control', () => {
  const element = (tagName: string, more: Partial<KeyTarget> = {}): KeyTarget => ({
    tagName,
    getAttribute: () => null,
    ...more
  });
  it.each([
    ['nothing focused', null, true],
    ['the page', element('BODY'), true],
    ['a plot', element('DIV'), true],
    ['a button', element('BUTTON'), true],
    ['a checkbox', element('INPUT', { type: 'checkbox' }), true],
    ['a text field (layout name)', element('INPUT', { type: 'text' }), false],
    ['a field of no type', element('INPUT', { type: '' }), false],
    ['a number field', element('INPUT', { type: 'number' }), false],
    ['a slider (downsampling)', element('INPUT', { type: 'range' }), false],
    ['a radio button', element('INPUT', { type: 'radio' }), false],
    ['a select', element('SELECT'), false],
    ['a text area', element('TEXTAREA'), false],
    ['editable text', element('DIV', { isContentEditable: true }), false],
    ['a custom slider', element('DIV', { getAttribute: (n) => (n === 'role' ? 'slider' : null) }), false]
  ])('with focus on %s they move the cursor: %s', (_what, target, moves) => {
    expect(arrowsMoveCursor(target)).toBe(moves);
  });
});

describe('find zero', () => {
  it('goes to the first of equal largest values, and to 0, 0 without a scan', () => {
    const top = [
      [-2, 0, -10],
      [0, 0, -1],
      [2, 0, -1],
      [4, 0, -3]
    ];
    expect(findZero(top)).toEqual({ x: '0', y: '0' });
    expect(findZero([[5, -3, -40]])).toEqual({ x: '5', y: '-3' });
    expect(findZero([])).toEqual({ x: '0', y: '0' });
  });
});

describe('cursor lines over the plot area', () => {
  const size = { width: 200, height: 100 };
  const grid = { top: 0, left: 40, right: 5, bottom: 25 };

  it('spans the plot area at the pixels of the cursor, on half pixels', () => {
    expect(cursorSegments(size, grid, 100.2, 30)).toEqual({
      vertical: { x1: 100.5, y1: 0, x2: 100.5, y2: 75 },
      horizontal: { x1: 40, y1: 30.5, x2: 195, y2: 30.5 }
    });
  });

  it.each([
    ['left of the area (zoomed away)', 39, 10, { vertical: false, horizontal: true }],
    ['right of the area', 196, 10, { vertical: false, horizontal: true }],
    ['below the area', 100, 76, { vertical: true, horizontal: false }],
    ['on the edges', 40, 75, { vertical: true, horizontal: true }],
    ['no category', null, null, { vertical: false, horizontal: false }],
    ['no pixel', NaN, NaN, { vertical: false, horizontal: false }]
  ] as const)('draws a line only inside the area: %s', (_, x, y, shown) => {
    const lines = cursorSegments(size, grid, x, y);
    expect({ vertical: lines.vertical !== null, horizontal: lines.horizontal !== null }).toEqual(shown);
  });

  it('draws nothing in a chart too small for a plot area', () => {
    expect(cursorSegments({ width: 30, height: 20 }, grid, 35, 10)).toEqual({
      vertical: null,
      horizontal: null
    });
  });
});

describe('layouts', () => {
  const named = (...names: string[]): Sheets['sheets'] => names.map((name) => ({ name, plots: [] }));
  it.each([
    [['A', 'B', 'C'], 0, 0, ['B', 'C'], 0],
    [['A', 'B'], 0, 0, ['B'], 0],
    [['A'], 0, 0, [], null],
    [['A', 'B', 'C'], 2, 0, ['B', 'C'], 1],
    [['A', 'B', 'C'], 2, 2, ['A', 'B'], 1],
    [['A', 'B', 'C'], 0, 1, ['A', 'C'], 0]
  ])('%j with %d current, closing %d leaves %j with %s current', (names, current, k, left, expected) => {
    const state: Sheets = { sheets: named(...names), currentSheetIndex: current };
    closeSheet(state, k, 0, 5);
    expect(state.sheets.map((s) => s.name)).toEqual(left);
    expect(state.currentSheetIndex).toBe(expected);
  });

  it('turns the page back when its last tab is closed', () => {
    const state: Sheets = { sheets: named('A', 'B', 'C'), currentSheetIndex: 2 };
    expect(closeSheet(state, 2, 1, 2)).toBe(0);
    expect(closeSheet(state, 0, 0, 2)).toBe(0);
  });

  it('refuses a tenth plot and plots without a current layout', () => {
    const state: Sheets = { sheets: [], currentSheetIndex: null };
    expect(addPlot(state, 'TopPlot')).toBe(false);
    addPreset(state, PRESETS[2]);
    expect(state.sheets[0]).toEqual({
      name: 'CABD',
      plots: ['TopPlot', 'SignalPlot', 'SidePlot', 'EndPlot']
    });
    for (let i = 0; i < 5; i++) expect(addPlot(state, 'SignalPlot')).toBe(true);
    expect(addPlot(state, 'SignalPlot')).toBe(false);
    expect(state.sheets[0].plots).toHaveLength(9);
  });

  it('pages the tabs by the window width', () => {
    expect([tabsPerPage(1000), tabsPerPage(479), tabsPerPage(100), tabsPerPage(1600)]).toEqual([5, 1, 1, 9]);
    expect(pageLabel(0, 0, 6)).toBe('1/0');
    expect(canGoNext(0, 0, 6)).toBe(false);
    expect([pageLabel(0, 6, 5), canGoNext(0, 6, 5), canGoNext(1, 6, 5)]).toEqual(['1/2', true, false]);
    expect(pageTabs(1, 7, 5)).toEqual([5, 6]);
    // past the last page after a widening: the test is for equality
    expect(canGoNext(4, 3, 2)).toBe(true);
  });

  it('shows the page of a layout added while the last page is full', () => {
    const state: Sheets = { currentSheetIndex: null, sheets: [] };
    for (let i = 0; i < 5; i++) addPreset(state, PRESETS[0]);
    expect(pageOf(state.currentSheetIndex!, 5)).toBe(0);
    addPreset(state, PRESETS[1]);
    const page = pageOf(state.currentSheetIndex!, 5);
    expect([page, pageLabel(page, state.sheets.length, 5)]).toEqual([1, '2/2']);
    expect(pageTabs(page, state.sheets.length, 5)).toEqual([5]);
  });

  it.each([
    [0, 0, 0],
    [1, 1, 1],
    [2, 2, 1],
    [3, 2, 2],
    [4, 2, 2],
    [5, 3, 3],
    [9, 3, 3]
  ])('%d plots fill a %d by %d grid', (plots, columns, rows) => {
    expect(gridShape(plots)).toEqual({ columns, rows });
  });
});
