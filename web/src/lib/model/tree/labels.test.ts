import { describe, expect, it } from 'vitest';
import { leafLabel } from './labels';

describe('a leaf as messages name it', () => {
  it.each([
    ['Method_Mesh_Size_XEnd', 'Method › Mesh › Size › X - End'],
    ['Method_Mesh_Weld_SNRatio_ofSDH', 'Method › Mesh › Weld › S/N Ratio › % of SDH'],
    ['Transmitter_Position_X', 'Transmitter › Position › X'],
    ['Defect_Surfaces_Backwall_Enabled', 'Defect › Surfaces › Backwall › Enabled'],
    // a key that names no leaf is all there is to say
    ['Method_Mesh_Nothing', 'Method_Mesh_Nothing']
  ])('%s reads %s', (key, label) => {
    expect(leafLabel(key)).toBe(label);
  });
});
