// Geometry of the 3D set-up view as a pure function of the parameter tree. One view unit is
// 10 mm of the tree; y points up, the tree's X is the view's x and the tree's Y the view's z.
// The block's bottom face lies at y = 0 and the scanned surface on top of it.
import { leafOf, type NumberLeafKey, type ParameterTree, type SelectLeafKey } from '$lib/model/tree';

export type Vec3 = [number, number, number];

/** A rotation as three.js takes it: angles in radians, applied in the order given. */
export interface Rotation {
  x: number;
  y: number;
  z: number;
  order: 'XYZ' | 'YXZ';
}

/** A line of a given width in view units (its width on screen shrinks with distance). */
export interface Segment {
  from: Vec3;
  to: Vec3;
  width: number;
  color: string;
}

/** Text lying flat in the x-y plane, centred on `at` horizontally, its top at `at`'s height. */
export interface Label {
  text: string;
  at: Vec3;
  fontSize: number;
}

/** The tree's values that the view reads, lengths already in view units, angles in degrees. */
export interface SetupInputs {
  xs: number;
  xe: number;
  xi: number;
  ys: number;
  ye: number;
  yi: number;
  depth: number;
  backwallDepth: number;
  variant: number;
  tx: number;
  tz: number;
  angle: number;
  skew: number;
  px: number;
  pz: number;
  diameter: number;
  diameterParallel: number;
  diameterPerpendicular: number;
  length: number;
  height: number;
  tiltCrack: number;
}

type Unit = 'length' | 'angle';
type NumberInput = Exclude<keyof SetupInputs, 'variant'>;

// Which leaf each input reads, and in which unit.
const NUMBER_READINGS: readonly (readonly [NumberInput, NumberLeafKey, Unit])[] = [
  ['xs', 'Method_Mesh_Size_XStart', 'length'],
  ['xe', 'Method_Mesh_Size_XEnd', 'length'],
  ['xi', 'Method_Mesh_Size_XIncrement', 'length'],
  ['ys', 'Method_Mesh_Size_YStart', 'length'],
  ['ye', 'Method_Mesh_Size_YEnd', 'length'],
  ['yi', 'Method_Mesh_Size_YIncrement', 'length'],
  ['depth', 'Defect_Specification_Measurement_CentreDepth', 'length'],
  ['backwallDepth', 'Defect_Surfaces_Backwall_Depth', 'length'],
  ['tx', 'Transmitter_Position_X', 'length'],
  ['tz', 'Transmitter_Position_Y', 'length'],
  ['angle', 'Transmitter_BeamAngles_Angle', 'angle'],
  ['skew', 'Transmitter_BeamAngles_SkewAngle', 'angle'],
  ['px', 'Defect_Position_X', 'length'],
  ['pz', 'Defect_Position_Y', 'length'],
  ['diameter', 'Defect_Specification_Measurement_Diameter', 'length'],
  ['diameterParallel', 'Defect_Specification_Measurement_DiameterParallel', 'length'],
  ['diameterPerpendicular', 'Defect_Specification_Measurement_DiameterPerpendicular', 'length'],
  ['length', 'Defect_Specification_Measurement_Length', 'length'],
  ['height', 'Defect_Specification_Measurement_Height', 'length'],
  ['tiltCrack', 'Defect_Specification_Angles_TiltCrack', 'angle']
];

const VARIANT: SelectLeafKey = 'Defect_Specification_Variant';

// An emptied input field leaves a leaf without a value; the view then draws it as 0 rather
// than letting a missing number spread through the geometry.
function finite(value: number | null | undefined): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

/**
 * Reads the view's inputs from the tree: only a number leaf's `value` (a sweep's start), never
 * its end. Called inside a reactive computation, it re-runs when any of these values changes.
 */
export function readSetupInputs(tree: ParameterTree): SetupInputs {
  return readInputs(tree, () => true) as SetupInputs;
}

function readInputs(tree: ParameterTree, wanted: (input: keyof SetupInputs) => boolean) {
  const inputs = {} as SetupInputs;
  for (const [input, key, unit] of NUMBER_READINGS) {
    if (!wanted(input)) continue;
    const value = finite(leafOf(tree, key).value);
    inputs[input] = unit === 'length' ? value / 10 : value;
  }
  if (wanted('variant')) inputs.variant = leafOf(tree, VARIANT).value;
  return inputs;
}

const radians = (degrees: number) => (degrees * Math.PI) / 180;

/** The block, its height and the two grids on its top face. */
export interface Specimen {
  /** Height of the block, that is of its top face above the bottom. */
  height: number;
  /** Middle of the scan range in x and z. */
  centre: { x: number; z: number };
  block: { size: Vec3; position: Vec3; widthSegments: number; heightSegments: number };
  /** Horizontal planes of parallel lines, one grid across x and one across z. */
  grids: readonly Grid[];
}

export interface Grid {
  /** Lines perpendicular to this axis. */
  across: 'x' | 'z';
  /** Size along x and along z. */
  size: readonly [number, number];
  position: Vec3;
  /** Distance between neighbouring lines; lines run through the grid's centre. */
  step: number;
}

/** A scan-axis arrow at the level of the block's bottom. */
export interface AxisArrow {
  line: Segment;
  label: Label;
}

export interface Transmitter {
  base: Vec3;
  marker: Segment;
  label: Label;
  beam: Segment;
}

interface Stem {
  /** Line from the defect's centre up to the top face. */
  stem: Segment;
}

export type DefectShape =
  | ({ kind: 'sphere'; variant: 1 | 2; centre: Vec3; radius: number } & Stem)
  | ({ kind: 'disc'; variant: 3; centre: Vec3; radius: number; segments: number } & Stem)
  | ({
      kind: 'spheroid';
      variant: 4;
      centre: Vec3;
      /** A sphere of this radius, scaled by `scale`. */
      radius: number;
      scale: Vec3;
    } & Stem)
  | { kind: 'rectangle'; variant: 5; centre: Vec3; width: number; height: number; rotation: Rotation }
  | { kind: 'strip'; variant: 7; centre: Vec3; width: number; height: number; rotation: Rotation }
  | {
      kind: 'hole';
      variant: 8;
      centre: Vec3;
      radius: number;
      length: number;
      radialSegments: number;
      rotation: Rotation;
    }
  | ({ kind: 'surfaceBreaking'; variant: 19 } & SurfaceBreakingCrack);

export interface SurfaceBreakingCrack {
  face: { centre: Vec3; width: number; height: number; rotation: Rotation };
  lines: readonly Segment[];
  spheres: readonly { centre: Vec3; radius: number; color: string }[];
}

export interface SetupScene {
  specimen: Specimen;
  spotLight: { position: Vec3; target: Vec3 };
  arrows: { x: AxisArrow; y: AxisArrow };
  transmitter: Transmitter;
  defect: DefectShape | null;
}

/** Fixed parts of the scene: camera, lights, sky, ground, colours and widths. */
export const SCENE = {
  camera: { position: [12, 12, 12] as Vec3, target: [0, 0, 0] as Vec3, minPolar: 0, maxPolar: Math.PI / 2 },
  shadowLight: { direction: [1, -1, 1] as Vec3, intensity: 0.1 },
  sky: {
    turbidity: 20,
    rayleigh: 0.57,
    mieCoefficient: 0.038,
    mieDirectionalG: 0,
    azimuth: 180,
    elevation: -5
  },
  ambientIntensity: 1,
  spotIntensity: 125,
  ground: {
    size: 1000,
    segments: 100,
    y: -0.1,
    color: '#696969',
    roughness: 0.9,
    metalness: 0.2
  },
  block: { color: '#808080', roughness: 0.1, metalness: 0.5, opacity: 0.5 },
  gridLift: 0.01,
  labelColor: 'white',
  defectColor: '#b22929'
} as const;

const AXIS_WIDTH = 0.025;
const PROBE_WIDTH = 0.015;
const FONT_SIZE = 0.2;
const BEAM_LENGTH = 5;

/** A point of the scan surface: the tree's (X, Y), that is the view's (x, z). */
export type SurfacePoint = [number, number];

/** The inputs of the block: the scan range, the centre depth, the back wall and the variant. */
export type SpecimenInputs = Pick<
  SetupInputs,
  'xs' | 'xe' | 'xi' | 'ys' | 'ye' | 'yi' | 'depth' | 'backwallDepth' | 'variant'
>;

const SPECIMEN_KEYS = new Set<keyof SetupInputs>([
  'xs',
  'xe',
  'xi',
  'ys',
  'ye',
  'yi',
  'depth',
  'backwallDepth',
  'variant'
]);

/** Reads only the block's inputs, so that the block follows only them. */
export function readSpecimenInputs(tree: ParameterTree): SpecimenInputs {
  return readInputs(tree, (key) => SPECIMEN_KEYS.has(key));
}

/** The block and its grids: the block reaches half a step beyond the scan range on every side. */
export function specimenOf(inputs: SpecimenInputs): Specimen {
  const { xs, xe, xi, ys, ye, yi } = inputs;
  const height = inputs.variant === 19 ? inputs.backwallDepth : inputs.depth + 1;
  const mx = xs + (xe - xs) / 2;
  const mz = ys + (ye - ys) / 2;
  const spanX = Math.abs(xs - xe);
  const spanZ = Math.abs(ys - ye);
  const gridAt: Vec3 = [mx, height + SCENE.gridLift, mz];
  return {
    height,
    centre: { x: mx, z: mz },
    block: {
      size: [spanX + Math.abs(xi), height, spanZ + Math.abs(yi)],
      position: [mx, height / 2, mz],
      widthSegments: 100,
      heightSegments: 100
    },
    grids: [
      { across: 'x', size: [spanX, spanZ], position: gridAt, step: Math.abs(xi) },
      { across: 'z', size: [spanX, spanZ], position: gridAt, step: Math.abs(yi) }
    ]
  };
}

const middle = (a: number, b: number) => a + (b - a) / 2;

/** The x arrow beyond the scan's end, pointing the way the scan runs ("X+" when XE = XS). */
export function axisArrowX(start: SurfacePoint, end: SurfacePoint): AxisArrow {
  const sx = end[0] - start[0] >= 0 ? 1 : -1;
  const [xe] = end;
  const mz = middle(start[1], end[1]);
  return {
    line: { from: [xe, 0, mz], to: [xe + 2 * sx, 0, mz], width: AXIS_WIDTH, color: 'red' },
    label: { text: sx > 0 ? 'X+' : 'X-', at: [xe + 2.2 * sx, 0.1, mz], fontSize: FONT_SIZE }
  };
}

/** The z arrow (the tree's Y) beyond the scan's end, pointing the way the scan runs. */
export function axisArrowY(start: SurfacePoint, end: SurfacePoint): AxisArrow {
  const sz = end[1] - start[1] >= 0 ? 1 : -1;
  const ye = end[1];
  const mx = middle(start[0], end[0]);
  return {
    line: { from: [mx, 0, ye], to: [mx, 0, ye + 2 * sz], width: AXIS_WIDTH, color: 'blue' },
    label: { text: sz > 0 ? 'Y+' : 'Y-', at: [mx, 0.1, ye + 2.2 * sz], fontSize: FONT_SIZE }
  };
}

/** The transmitter standing on the top face at `height`, with its marker, label and beam. */
function transmitterOf(
  inputs: Pick<SetupInputs, 'tx' | 'tz' | 'angle' | 'skew'>,
  height: number
): Transmitter {
  const base: Vec3 = [inputs.tx, height, inputs.tz];
  const a = radians(inputs.angle);
  const s = radians(inputs.skew);
  // Tilted from the downward vertical by the beam angle, turned from +x towards +z by the skew.
  const direction = [Math.sin(a) * Math.cos(s), -Math.cos(a), Math.sin(a) * Math.sin(s)];
  return {
    base,
    marker: {
      from: base,
      to: [base[0], base[1] + 0.5, base[2]],
      width: PROBE_WIDTH,
      color: '#fe3d00'
    },
    label: { text: 'Transmitter', at: [base[0], base[1] + 0.7, base[2]], fontSize: FONT_SIZE },
    beam: {
      from: base,
      to: [
        base[0] + BEAM_LENGTH * direction[0],
        base[1] + BEAM_LENGTH * direction[1],
        base[2] + BEAM_LENGTH * direction[2]
      ],
      width: PROBE_WIDTH,
      color: 'lightgreen'
    }
  };
}

// The defect's centre lies 1 unit above the block's bottom, that is `depth` below the top face.
const centreOf = (pos: SurfacePoint): Vec3 => [pos[0], 1, pos[1]];

function stemOf(pos: SurfacePoint, depth: number): Segment {
  return {
    from: centreOf(pos),
    to: [pos[0], depth + 1, pos[1]],
    width: PROBE_WIDTH,
    color: SCENE.defectColor
  };
}

type Shape<K extends DefectShape['kind']> = Extract<DefectShape, { kind: K }>;

/** Spherical cavity (1) or inclusion (2): a solid sphere with its line up to the top face. */
export function sphereShape(
  variant: 1 | 2,
  pos: SurfacePoint,
  depth: number,
  diameter: number
): Shape<'sphere'> {
  return { kind: 'sphere', variant, centre: centreOf(pos), radius: diameter / 2, stem: stemOf(pos, depth) };
}

/** Circular crack: a horizontal disc with its line up to the top face. */
export function discShape(pos: SurfacePoint, depth: number, diameter: number): Shape<'disc'> {
  return {
    kind: 'disc',
    variant: 3,
    centre: centreOf(pos),
    radius: diameter / 2,
    segments: 32,
    stem: stemOf(pos, depth)
  };
}

/** Spheroidal cavity: half the parallel diameter along x and z, half the perpendicular along y. */
export function spheroidShape(
  pos: SurfacePoint,
  depth: number,
  parallel: number,
  perpendicular: number
): Shape<'spheroid'> {
  return {
    kind: 'spheroid',
    variant: 4,
    centre: centreOf(pos),
    radius: 5,
    scale: [parallel / 10, perpendicular / 10, parallel / 10],
    stem: stemOf(pos, depth)
  };
}

/** Rectangular crack: `length` along x, `height` along y, turned about z (x towards y). */
export function rectangleShape(
  pos: SurfacePoint,
  length: number,
  height: number,
  tilt: number
): Shape<'rectangle'> {
  return {
    kind: 'rectangle',
    variant: 5,
    centre: centreOf(pos),
    width: length,
    height,
    rotation: { x: 0, y: 0, z: radians(tilt), order: 'XYZ' }
  };
}

// Ry(90°)·Rx(tilt): first the tilt about x, then a quarter turn about the vertical, so that a
// face's width runs along z and its height leans towards +x for a positive tilt.
function alongZ(tilt: number): Rotation {
  return { x: tilt, y: Math.PI / 2, z: 0, order: 'YXZ' };
}

/** Strip-like crack: along z over the scan's length, centred on the defect, leaning by `tilt`. */
export function stripShape(
  pos: SurfacePoint,
  height: number,
  start: SurfacePoint,
  end: SurfacePoint,
  tilt: number
): Shape<'strip'> {
  return {
    kind: 'strip',
    variant: 7,
    centre: centreOf(pos),
    width: end[1] - start[1],
    height,
    rotation: alongZ(radians(tilt))
  };
}

/** Side-drilled hole: a cylinder along z across the whole scan, centred on the scan's middle. */
export function holeShape(
  pos: SurfacePoint,
  diameter: number,
  start: SurfacePoint,
  end: SurfacePoint
): Shape<'hole'> {
  return {
    kind: 'hole',
    variant: 8,
    centre: [pos[0], 1, middle(start[1], end[1])],
    radius: diameter / 2,
    length: Math.abs(end[1] - start[1]),
    radialSegments: 32,
    // A cylinder's axis is its y axis; a quarter turn about x lays it along z.
    rotation: { x: Math.PI / 2, y: 0, z: 0, order: 'XYZ' }
  };
}

const SMALL_SPHERE = 0.025;

/**
 * Surface-breaking crack standing on the block's bottom face at x = `px`, `hc` high, tilted
 * by `tilt` degrees, across the scan points' z range.
 */
function surfaceBreakingShape(
  px: number,
  hc: number,
  tilt: number,
  start: SurfacePoint,
  end: SurfacePoint
): Shape<'surfaceBreaking'> {
  const tc = radians(tilt);
  const ze = Math.max(start[1], end[1]);
  const top = Math.cos(tc) * (hc - 0.0125);
  const near: Vec3 = [px, top, ze];
  const far: Vec3 = [px + Math.sin(tc) * (hc - 0.0125), top, ze];
  const foot: Vec3 = [px, 0, ze];
  return {
    kind: 'surfaceBreaking',
    variant: 19,
    face: {
      centre: [px + (Math.sin(tc) * hc) / 2, (Math.cos(tc) * hc) / 2, middle(start[1], end[1])],
      width: Math.abs(end[1] - start[1]),
      height: hc,
      rotation: alongZ(tc)
    },
    lines: [
      { from: near, to: far, width: AXIS_WIDTH, color: 'red' },
      { from: near, to: foot, width: AXIS_WIDTH, color: 'green' }
    ],
    spheres: [
      { centre: far, radius: SMALL_SPHERE, color: 'red' },
      { centre: near, radius: SMALL_SPHERE, color: 'black' },
      { centre: foot, radius: SMALL_SPHERE, color: 'green' }
    ]
  };
}

/** No leaves feed the surface-breaking crack: it stands at the origin with no size. */
export const SURFACE_BREAKING_AT_REST = surfaceBreakingShape(0, 0, 0, [0, 0], [0, 0]);

/** The shape drawn for the tree's variant; null for a variant without one. */
function defectOf(inputs: SetupInputs): DefectShape | null {
  const pos: SurfacePoint = [inputs.px, inputs.pz];
  const start: SurfacePoint = [inputs.xs, inputs.ys];
  const end: SurfacePoint = [inputs.xe, inputs.ye];
  switch (inputs.variant) {
    case 1:
    case 2:
      return sphereShape(inputs.variant, pos, inputs.depth, inputs.diameter);
    case 3:
      return discShape(pos, inputs.depth, inputs.diameter);
    case 4:
      return spheroidShape(pos, inputs.depth, inputs.diameterParallel, inputs.diameterPerpendicular);
    case 5:
      return rectangleShape(pos, inputs.length, inputs.height, inputs.tiltCrack);
    case 7:
      return stripShape(pos, inputs.height, start, end, inputs.tiltCrack);
    case 8:
      return holeShape(pos, inputs.diameter, start, end);
    case 19:
      return SURFACE_BREAKING_AT_REST;
    default:
      return null;
  }
}

/** Everything the view draws that depends on the tree. */
export function setupSceneOf(inputs: SetupInputs): SetupScene {
  const specimen = specimenOf(inputs);
  const [mx, yc, mz] = specimen.block.position;
  const start: SurfacePoint = [inputs.xs, inputs.ys];
  const end: SurfacePoint = [inputs.xe, inputs.ye];
  return {
    specimen,
    spotLight: { position: [mx, yc + 10, mz], target: specimen.block.position },
    arrows: { x: axisArrowX(start, end), y: axisArrowY(start, end) },
    transmitter: transmitterOf(inputs, specimen.height),
    defect: defectOf(inputs)
  };
}
