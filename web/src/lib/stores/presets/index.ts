// Probe and material presets and their two lists.
export {
  MATERIAL_KIND,
  MaterialPreset,
  MaterialPresetList,
  PROBE_KIND,
  ProbePreset,
  ProbePresetList,
  openPresetAddress,
  openableAddress,
  presetNumber,
  presetText,
  presetsFromText,
  type PresetFiles,
  type PresetKind,
  type PresetValue
} from './presets.svelte';
