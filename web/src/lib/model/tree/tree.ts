import { buildDefectSection } from './defect';
import { buildMethodSection } from './method';
import { ParameterNode, type ParameterTree } from './nodes.svelte';
import { buildReceiverSection, buildTransmitterSection } from './probes';

/** A fresh tree at its defaults: the hidden root with the four sections in their order. */
export function buildParameterTree(): ParameterTree {
  const root = new ParameterNode('Root', false, false, false);
  root.addChild(buildMethodSection());
  root.addChild(buildTransmitterSection());
  root.addChild(buildReceiverSection());
  root.addChild(buildDefectSection());
  return root;
}
