// A 3D label as a picture of its text on a flat rectangle. The text is drawn once on a 2D
// canvas and shown as a texture: under software GL a signed-distance text renderer costs the
// web process a second GL context, a worker and a shader of its own for four short labels.

/** What a 2D canvas measured of the text, in pixels at the drawing size. */
export interface TextMetrics2D {
  width: number;
  ascent: number;
  descent: number;
}

/** Where the text is drawn on its canvas, and the rectangle that shows it, in view units. */
export interface LabelPicture {
  /** The canvas's size in pixels. */
  canvas: [number, number];
  /** Where the text's baseline starts on the canvas, in pixels. */
  baseline: [number, number];
  /** The rectangle's width and height. */
  size: [number, number];
  /** The rectangle's centre from the label's point: the text centred across, its top at the point. */
  offset: [number, number];
}

/** The font's pixel size on the label's canvas: sharp at the closest the camera comes to a label. */
export const LABEL_PIXELS = 128;

/** The empty border around the text on the canvas, in pixels, so that no edge of a glyph is cut. */
const PAD = 4;

/**
 * The picture of a text measured at `pixels` per font size, shown `fontSize` view units high: a
 * pixel of the canvas is fontSize / pixels of the view either way, so the text keeps its shape.
 */
export function labelPicture(metrics: TextMetrics2D, fontSize: number, pixels = LABEL_PIXELS): LabelPicture {
  const width = Math.ceil(metrics.width) + 2 * PAD;
  const height = Math.ceil(metrics.ascent + metrics.descent) + 2 * PAD;
  const unit = fontSize / pixels;
  return {
    canvas: [width, height],
    baseline: [PAD, PAD + metrics.ascent],
    size: [width * unit, height * unit],
    offset: [0, -(height / 2 - PAD) * unit]
  };
}
