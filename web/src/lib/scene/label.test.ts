import { describe, expect, it } from 'vitest';
import { labelPicture } from './label';

describe('labelPicture', () => {
  // The rectangle's top and bottom edges, and the text's top, relative to the label's point.
  const edges = (
    metrics: { width: number; ascent: number; descent: number },
    fontSize: number,
    pixels: number
  ) => {
    const p = labelPicture(metrics, fontSize, pixels);
    const unit = fontSize / pixels;
    const top = p.offset[1] + p.size[1] / 2;
    return { p, unit, top, bottom: top - p.size[1], textTop: top - (p.baseline[1] - metrics.ascent) * unit };
  };

  it.each([
    { text: 'X+', metrics: { width: 154, ascent: 120, descent: 34 }, fontSize: 0.2, pixels: 128 },
    {
      text: 'Transmitter',
      metrics: { width: 845.3, ascent: 119.6, descent: 33.2 },
      fontSize: 0.2,
      pixels: 128
    },
    { text: 'small font', metrics: { width: 60, ascent: 12, descent: 4 }, fontSize: 0.05, pixels: 16 }
  ])(
    '$text: the text centred across its point, its top at the point, at the font size',
    ({ metrics, fontSize, pixels }) => {
      const { p, unit, textTop, bottom } = edges(metrics, fontSize, pixels);
      expect(p.offset[0]).toBe(0);
      expect(textTop).toBeCloseTo(0, 9);
      // The whole text is on the canvas: the baseline leaves room for the descent below it.
      expect(p.canvas[0]).toBeGreaterThanOrEqual(metrics.width);
      expect(p.baseline[0] * 2 + metrics.width).toBeLessThanOrEqual(p.canvas[0]);
      expect(p.baseline[1] + metrics.descent).toBeLessThanOrEqual(p.canvas[1]);
      expect(bottom).toBeLessThanOrEqual(-(metrics.ascent + metrics.descent) * unit);
      // A canvas pixel is as wide as it is high in the view.
      expect(p.size[0] / p.canvas[0]).toBeCloseTo(p.size[1] / p.canvas[1], 12);
      expect(p.size[1] / p.canvas[1]).toBeCloseTo(fontSize / pixels, 12);
      expect(Number.isInteger(p.canvas[0]) && Number.isInteger(p.canvas[1])).toBe(true);
    }
  );

  it('grows with the font size and keeps its pixels', () => {
    const metrics = { width: 300, ascent: 100, descent: 30 };
    const small = labelPicture(metrics, 0.2, 128);
    const large = labelPicture(metrics, 0.4, 128);
    expect(large.canvas).toEqual(small.canvas);
    expect(large.size[0]).toBeCloseTo(2 * small.size[0], 12);
    expect(large.size[1]).toBeCloseTo(2 * small.size[1], 12);
  });
});
