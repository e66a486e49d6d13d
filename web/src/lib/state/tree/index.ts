// The set-up model: node kinds, the catalogue's section builders, the tree builder and codec.
export {
  NumberParameter,
  ParameterNode,
  SelectParameter,
  ToggleParameter,
  isLeaf,
  normalizeName,
  type Disabler,
  type NumberValue,
  type ParameterGroup,
  type ParameterNodeView,
  type ParameterTree,
  type SelectOption,
  type ValidationFunction,
  type ValidationResult
} from './nodes.svelte';
export { buildSection, type CatalogueRow } from './catalogue';
export { buildMethodSection, methodRows } from './method';
export { buildReceiverSection, buildTransmitterSection, receiverRows, transmitterRows } from './probes';
export { buildDefectSection, defectRows } from './defect';
export { buildParameterTree } from './tree';
export { TreeCodec, type SerializedTree } from './codec';
export { numberText } from './number';
