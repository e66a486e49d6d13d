import { describe, expect, it } from 'vitest';
import { refusesSelectAll, type KeyTarget } from './selectAll';

const ctrlA = { key: 'a', ctrlKey: true, metaKey: false, altKey: false, shiftKey: false };

describe('Ctrl+A', () => {
  it.each<[string, KeyTarget | null, boolean]>([
    ['the page itself', { tagName: 'BODY' }, true],
    ['nothing in focus', null, true],
    ['a menu button', { tagName: 'BUTTON' }, true],
    ['a switch', { tagName: 'INPUT', type: 'checkbox' }, true],
    ['a slider', { tagName: 'INPUT', type: 'range' }, true],
    ['a text field', { tagName: 'INPUT', type: 'text' }, false],
    ['a field without a type', { tagName: 'input' }, false],
    ['a number field', { tagName: 'INPUT', type: 'number' }, false],
    ['a read-only log text', { tagName: 'TEXTAREA', readOnly: true }, false],
    ['an editable element', { tagName: 'DIV', isContentEditable: true }, false]
  ])('in %s: refused %s', (_, target, refused) => {
    expect(refusesSelectAll(ctrlA, target)).toBe(refused);
  });

  it.each([
    ['Ctrl+Shift+A', { ...ctrlA, key: 'A', shiftKey: true }, false],
    ['Cmd+A', { ...ctrlA, ctrlKey: false, metaKey: true }, true],
    ['Ctrl+A with Caps Lock', { ...ctrlA, key: 'A' }, true],
    ['A alone', { ...ctrlA, ctrlKey: false }, false],
    ['Ctrl+C', { ...ctrlA, key: 'c' }, false]
  ])('%s outside a field: refused %s', (_, key, refused) => {
    expect(refusesSelectAll(key, { tagName: 'BODY' })).toBe(refused);
  });
});
