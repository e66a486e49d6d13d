// Section "Method": material, technique, calibration, scan grid with weld model, time window.
import { buildSection, group, number, select, type CatalogueRow } from './catalogue';
import type { ParameterNode } from './nodes.svelte';

export const methodRows = [
  group('Method_Material', 'Material'),
  select('Method_Material_Symmetry', 'Symmetry', 'LISO', 2, [
    ['Isotropic', 2],
    ['Transversaly Isotropic', 4],
    ['Orthotropic', -2]
  ]),
  number('Method_Material_Density', 'Density', 'RHO', 0),
  group('Method_Material_MetalProperties', 'Metal Properties'),
  number('Method_Material_MetalProperties_LongitudinalVelocity', 'Longitudinal Velocity', 'CP', 5900),
  number('Method_Material_MetalProperties_TransversalVelocity', 'Transversal Velocity', 'CS', 3230),
  number('Method_Material_MetalProperties_Damping', 'Damping', 'DBA', 0),
  group('Method_Material_Constants', 'Constants'),
  number('Method_Material_Constants_C11', 'C11', 'C11', 250),
  number('Method_Material_Constants_C22', 'C22', 'C22', 250),
  number('Method_Material_Constants_C33', 'C33', 'C33', 240),
  number('Method_Material_Constants_C12', 'C12', 'C12', 108),
  number('Method_Material_Constants_C13', 'C13', 'C13', 84),
  number('Method_Material_Constants_C23', 'C23', 'C23', 84),
  number('Method_Material_Constants_C44', 'C44', 'C44', 116),
  number('Method_Material_Constants_C55', 'C55', 'C55', 116),
  number('Method_Material_Constants_C66', 'C66', 'C66', 71),
  group('Method_Material_Eulers', 'Eulers'),
  number('Method_Material_Eulers_Phi', 'Phi', 'PHI', 0),
  number('Method_Material_Eulers_Theta', 'Theta', 'THETA', 0),
  number('Method_Material_Eulers_Psi', 'Psi', 'PSI', 0),
  group('Method_UTTechnique', 'UT Technique'),
  select('Method_UTTechnique_ProbeType', 'Probe Type', 'LS', 1, [
    ['Pulse Echo', 1],
    ['Tandem', 2],
    ['TOFD', 2],
    ['Separate', 3]
  ]),
  select('Method_UTTechnique_Transmitter', 'Transmitter', null, 2, [
    ['Contact', 2],
    ['Immersion', 4],
    ['Phased Array', -2]
  ]),
  select('Method_UTTechnique_Receiver', 'Receiver', null, 2, [
    ['Contact', 2],
    ['Immersion', 4],
    ['Phased Array', -2]
  ]),
  group('Method_Calibration', 'Calibration'),
  select('Method_Calibration_Type', 'Type', 'LCTY', 0, [
    ['None', 0],
    ['Side-drilled Hole', 1],
    ['Flat-bottomed Hole', 2]
  ]),
  number('Method_Calibration_Diameter', 'Diameter', 'CA', 2.4),
  number('Method_Calibration_Depth', 'Depth', 'CZ', 30),
  group('Method_Mesh', 'Mesh'),
  group('Method_Mesh_Size', 'Size'),
  number('Method_Mesh_Size_XStart', 'X - Start', 'XS', 0),
  number('Method_Mesh_Size_XEnd', 'X - End', 'XE', 60),
  number('Method_Mesh_Size_XIncrement', 'X - Increment', 'XI', 2),
  number('Method_Mesh_Size_YStart', 'Y - Start', 'YS', -20),
  number('Method_Mesh_Size_YEnd', 'Y - End', 'YE', 20),
  number('Method_Mesh_Size_YIncrement', 'Y - Increment', 'YI', 2),
  group('Method_Mesh_Weld', 'Weld'),
  select('Method_Mesh_Weld_Type', 'Type', 'WELD', 0, [
    ['None', 0],
    ['Regular Weld', 1],
    ['Control Volume', 2]
  ]),
  group('Method_Mesh_Weld_Parameters', 'Parameters'),
  number('Method_Mesh_Weld_Parameters_InputEnergy', 'Input Energy', 'LQ', 0),
  number('Method_Mesh_Weld_Parameters_InitialTemperature', 'Initial Temperature', 'T0', 0),
  number('Method_Mesh_Weld_Parameters_HeatEfficiency', 'Heat Efficiency', 'NN', 0),
  group('Method_Mesh_Weld_Geometry', 'Geometry'),
  number('Method_Mesh_Weld_Geometry_B1', 'B1', 'B1', 10),
  number('Method_Mesh_Weld_Geometry_B2', 'B2', 'B2', 3),
  number('Method_Mesh_Weld_Geometry_B3', 'B3', 'B3', 6),
  number('Method_Mesh_Weld_Geometry_T1', 'T1', 'T1', 10),
  number('Method_Mesh_Weld_Geometry_T2', 'T2', 'T2', 4),
  group('Method_Mesh_Weld_Properties', 'Properties'),
  number('Method_Mesh_Weld_Properties_SpecificHeat', 'Specific Heat', 'CC', 0),
  number('Method_Mesh_Weld_Properties_InitialGrainSize', 'Initial Grain Size', 'D0', 0),
  number('Method_Mesh_Weld_Properties_Density', 'Density', 'RA', 0),
  number('Method_Mesh_Weld_Properties_MeltingTemperature', 'Melting Temperature', 'TMP', 0),
  number('Method_Mesh_Weld_Properties_TemperatureDiffusivity', 'Temperature Diffusivity', 'KK', 0),
  number('Method_Mesh_Weld_Properties_ActivationEnergy', 'Activation Energy', 'Q', 0),
  number('Method_Mesh_Weld_Properties_ExponentialGrowthConstant', 'Exponential Growth Constant', 'AA', 0),
  number(
    'Method_Mesh_Weld_Properties_GrainBoundaryEnergyConstant',
    'Grain Boundary Energy Constant',
    'K0',
    0
  ),
  group('Method_Mesh_Weld_ControlVolume', 'Control Volume'),
  number('Method_Mesh_Weld_ControlVolume_XStart', 'X - Start', 'HMX1', 0),
  number('Method_Mesh_Weld_ControlVolume_XEnd', 'X - End', 'HMX2', 0),
  number('Method_Mesh_Weld_ControlVolume_YStart', 'Y - Start', 'HMY1', 0),
  number('Method_Mesh_Weld_ControlVolume_YEnd', 'Y - End', 'HMY2', 0),
  number('Method_Mesh_Weld_ControlVolume_Depth', 'Depth', 'HMT0', 0),
  number('Method_Mesh_Weld_ControlVolume_Thickness', 'Thickness', 'HMT1', 0),
  number('Method_Mesh_Weld_ControlVolume_GrainSize', 'Grain Size', 'HMD0', 0),
  number('Method_Mesh_Weld_ControlVolume_Initial', 'Initial', 'HMD1', 0),
  group('Method_Mesh_Weld_SNRatio', 'S/N Ratio'),
  number('Method_Mesh_Weld_SNRatio_ofSDH', '% of SDH', 'CALB2A', 0),
  number('Method_Mesh_Weld_SNRatio_Diameter', 'Diameter', 'CALB2D', 0),
  number('Method_Mesh_Weld_SNRatio_Depth', 'Depth', 'CALB2Z', 0),
  group('Method_TimeWindow', 'Time Window'),
  select('Method_TimeWindow_Type', 'Type', 'LTTY', 1, [
    ['Automatic', 1],
    ['All Positions', 2],
    ['Specific Diffraction Point', 3]
  ]),
  number('Method_TimeWindow_Start', 'Start', 'TS', 0),
  number('Method_TimeWindow_End', 'End', 'TE', 50),
  number('Method_TimeWindow_Increment', 'Increment', 'TI', 0.1),
  number('Method_TimeWindow_Depth', 'Depth', 'ZD', 0),
  number('Method_TimeWindow_X', 'X', 'XD', 0),
  number('Method_TimeWindow_Y', 'Y', 'YD', 0)
] as const satisfies readonly CatalogueRow[];

export function buildMethodSection(): ParameterNode {
  return buildSection('Method', methodRows);
}
