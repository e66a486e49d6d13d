export type { EngineVariables, Pair } from './variables';
export { WELD_CONTROL_VOLUME, WELD_NONE, WELD_REGULAR } from './variables';
export { EngineInputConverter } from './converter';
export { engineInputText } from './inputFile';
