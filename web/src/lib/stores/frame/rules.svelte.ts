// The validation rules and then the disabler rules are installed on the open project's tree
// each time that tree is replaced (a new, opened or imported project, a run's cache loaded).
import { untrack } from 'svelte';
import type { ProjectStore } from '$lib/stores/project';
import { DisablerRules, ValidationRules } from '$lib/model/rules';
import type { ParameterTree } from '$lib/model/tree';

function installRules(tree: ParameterTree | null): void {
  if (!tree) return;
  ValidationRules.initialize(tree);
  DisablerRules.initialize(tree);
}

/**
 * Installs the rules on the open project's tree now and again whenever the project, its data
 * or its tree is replaced; editing a leaf installs nothing. Returns the function that stops it.
 */
export function followProjectTree(store: Pick<ProjectStore, 'active'>): () => void {
  return $effect.root(() => {
    $effect(() => {
      const tree = store.active.data.tree;
      untrack(() => installRules(tree));
    });
  });
}
