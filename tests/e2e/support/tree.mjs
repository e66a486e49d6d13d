// Page-side helpers for scripts run in the page: the tree's list element of a path of group and
// leaf names from the root, and a leaf's number inputs (none when the path is not drawn).
export const TREE_SCRIPT = `
  function nodeEl(names) {
    let el = document.querySelector('[data-testid=parameter-tree] > li');
    for (const name of names) {
      const list = el && el.querySelector(':scope > ul');
      el = list ? [...list.children].find((li) => li.dataset.node === name) : undefined;
      if (!el) return null;
    }
    return el;
  }
  function inputs(names) { const el = nodeEl(names); return el ? [...el.querySelectorAll(':scope > div input')] : []; }
`;
