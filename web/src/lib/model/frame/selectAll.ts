// Ctrl+A selects the text of the field that has the focus. Outside an editable field the web
// view would select the text of the whole page (menus, labels, plot axes), which nothing here
// asks for and which a click then has to clear again.

export interface SelectAllKey {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/** What is known of the element the key went to. */
export interface KeyTarget {
  tagName: string;
  isContentEditable?: boolean;
  type?: string;
  readOnly?: boolean;
}

// Input kinds that hold no text to select.
const TEXTLESS_INPUTS = new Set([
  'button',
  'checkbox',
  'color',
  'file',
  'image',
  'radio',
  'range',
  'reset',
  'submit'
]);

/** Whether the element takes Ctrl+A for its own text. */
export function selectsOwnText(target: KeyTarget | null): boolean {
  if (target === null) return false;
  if (target.isContentEditable) return true;
  const tag = target.tagName.toUpperCase();
  if (tag === 'TEXTAREA') return true;
  if (tag !== 'INPUT') return false;
  return !TEXTLESS_INPUTS.has((target.type ?? 'text').toLowerCase());
}

/** Whether the key is Ctrl+A (Cmd+A) that would select the whole page: the page refuses it. */
export function refusesSelectAll(key: SelectAllKey, target: KeyTarget | null): boolean {
  const selectAll =
    (key.ctrlKey || key.metaKey) && !key.altKey && !key.shiftKey && key.key.toLowerCase() === 'a';
  return selectAll && !selectsOwnText(target);
}
