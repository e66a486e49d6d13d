// The parametric mode as the tree editor reads it: one derived value for every row of the
// tree, instead of one per row.
import { projectStore } from '$lib/stores/project';

class EditorMode {
  #parametric = $derived(projectStore.active.data.preprocessor.parametric.enabled === true);

  /** Whether number leaves that can be swept show their start, end and increment. */
  get parametric(): boolean {
    return this.#parametric;
  }
}

export const editorMode = new EditorMode();
