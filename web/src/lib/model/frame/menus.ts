// The File and Help menus of the title bar: each open or closed on its own.

export interface MenuState {
  file: boolean;
  help: boolean;
}

/**
 * After a click anywhere in the window has been handled by its element: a menu stays open
 * only when the click landed inside it (its button or its list). So opening one menu closes
 * the other, and a click on a menu's button still toggles that menu.
 */
export function menusAfterClick(open: MenuState, insideFile: boolean, insideHelp: boolean): MenuState {
  return { file: open.file && insideFile, help: open.help && insideHelp };
}
