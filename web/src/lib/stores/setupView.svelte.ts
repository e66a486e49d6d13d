// Whether the main window shows the 3D view of the set-up behind its page: the preprocessor
// page sets it when it is shown, the results page clears it when it is shown.
export class SetupViewFlag {
  active = $state(false);
  /**
   * Whether the 3D view has drawn its first frame. That frame compiles the scene's shaders,
   * seconds of the web view under software GL, and puts the canvas's layer under the page:
   * what the page prepares for the web view ahead of time waits for it.
   */
  drawn = $state(false);
}

/** The main window's one flag. */
export const setupViewFlag = new SetupViewFlag();
