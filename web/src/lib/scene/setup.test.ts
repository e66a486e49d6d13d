import { Euler, Matrix4, Vector3 } from 'three';
import { describe, expect, it } from 'vitest';
import { NumberParameter, SelectParameter, TreeCodec, type ParameterTree } from '$lib/model/tree';
import { readSetupInputs, setupSceneOf, type Rotation, type Vec3 } from './setup';

/** A fresh project's tree with the given leaves changed (number leaves by value, and end). */
function treeWith(values: Record<string, number | null> = {}): ParameterTree {
  const tree = TreeCodec.new();
  for (const [path, value] of Object.entries(values)) {
    const leaf = tree.findChildByPattern(path);
    if (leaf instanceof NumberParameter) {
      leaf.value = value;
    } else if (leaf instanceof SelectParameter && value !== null) {
      leaf.value = value;
    } else {
      throw new Error(`${path} is not a number or select leaf`);
    }
  }
  return tree;
}

const sceneOf = (values: Record<string, number | null> = {}) =>
  setupSceneOf(readSetupInputs(treeWith(values)));

function close(actual: Vec3 | readonly number[], expected: readonly number[]) {
  expect(actual.length).toBe(expected.length);
  actual.forEach((value, i) => expect(value, `component ${i}`).toBeCloseTo(expected[i], 3));
}

function turn(rotation: Rotation, v: Vec3): number[] {
  const euler = new Euler(rotation.x, rotation.y, rotation.z, rotation.order);
  return new Vector3(...v).applyMatrix4(new Matrix4().makeRotationFromEuler(euler)).toArray();
}

const length = (a: Vec3, b: Vec3) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);

const DEPTH = 'Defect:Specification:Measurement:CentreDepth';
const VARIANT = 'Defect:Specification:Variant';

describe('a fresh project', () => {
  const scene = sceneOf();

  it('draws the block 6.2 by 4 by 4.2 centred at (3, 2, 0), with 6 by 4 grids on top', () => {
    const { block, grids, height } = scene.specimen;
    expect(height).toBe(4);
    close(block.size, [6.2, 4, 4.2]);
    close(block.position, [3, 2, 0]);
    expect(grids.map((g) => g.across)).toEqual(['x', 'z']);
    for (const grid of grids) {
      close(grid.size, [6, 4]);
      close(grid.position, [3, 4.01, 0]);
      expect(grid.step).toBeCloseTo(0.2, 9);
    }
  });

  it('stands the transmitter on the top face with its 45° beam ending at (3.536, 0.464, 0)', () => {
    const { base, marker, label, beam } = scene.transmitter;
    close(base, [0, 4, 0]);
    close(marker.to, [0, 4.5, 0]);
    expect(label).toMatchObject({ text: 'Transmitter', fontSize: 0.2 });
    close(label.at, [0, 4.7, 0]);
    close(beam.from, [0, 4, 0]);
    close(beam.to, [3.536, 0.464, 0]);
    expect(length(beam.from, beam.to)).toBeCloseTo(5, 9);
  });

  it('draws the sphere of radius 0.25 at (0, 1, 0) with its line up to the top face', () => {
    const defect = scene.defect;
    expect(defect?.kind).toBe('sphere');
    if (defect?.kind !== 'sphere') return;
    expect(defect.radius).toBeCloseTo(0.25, 9);
    close(defect.centre, [0, 1, 0]);
    close(defect.stem.from, [0, 1, 0]);
    close(defect.stem.to, [0, 4, 0]);
  });

  it('points the arrows along +x and +z from the scan ends, and lights the block from above', () => {
    const { x, y } = scene.arrows;
    expect([x.label.text, y.label.text]).toEqual(['X+', 'Y+']);
    close(x.line.from, [6, 0, 0]);
    close(x.line.to, [8, 0, 0]);
    close(x.label.at, [8.2, 0.1, 0]);
    close(y.line.from, [3, 0, 2]);
    close(y.line.to, [3, 0, 4]);
    close(y.label.at, [3, 0.1, 4.2]);
    close(scene.spotLight.position, [3, 12, 0]);
    close(scene.spotLight.target, [3, 2, 0]);
  });
});

describe('scan-axis arrows', () => {
  const cases: {
    name: string;
    values: Record<string, number>;
    x: [string, Vec3, Vec3];
    y: [string, Vec3, Vec3];
  }[] = [
    {
      name: 'reversed X range',
      values: { 'Method:Mesh:Size:XStart': 60, 'Method:Mesh:Size:XEnd': 0 },
      x: ['X-', [0, 0, 0], [-2, 0, 0]],
      y: ['Y+', [3, 0, 2], [3, 0, 4]]
    },
    {
      name: 'reversed Y range',
      values: { 'Method:Mesh:Size:YStart': 20, 'Method:Mesh:Size:YEnd': -20 },
      x: ['X+', [6, 0, 0], [8, 0, 0]],
      y: ['Y-', [3, 0, -2], [3, 0, -4]]
    },
    {
      name: 'XE equal to XS',
      values: { 'Method:Mesh:Size:XStart': 30, 'Method:Mesh:Size:XEnd': 30 },
      x: ['X+', [3, 0, 0], [5, 0, 0]],
      y: ['Y+', [3, 0, 2], [3, 0, 4]]
    }
  ];

  it.each(cases)('$name', ({ values, x, y }) => {
    const { arrows } = sceneOf(values);
    expect(arrows.x.label.text).toBe(x[0]);
    close(arrows.x.line.from, x[1]);
    close(arrows.x.line.to, x[2]);
    expect(arrows.y.label.text).toBe(y[0]);
    close(arrows.y.line.from, y[1]);
    close(arrows.y.line.to, y[2]);
    // The label stands 0.2 beyond the arrow's tip, 0.1 up.
    const tip = arrows.x.line.to;
    const sx = Math.sign(tip[0] - arrows.x.line.from[0]);
    close(arrows.x.label.at, [tip[0] + 0.2 * sx, 0.1, tip[2]]);
  });

  it('keeps the block over the scan range whichever way it runs', () => {
    const reversed = sceneOf({ 'Method:Mesh:Size:XStart': 60, 'Method:Mesh:Size:XEnd': 0 });
    close(reversed.specimen.block.size, [6.2, 4, 4.2]);
    close(reversed.specimen.block.position, [3, 2, 0]);
    const single = sceneOf({ 'Method:Mesh:Size:XStart': 30, 'Method:Mesh:Size:XEnd': 30 });
    close(single.specimen.block.size, [0.2, 4, 4.2]);
    close(single.specimen.grids[0].size, [0, 4]);
  });
});

describe('the top face', () => {
  it('follows the centre depth, carrying grids, transmitter and beam, while the defect stays 1 above the bottom', () => {
    const deep = sceneOf({ [DEPTH]: 50 });
    expect(deep.specimen.height).toBe(6);
    close(deep.specimen.block.size, [6.2, 6, 4.2]);
    close(deep.specimen.block.position, [3, 3, 0]);
    deep.specimen.grids.forEach((g) => close(g.position, [3, 6.01, 0]));
    close(deep.transmitter.base, [0, 6, 0]);
    close(deep.transmitter.beam.to, [3.536, 2.464, 0]);
    close(deep.spotLight.position, [3, 13, 0]);
    if (deep.defect?.kind !== 'sphere') throw new Error('expected the sphere');
    close(deep.defect.centre, [0, 1, 0]);
    close(deep.defect.stem.to, [0, 6, 0]);
  });

  it('is the back-wall depth for the surface-breaking crack, which draws nothing visible', () => {
    const scene = sceneOf({ [VARIANT]: 19, 'Defect:Surfaces:Backwall:Depth': 50 });
    expect(scene.specimen.height).toBe(5);
    scene.specimen.grids.forEach((g) => close(g.position, [3, 5.01, 0]));
    close(scene.transmitter.base, [0, 5, 0]);
    const defect = scene.defect;
    if (defect?.kind !== 'surfaceBreaking') throw new Error('expected the surface-breaking crack');
    expect(defect.face.width * defect.face.height).toBe(0);
    for (const line of defect.lines) expect(length(line.from, line.to)).toBeLessThan(0.02);
    expect(defect.spheres.map((s) => s.color)).toEqual(['red', 'black', 'green']);
    for (const sphere of defect.spheres) {
      expect(sphere.radius).toBe(0.025);
      expect(length(sphere.centre, [0, 0, 0])).toBeLessThan(0.02);
    }
  });

  it('reads a sweep by its start value, and an emptied value as 0', () => {
    const tree = treeWith({ [DEPTH]: 40 });
    (tree.findChildByPattern(DEPTH) as NumberParameter).end = 90;
    expect(setupSceneOf(readSetupInputs(tree)).specimen.height).toBe(5);
    expect(sceneOf({ [DEPTH]: null }).specimen.height).toBe(1);
  });
});

describe('the beam', () => {
  const cases: { name: string; angle: number; skew: number; end: Vec3 }[] = [
    { name: 'angle 0 points straight down', angle: 0, skew: 0, end: [0, -1, 0] },
    { name: 'angle 90, skew 0 runs along +x, level with the top', angle: 90, skew: 0, end: [5, 4, 0] },
    { name: 'angle 90, skew 90 turns towards +z', angle: 90, skew: 90, end: [0, 4, 5] },
    { name: 'angle 60, skew -90 leans towards -z', angle: 60, skew: -90, end: [0, 1.5, -4.33] },
    { name: 'angle 45, skew 180 leans towards -x', angle: 45, skew: 180, end: [-3.536, 0.464, 0] }
  ];
  it.each(cases)('$name', ({ angle, skew, end }) => {
    const { beam } = sceneOf({
      'Transmitter:BeamAngles:Angle': angle,
      'Transmitter:BeamAngles:SkewAngle': skew
    }).transmitter;
    close(beam.to, end);
  });

  it("leaves from the transmitter position, the tree's Y being the view's z", () => {
    const { transmitter } = sceneOf({ 'Transmitter:Position:X': 15, 'Transmitter:Position:Y': -8 });
    close(transmitter.base, [1.5, 4, -0.8]);
    close(transmitter.beam.to, [1.5 + 3.536, 0.464, -0.8]);
  });
});

describe('defect shapes', () => {
  const at = { 'Defect:Position:X': 20, 'Defect:Position:Y': 35 };
  const scan = { 'Method:Mesh:Size:YStart': -20, 'Method:Mesh:Size:YEnd': 40 };

  it('draws the inclusion as the cavity, the circular crack as a flat disc, the spheroid by its two diameters', () => {
    const sizes = {
      ...at,
      'Defect:Specification:Measurement:Diameter': 8,
      'Defect:Specification:Measurement:DiameterParallel': 12,
      'Defect:Specification:Measurement:DiameterPerpendicular': 6
    };
    const inclusion = sceneOf({ ...sizes, [VARIANT]: 2 }).defect;
    expect(inclusion).toMatchObject({ kind: 'sphere', variant: 2, radius: 0.4 });
    const disc = sceneOf({ ...sizes, [VARIANT]: 3 }).defect;
    expect(disc).toMatchObject({ kind: 'disc', radius: 0.4, segments: 32 });
    const spheroid = sceneOf({ ...sizes, [VARIANT]: 4 }).defect;
    if (spheroid?.kind !== 'spheroid') throw new Error('expected the spheroid');
    const semiAxes = spheroid.scale.map((s) => s * spheroid.radius);
    close(semiAxes, [0.6, 0.3, 0.6]);
    for (const shape of [inclusion, disc, spheroid]) {
      if (!shape || !('stem' in shape)) throw new Error('expected a shape with its line');
      close(shape.centre, [2, 1, 3.5]);
      close(shape.stem.to, [2, 4, 3.5]);
    }
  });

  it('turns the rectangular crack about z, x towards y', () => {
    const defect = sceneOf({
      ...at,
      [VARIANT]: 5,
      'Defect:Specification:Measurement:Length': 10,
      'Defect:Specification:Measurement:Height': 4,
      'Defect:Specification:Angles:TiltCrack': 90
    }).defect;
    if (defect?.kind !== 'rectangle') throw new Error('expected the rectangle');
    expect([defect.width, defect.height]).toEqual([1, 0.4]);
    close(defect.centre, [2, 1, 3.5]);
    close(turn(defect.rotation, [1, 0, 0]), [0, 1, 0]);
  });

  it("runs the strip along z over the scan length, centred on the defect's Y, leaning to +x", () => {
    const defect = sceneOf({
      ...at,
      ...scan,
      [VARIANT]: 7,
      'Defect:Specification:Measurement:Height': 4,
      'Defect:Specification:Angles:TiltCrack': 30
    }).defect;
    if (defect?.kind !== 'strip') throw new Error('expected the strip');
    expect(defect.width).toBeCloseTo(6, 9);
    expect(defect.height).toBeCloseTo(0.4, 9);
    close(defect.centre, [2, 1, 3.5]);
    // Width along z; height leaning from the vertical by the tilt, towards +x.
    close(turn(defect.rotation, [1, 0, 0]).map(Math.abs), [0, 0, 1]);
    close(turn(defect.rotation, [0, 1, 0]), [0.5, Math.cos(Math.PI / 6), 0]);
  });

  it("lays the side-drilled hole along z across the whole scan, centred on the scan whatever the defect's Y", () => {
    const defect = sceneOf({
      ...at,
      ...scan,
      [VARIANT]: 8,
      'Defect:Specification:Measurement:Diameter': 3
    }).defect;
    if (defect?.kind !== 'hole') throw new Error('expected the hole');
    close(defect.centre, [2, 1, 1]);
    expect(defect.radius).toBeCloseTo(0.15, 9);
    expect(defect.length).toBeCloseTo(6, 9);
    expect(defect.radialSegments).toBe(32);
    close(turn(defect.rotation, [0, 1, 0]).map(Math.abs), [0, 0, 1]);
  });

  it.each([0, 6, 9, 20])('draws nothing for variant %i', (variant) => {
    expect(sceneOf({ [VARIANT]: variant }).defect).toBeNull();
  });

  it('names every variant of the catalogue by a shape of its own', () => {
    const variants = (TreeCodec.new().findChildByPattern(VARIANT) as SelectParameter).options;
    const kinds = variants.map((o) => sceneOf({ [VARIANT]: o.value }).defect?.kind);
    expect(kinds).toEqual([
      'sphere',
      'sphere',
      'disc',
      'spheroid',
      'rectangle',
      'strip',
      'hole',
      'surfaceBreaking'
    ]);
  });
});

describe('grid lines', () => {
  it("are spaced by the steps' magnitudes, the block half a step wider on each side", () => {
    const scene = sceneOf({ 'Method:Mesh:Size:XIncrement': 5, 'Method:Mesh:Size:YIncrement': -4 });
    expect(scene.specimen.grids.map((g) => g.step)).toEqual([0.5, 0.4]);
    close(scene.specimen.block.size, [6.5, 4, 4.4]);
  });
});
