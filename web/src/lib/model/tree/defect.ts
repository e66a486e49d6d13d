// Section "Defect": the defect kind with its measurements and properties, its position, the surfaces.
import { buildSection, group, number, select, toggle, type CatalogueRow } from './catalogue';
import type { ParameterNode } from './nodes.svelte';

export const defectRows = [
  group('Defect_Specification', 'Specification'),
  select('Defect_Specification_Variant', 'Variant', 'LDTY', 1, [
    ['Spherical Cavity', 1],
    ['Elastic Spherical Inclusion', 2],
    ['Circular Crack', 3],
    ['Spheroidal Cavity', 4],
    ['Rectangular Crack', 5],
    ['Strip-like Crack', 7],
    ['Side Drilled Hole', 8],
    ['Surface Breaking Strip-like Crack', 19]
  ]),
  group('Defect_Specification_Measurement', 'Measurement'),
  number('Defect_Specification_Measurement_Diameter', 'Diameter', 'DA', 5),
  number('Defect_Specification_Measurement_CentreDepth', 'Centre Depth', 'DZ', 30),
  number('Defect_Specification_Measurement_DiameterParallel', 'Diameter Parallel', 'DA', 10),
  number('Defect_Specification_Measurement_DiameterPerpendicular', 'Diameter Perpendicular', 'DB', 10),
  number('Defect_Specification_Measurement_Length', 'Length', 'A', 5),
  number('Defect_Specification_Measurement_Height', 'Height', 'DA & B', 5),
  group('Defect_Specification_Angles', 'Angles'),
  number('Defect_Specification_Angles_Tilt', 'Tilt', 'ETHA', 0),
  number('Defect_Specification_Angles_Skew', 'Skew', 'PHI', 0),
  number('Defect_Specification_Angles_TiltCrack', 'Tilt - Crack', 'PS', 0),
  group('Defect_Specification_InclusionProperties', 'Inclusion Properties'),
  number('Defect_Specification_InclusionProperties_RelativeDensity', 'Relative Density', 'DRR', 0),
  number(
    'Defect_Specification_InclusionProperties_LongitudinalWavespeed',
    'Longitudinal Wavespeed',
    'CPI',
    0
  ),
  number('Defect_Specification_InclusionProperties_TransversalWavespeed', 'Transversal Wavespeed', 'CSI', 0),
  number('Defect_Specification_InclusionProperties_Damping', 'Damping', 'DBI', 0),
  group('Defect_Specification_CircularProperties', 'Circular Properties'),
  select('Defect_Specification_CircularProperties_Variant', 'Variant', 'LDC', 1, [
    ['Open', 1],
    ['Fluid Filled', 2],
    ['Partly Closed', 3]
  ]),
  number('Defect_Specification_CircularProperties_StressQuotient', 'Stress Quotient', 'DC', 0.5),
  number('Defect_Specification_CircularProperties_ContactDiameter', 'Contact Diameter', 'DAC', 0),
  group('Defect_Position', 'Position'),
  number('Defect_Position_X', 'X', 'XDEF', 0),
  number('Defect_Position_Y', 'Y', 'YDEF', 0),
  group('Defect_Surfaces', 'Surfaces'),
  group('Defect_Surfaces_Backwall', 'Backwall'),
  toggle('Defect_Surfaces_Backwall_Enabled', 'Enabled', null, false),
  number('Defect_Surfaces_Backwall_Depth', 'Depth', 'BZ', 5),
  number('Defect_Surfaces_Backwall_TiltHorizontal', 'Tilt - Horizontal', 'ET', 0),
  group('Defect_Surfaces_Roughness', 'Roughness'),
  toggle('Defect_Surfaces_Roughness_Enabled', 'Enabled', null, false),
  number('Defect_Surfaces_Roughness_RMSHeight', 'RMS Height', 'EPSI', 0),
  number('Defect_Surfaces_Roughness_CorrelationLength', 'Correlation Length', 'LZ', 0),
  select('Defect_Surfaces_Integration', 'Integration', null, 1, [
    ['Exact', 1],
    ['S-Phase Approx', 2]
  ])
] as const satisfies readonly CatalogueRow[];

export function buildDefectSection(): ParameterNode {
  return buildSection('Defect', defectRows);
}
