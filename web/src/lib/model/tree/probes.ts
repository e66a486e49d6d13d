// Sections "Transmitter" and "Receiver": the two probes. Codes ending in " [0]" name the
// transmitter's element of a per-probe engine variable, " [1]" the receiver's.
import { buildSection, group, number, select, toggle, type CatalogueRow } from './catalogue';
import type { ParameterNode } from './nodes.svelte';

export const transmitterRows = [
  group('Transmitter_ShapeandElements', 'Shape and Elements'),
  select('Transmitter_ShapeandElements_Type', 'Type', null, -1, [
    ['Rectangular', -1],
    ['Elliptic', -2]
  ]),
  toggle('Transmitter_ShapeandElements_AutoNumElements', 'Auto Num Elements', null, true),
  group('Transmitter_ShapeandElements_X', 'X'),
  number('Transmitter_ShapeandElements_X_Length', 'Length', 'PA [0]', 9.5),
  number('Transmitter_ShapeandElements_X_Elements', 'Elements', 'NAWX [0]', 16),
  number('Transmitter_ShapeandElements_X_Gap', 'Gap', 'GAPX [0]', 0),
  group('Transmitter_ShapeandElements_Y', 'Y'),
  number('Transmitter_ShapeandElements_Y_Length', 'Length', 'PB [0]', 9.5),
  number('Transmitter_ShapeandElements_Y_Elements', 'Elements', 'NAWY [0]', 16),
  number('Transmitter_ShapeandElements_Y_Gap', 'Gap', 'GAPY [0]', 0),
  group('Transmitter_Spectrum', 'Spectrum'),
  select('Transmitter_Spectrum_Type', 'Type', 'NFR', -1, [
    ['Cosine Square', -1],
    ['Monochromatic', 1],
    ['Input Spectrum', 0]
  ]),
  number('Transmitter_Spectrum_Frequency', 'Frequency', 'FREQ', 1.25),
  number('Transmitter_Spectrum_Bandwidth', 'Bandwidth', 'BANDW', 1),
  group('Transmitter_Spectrum_Input', 'Input'),
  number('Transmitter_Spectrum_Input_F1', 'F1', 'F1', 0),
  number('Transmitter_Spectrum_Input_F2', 'F2', 'F2', -3.5),
  number('Transmitter_Spectrum_Input_F3', 'F3', 'F3', 4.75),
  number('Transmitter_Spectrum_Input_F4', 'F4', 'F4', 6.5),
  number('Transmitter_Spectrum_Input_HeightatF2AF', 'Height at F2 (AF)', 'AF', 100),
  number('Transmitter_Spectrum_Input_HeightatF3BF', 'Height at F3 (BF)', 'BF', 100),
  group('Transmitter_Focus', 'Focus'),
  select('Transmitter_Focus_Type', 'Type', null, 0, [
    ['Unfocused', 0],
    ['Line Focused', 10],
    ['Point Focused', 20]
  ]),
  number('Transmitter_Focus_FocalDistance', 'Focal Distance', 'FOC', 0),
  group('Transmitter_Position', 'Position'),
  number('Transmitter_Position_X', 'X', 'XSEP', 0),
  number('Transmitter_Position_Y', 'Y', 'YSEP', 0),
  group('Transmitter_Wave', 'Wave'),
  select('Transmitter_Wave_Type', 'Type', null, 2, [
    ['Transversal (vert. pol)', 2],
    ['Longitudinal', 3]
  ]),
  toggle('Transmitter_Wave_Suppression', 'Suppression', 'INSTY [0]', false),
  group('Transmitter_BeamAngles', 'Beam Angles'),
  number('Transmitter_BeamAngles_Angle', 'Angle', 'PGA [0]', 45),
  number('Transmitter_BeamAngles_SkewAngle', 'Skew Angle', 'PSI [0]', 0),
  group('Transmitter_Wedge', 'Wedge'),
  number('Transmitter_Wedge_LongitudinalWavespeed', 'Longitudinal Wavespeed', 'CPW [0]', 6320),
  number('Transmitter_Wedge_TransversalWavespeed', 'Transversal Wavespeed', 'CSW [0]', 3130),
  number('Transmitter_Wedge_Density', 'Density', 'RHOW [0]', 2.7),
  number('Transmitter_Wedge_Angle', 'Angle', 'GW [0]', 49),
  number('Transmitter_Wedge_Width', 'Width', 'PCW [0]', 2),
  group('Transmitter_EulerAngles', 'Euler Angles'),
  number('Transmitter_EulerAngles_Phi', 'Phi', 'FPHI [0]', 0),
  number('Transmitter_EulerAngles_Theta', 'Theta', 'FTHE [0]', 0),
  number('Transmitter_EulerAngles_Psi', 'Psi', 'FPSI [0]', 0),
  group('Transmitter_FluidSpecification', 'Fluid Specification'),
  number('Transmitter_FluidSpecification_DensityRatio', 'Density Ratio', 'RF', 0),
  number('Transmitter_FluidSpecification_FluidWavespeed', 'Fluid Wavespeed', 'CF', 0),
  number('Transmitter_FluidSpecification_Damping', 'Damping', 'DBF', 0),
  number('Transmitter_Couplant', 'Couplant', 'COUP [0]', 0),
  number('Transmitter_DistanceProbeSurface', 'Distance - Probe/Surface', 'PD [0]', 0)
] as const satisfies readonly CatalogueRow[];

export const receiverRows = [
  group('Receiver_ShapeandElements', 'Shape and Elements'),
  select('Receiver_ShapeandElements_Type', 'Type', null, -1, [
    ['Rectangular', -1],
    ['Elliptic', -2]
  ]),
  toggle('Receiver_ShapeandElements_AutoNumElements', 'Auto Num Elements', null, false),
  group('Receiver_ShapeandElements_X', 'X'),
  number('Receiver_ShapeandElements_X_Length', 'Length', 'PA [1]', 9.5),
  number('Receiver_ShapeandElements_X_Elements', 'Elements', 'NAWX [1]', 16),
  number('Receiver_ShapeandElements_X_Gap', 'Gap', 'GAPX [1]', 0),
  group('Receiver_ShapeandElements_Y', 'Y'),
  number('Receiver_ShapeandElements_Y_Length', 'Length', 'PB [1]', 9.5),
  number('Receiver_ShapeandElements_Y_Elements', 'Elements', 'NAWY [1]', 16),
  number('Receiver_ShapeandElements_Y_Gap', 'Gap', 'GAPY [1]', 0),
  group('Receiver_Focus', 'Focus'),
  select('Receiver_Focus_Type', 'Type', null, 0, [
    ['Unfocused', 0],
    ['Line Focused', 10],
    ['Point Focused', 20]
  ]),
  number('Receiver_Focus_FocalDistance', 'Focal Distance', 'FOC [1]', 0),
  group('Receiver_Separation', 'Separation'),
  number('Receiver_Separation_X', 'X', 'XSEP [1]', 0),
  number('Receiver_Separation_Y', 'Y', 'YSEP [1]', 0),
  group('Receiver_Wave', 'Wave'),
  select('Receiver_Wave_Type', 'Type', null, 2, [
    ['Transversal (vert. pol)', 2],
    ['Longitudinal', 3]
  ]),
  toggle('Receiver_Wave_Suppression', 'Suppression', 'INSTY [1]', false),
  group('Receiver_BeamAngles', 'Beam Angles'),
  number('Receiver_BeamAngles_Angle', 'Angle', 'PGA [1]', 45),
  number('Receiver_BeamAngles_SkewAngle', 'Skew Angle', 'PSI [1]', 0),
  group('Receiver_Wedge', 'Wedge'),
  number('Receiver_Wedge_LongitudinalWavespeed', 'Longitudinal Wavespeed', 'CPW [1]', 6320),
  number('Receiver_Wedge_TransversalWavespeed', 'Transversal Wavespeed', 'CSW [1]', 3130),
  number('Receiver_Wedge_Density', 'Density', 'RHOW [1]', 2.7),
  number('Receiver_Wedge_Angle', 'Angle', 'GW [1]', 49),
  number('Receiver_Wedge_Width', 'Width', 'PCW [1]', 2),
  group('Receiver_EulerAngles', 'Euler Angles'),
  number('Receiver_EulerAngles_Phi', 'Phi', 'FPHI [1]', 0),
  number('Receiver_EulerAngles_Theta', 'Theta', 'FTHE [1]', 0),
  number('Receiver_EulerAngles_Psi', 'Psi', 'FPSI [1]', 0),
  number('Receiver_Couplant', 'Couplant', 'COUP [1]', 0),
  number('Receiver_DistanceProbeSurface', 'Distance - Probe/Surface', 'PD [1]', 0),
  number('Receiver_FocusDepth', 'Focus Depth', 'Unknown', 0)
] as const satisfies readonly CatalogueRow[];

export function buildTransmitterSection(): ParameterNode {
  return buildSection('Transmitter', transmitterRows);
}

export function buildReceiverSection(): ParameterNode {
  return buildSection('Receiver', receiverRows);
}
