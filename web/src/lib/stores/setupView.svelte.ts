// Whether the main window shows the 3D view of the set-up behind its page: the preprocessor
// page sets it when it is shown, the results page clears it when it is shown.
export class SetupViewFlag {
  active = $state(false);
}

/** The main window's one flag. */
export const setupViewFlag = new SetupViewFlag();
