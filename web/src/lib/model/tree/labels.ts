// How messages name a leaf: by the names the tree editor shows on the way to it, never by the
// key under which it is stored.
import { normalizeName, type ParameterNode } from './nodes.svelte';
import { buildParameterTree } from './tree';

/** The names from the section down to the node, as the tree editor shows them. */
export function labelPath(names: readonly string[]): string {
  return names.join(' › ');
}

/**
 * The label path of every leaf of a tree, as the tree editor shows the way to it: several
 * leaves have the same name ("Depth", "X"), and a list of leaves must tell them apart.
 */
export function leafPaths(tree: ParameterNode): Map<ParameterNode, string> {
  const paths = new Map<ParameterNode, string>();
  const visit = (node: ParameterNode, names: string[]) => {
    for (const child of node.children ?? []) {
      const path = [...names, child.name];
      if (child.children) visit(child, path);
      else paths.set(child, labelPath(path));
    }
  };
  visit(tree, []);
  return paths;
}

let byKey: Map<string, string> | null = null;

/** The label path of the leaf stored under this key; a key that names no leaf stays as it is. */
export function leafLabel(key: string): string {
  if (!byKey) {
    byKey = new Map();
    const visit = (node: ParameterNode, prefix: string, names: string[]) => {
      for (const child of node.children ?? []) {
        const key = normalizeName(prefix === '' ? child.name : `${prefix}_${child.name}`);
        const path = [...names, child.name];
        if (child.children) visit(child, key, path);
        else byKey!.set(key, labelPath(path));
      }
    };
    visit(buildParameterTree(), '', []);
  }
  return byKey.get(key) ?? key;
}
