import { describe, expect, it, vi } from 'vitest';
import { addPlot, addPreset, closeSheet, PRESETS, type Sheets } from '$lib/plot/sheets';
import { encodeSheets, keepSheets, sheetsToRestore, SHEETS_KEY } from './keptSheets';
import { PlotSheets } from './plotState.svelte';
import { MemoryStorage } from '$lib/stores/fixtures/memoryStorage';

const preset = (name: string) => PRESETS.find((p) => p.name === name)!;

/** The layouts a user builds: two presets, a plot added to the first, a rename, one closed. */
function built(): Sheets {
  const state: Sheets = { currentSheetIndex: null, sheets: [] };
  addPreset(state, preset('CB'));
  addPreset(state, preset('Plot Layout'));
  addPreset(state, preset('CABD'));
  state.currentSheetIndex = 0;
  addPlot(state, 'SignalPlot');
  addPlot(state, 'SignalPlot');
  state.sheets[2].name = 'Weld «root» 2';
  closeSheet(state, 1, 0, 6);
  return state;
}

/** A stored value as the page writes it, with `change` applied to its parsed form. */
function storedWith(change: (value: Record<string, unknown>) => void): string {
  const value = JSON.parse(encodeSheets(built())) as Record<string, unknown>;
  change(value);
  return JSON.stringify(value);
}

describe('the plot layouts kept for a reload of the page', () => {
  it('come back with their names, their plots in order and the current one', () => {
    const storage = new MemoryStorage();
    expect(sheetsToRestore(storage)).toBeNull();
    const state = built();
    keepSheets(storage, state);
    const kept = sheetsToRestore(storage);
    expect(kept).toEqual({
      currentSheetIndex: 0,
      sheets: [
        { name: 'CB', plots: ['TopPlot', 'SidePlot', 'SignalPlot', 'SignalPlot'] },
        { name: 'Weld «root» 2', plots: ['TopPlot', 'SignalPlot', 'SidePlot', 'EndPlot'] }
      ]
    });

    // The store of the page loaded again starts with them and goes on from there.
    const sheets = new PlotSheets(kept);
    expect(sheets.currentSheetIndex).toBe(0);
    expect(sheets.sheets).toEqual(kept!.sheets);
    closeSheet(sheets, 0, 0, 6);
    keepSheets(storage, sheets);
    expect(sheetsToRestore(storage)).toEqual({ currentSheetIndex: 0, sheets: [kept!.sheets[1]] });

    // Closing the last one is kept too: the page comes back without layouts.
    closeSheet(sheets, 0, 0, 6);
    keepSheets(storage, sheets);
    expect(sheetsToRestore(storage)).toEqual({ currentSheetIndex: null, sheets: [] });
    expect(new PlotSheets(sheetsToRestore(storage)).sheets).toEqual([]);
  });

  it('are a copy: changes after the note are not in it until the next one', () => {
    const storage = new MemoryStorage();
    const state = built();
    keepSheets(storage, state);
    state.sheets[0].plots.push('EndPlot');
    state.sheets[0].name = 'renamed';
    expect(sheetsToRestore(storage)?.sheets[0]).toEqual({
      name: 'CB',
      plots: ['TopPlot', 'SidePlot', 'SignalPlot', 'SignalPlot']
    });
  });

  it('hold a full layout of nine plots', () => {
    const state: Sheets = { currentSheetIndex: null, sheets: [] };
    addPreset(state, preset('Plot Layout'));
    for (let i = 0; i < 10; i++) addPlot(state, 'EndPlot');
    const storage = new MemoryStorage();
    keepSheets(storage, state);
    expect(sheetsToRestore(storage)?.sheets[0].plots).toHaveLength(9);
  });

  it.each([
    ['text that is no JSON', '{"format":'],
    ['an empty text', ''],
    ['a JSON number', '42'],
    ['a JSON null', 'null'],
    ['a list', '[]'],
    ['a value of another program', JSON.stringify({ currentSheetIndex: null, sheets: [] })],
    ['a value of another format', storedWith((v) => (v.format = 'kelvara plot layouts 2'))],
    ['layouts that are no list', storedWith((v) => (v.sheets = { 0: { name: 'CB', plots: [] } }))],
    ['a layout without a name', storedWith((v) => delete (v.sheets as Record<string, unknown>[])[0].name)],
    ['a name that is no text', storedWith((v) => ((v.sheets as Record<string, unknown>[])[0].name = 7))],
    [
      'plots that are no list',
      storedWith((v) => ((v.sheets as Record<string, unknown>[])[1].plots = 'TopPlot'))
    ],
    ['a layout that is no object', storedWith((v) => (v.sheets as unknown[]).push('CB'))],
    [
      'too many plots',
      storedWith((v) => ((v.sheets as Record<string, unknown>[])[0].plots = Array(10).fill('TopPlot')))
    ],
    [
      'an unknown plot kind',
      storedWith((v) => ((v.sheets as { plots: string[] }[])[1].plots[2] = 'PolarPlot'))
    ],
    ['a plot that is no text', storedWith((v) => ((v.sheets as { plots: unknown[] }[])[1].plots[0] = 3))],
    ['a current layout past the last', storedWith((v) => (v.currentSheetIndex = 2))],
    ['a negative current layout', storedWith((v) => (v.currentSheetIndex = -1))],
    ['a current layout between two', storedWith((v) => (v.currentSheetIndex = 0.5))],
    ['a current layout as a text', storedWith((v) => (v.currentSheetIndex = '0'))],
    ['no current layout given', storedWith((v) => delete v.currentSheetIndex)],
    ['a current layout without layouts', storedWith((v) => (v.sheets = []))]
  ])('are not taken from %s: the page starts without layouts', (_what, text) => {
    const storage = new MemoryStorage();
    storage.setItem(SHEETS_KEY, text);
    expect(() => sheetsToRestore(storage)).not.toThrow();
    expect(sheetsToRestore(storage)).toBeNull();
    const sheets = new PlotSheets(sheetsToRestore(storage));
    expect([sheets.currentSheetIndex, sheets.sheets]).toEqual([null, []]);
  });

  it('go on without a session that cannot be read or written', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      }
    };
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => keepSheets(broken, built())).not.toThrow();
    expect(error).toHaveBeenCalled();
    error.mockRestore();
    expect(sheetsToRestore(broken)).toBeNull();
    expect(sheetsToRestore(undefined)).toBeNull();
    expect(() => keepSheets(undefined, built())).not.toThrow();
  });
});
