// The set-up model: node kinds, the catalogue's section builders and its table of leaves, the
// tree builder and codec, and the one check of a value text.
export {
  NumberParameter,
  ParameterNode,
  SelectParameter,
  ToggleParameter,
  isLeaf,
  normalizeName,
  type Disabler,
  type NumberValue,
  type ParameterNodeView,
  type ParameterTree,
  type SelectOption,
  type ValidationFunction,
  type ValidationResult
} from './nodes.svelte';
export {
  buildSection,
  type CatalogueRow,
  type GroupRow,
  type NumberRow,
  type SelectRow,
  type ToggleRow
} from './catalogue';
export {
  LEAF_KEYS,
  engineFieldOf,
  isLeafKey,
  keysUnder,
  leafOf,
  pathOf,
  type EngineCodeOf,
  type EngineFieldOf,
  type GroupKey,
  type LeafKey,
  type LeafNodeOf,
  type LeafRowOf,
  type NumberLeafKey,
  type PathOf,
  type SelectLeafKey,
  type ToggleLeafKey
} from './leaves';
export { checkSerializedTree, readValueText, type LeafKind, type LeafValue } from './valueText';
export { buildMethodSection, methodRows } from './method';
export { buildReceiverSection, buildTransmitterSection, receiverRows, transmitterRows } from './probes';
export { buildDefectSection, defectRows } from './defect';
export { buildParameterTree } from './tree';
export { TreeCodec, type SerializedTree } from './codec';
export { numberText } from './number';
