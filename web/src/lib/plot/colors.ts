// Colour scales of the heat maps and the mixing of a value's colour between their stops.

export type Rgb = readonly [number, number, number];

/** The colour scales offered on the results page, low end first; the first is the start scale. */
export const COLOR_SCALES = [
  {
    key: 'ultravision',
    colors: [
      'rgb(250, 252, 254)',
      'rgb(121,175,234)',
      'rgb(23,49,151)',
      'rgb(68,160,126)',
      'rgb(250,238,24)',
      'rgb(206,117,56)',
      'rgb(141,12,29)'
    ]
  },
  {
    key: 'grayscale',
    colors: [
      'rgb(255, 255, 255)',
      'rgb(230,230,230)',
      'rgb(200,200,200)',
      'rgb(150,150,150)',
      'rgb(100,100,100)',
      'rgb(50,50,50)',
      'rgb(0,0,0)'
    ]
  },
  {
    key: 'rainbow',
    colors: [
      'rgb(128, 0, 0)',
      'rgb(255, 0, 0)',
      'rgb(255, 255, 0)',
      'rgb(0, 255, 0)',
      'rgb(0, 255, 255)',
      'rgb(0, 0, 255)',
      'rgb(128, 0, 128)'
    ]
  },
  {
    key: 'magma',
    colors: [
      'rgb(252, 253, 191)',
      'rgb(254,165,113)',
      'rgb(222,74,103)',
      'rgb(170,51,124)',
      'rgb(128,37,130)',
      'rgb(74,21,121)',
      'rgb(0, 0, 3)'
    ]
  },
  {
    key: 'parula',
    colors: [
      'rgb(244,228,28)',
      'rgb(233,185,78)',
      'rgb(145,190,114)',
      'rgb(37,180,169)',
      'rgb(8,152,209)',
      'rgb(4,108,224)',
      'rgb(53,42,134)'
    ]
  }
] as const satisfies readonly { key: string; colors: readonly string[] }[];

/**
 * The key of the offered scale with these colours, so that the list marks the scale in force
 * however the page came back to it; null for colours that are none of them.
 */
export function scaleKeyOf(colors: readonly string[]): string | null {
  const same = (a: readonly string[]) => a.length === colors.length && a.every((c, i) => c === colors[i]);
  return COLOR_SCALES.find((s) => same(s.colors))?.key ?? null;
}

/** The scale's name as the picker shows it: the key with its first letter in upper case. */
export function scaleLabel(key: string): string {
  return key.charAt(0).toUpperCase() + key.slice(1);
}

/** A left-to-right gradient through the scale's colours, for the picker's swatches. */
export function scaleGradient(colors: readonly string[]): string {
  return `linear-gradient(to right, ${colors.join(', ')})`;
}

/** Reads "rgb(r,g,b)", blanks allowed; anything else is refused. */
export function parseRgb(text: string): Rgb {
  const m = /^\s*rgb\(\s*(\d+(?:\.\d+)?)\s*,\s*(\d+(?:\.\d+)?)\s*,\s*(\d+(?:\.\d+)?)\s*\)\s*$/.exec(text);
  if (!m) throw new Error(`not a colour: ${text}`);
  return [Number(m[1]), Number(m[2]), Number(m[3])];
}

/**
 * The colour of a value: the stops stand evenly over [low, high], a value between two stops
 * takes the linear mix of their channels, one outside the range the colour of the nearer end.
 */
export function mixColor(stops: readonly Rgb[], value: number, low: number, high: number): Rgb {
  const t = Math.min(1, Math.max(0, (value - low) / (high - low)));
  const pos = t * (stops.length - 1);
  const i = Math.min(stops.length - 2, Math.floor(pos));
  const f = pos - i;
  const a = stops[i];
  const b = stops[i + 1];
  return [a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f];
}

function rgbText(color: Rgb): string {
  return `rgb(${color.map((c) => Math.round(c)).join(',')})`;
}

/**
 * The colour list handed to the chart's continuous colour map: the scale mixed at `steps`
 * evenly spaced values. The chart mixes linearly between neighbours, so with steps a multiple
 * of the stop gaps plus one the colours it gives are exactly those of `mixColor`.
 */
export function colorRamp(scale: readonly string[], steps = 61): string[] {
  const stops = scale.map(parseRgb);
  const out: string[] = [];
  for (let s = 0; s < steps; s++) out.push(rgbText(mixColor(stops, s / (steps - 1), 0, 1)));
  return out;
}
