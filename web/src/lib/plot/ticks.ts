// Which category labels of a plot axis are shown, with how many decimals, and how much room they
// take: the library's own thinning counts categories, not values, so it would show odd positions
// and let zoomed sample labels repeat.

/**
 * Pixels that a label of this text takes across: 0.64 em a character is at least as wide as a
 * digit, a minus or a point of the usual sans-serif faces.
 */
export function labelWidth(text: string, fontSize = 12): number {
  return Math.ceil(text.length * 0.64 * fontSize);
}

/** Whether a is a whole multiple of b, allowing for the error of decimal steps in binary. */
function isMultiple(a: number, b: number): boolean {
  const q = a / b;
  return Math.abs(q - Math.round(q)) < 1e-6;
}

/**
 * The round steps (1, 2 and 5 times a power of ten) from the smallest not below `least`, in
 * increasing order.
 */
function* roundSteps(least: number): Generator<number> {
  let power = 10 ** Math.floor(Math.log10(least));
  for (;;) {
    for (const m of [1, 2, 5]) {
      const step = Number((m * power).toPrecision(12));
      if (step >= least * (1 - 1e-9)) yield step;
    }
    power *= 10;
  }
}

/**
 * The fewest decimals, at least `least`, with which values `step` apart never read the same:
 * one unit of the last decimal must not exceed the step.
 */
export function decimalsFor(step: number, least = 1): number {
  const s = Math.abs(step);
  if (!(s > 0) || !Number.isFinite(s)) return least;
  let decimals = least;
  while (decimals < 10 && 10 ** -decimals > s * (1 + 1e-9)) decimals++;
  return decimals;
}

/** How many labels of this extent fit along an axis of this many pixels, at least one. */
export function labelCapacity(axisPixels: number, labelPixels: number): number {
  if (!(axisPixels > 0) || !(labelPixels > 0)) return 1;
  return Math.max(1, Math.floor(axisPixels / labelPixels));
}

/**
 * The shown positions of a scan axis: every value on a round step (a whole multiple of the grid's
 * own spacing), counted from 0 so that 0 is shown where the axis holds it, with the step as small
 * as lets at most `capacity` labels stand on the axis.
 */
export function positionLabels(values: readonly number[], capacity: number): (value: number) => boolean {
  if (values.length < 2) return () => true;
  const sorted = [...new Set(values)].sort((a, b) => a - b);
  let spacing = Infinity;
  for (let i = 1; i < sorted.length; i++) spacing = Math.min(spacing, sorted[i] - sorted[i - 1]);
  // The grid's offset from 0, so that an axis off the round values (1, 3, 5, ...) still shows some.
  const offset = sorted[0] - Math.floor(sorted[0] / spacing + 1e-9) * spacing;
  const count = (step: number) => sorted.filter((v) => isMultiple(v - offset, step)).length;
  let step = spacing;
  for (const candidate of roundSteps(spacing)) {
    if (candidate > spacing * sorted.length) break;
    if (isMultiple(candidate, spacing) && count(candidate) <= capacity) {
      step = candidate;
      break;
    }
  }
  // A spacing that no round step is a multiple of (0.3 mm, say): every so many positions.
  if (count(step) > capacity) step = Math.ceil(sorted.length / capacity) * spacing;
  return (value: number) => isMultiple(value - offset, step);
}

/**
 * The labels of a sample axis whose values run evenly, `delta` apart from one category to the
 * next: every `every`-th category from the first is labelled, so that at most `capacity` labels
 * stand among the `visible` categories, on a round step of the values where the spacing allows;
 * `decimals` is as many as that step needs, at least one.
 */
export function sampleLabels(
  delta: number,
  visible: number,
  capacity: number
): { every: number; decimals: number } {
  const d = Math.abs(delta);
  const least = Math.max(1, Math.ceil(visible / Math.max(1, capacity)));
  if (!(d > 0) || !Number.isFinite(d)) return { every: least, decimals: 1 };
  let every = least;
  for (const candidate of least === 1 ? [] : roundSteps(least * d)) {
    if (candidate > least * d * 4) break;
    const n = Math.round(candidate / d);
    if (n >= least && isMultiple(candidate, d)) {
      every = n;
      break;
    }
  }
  return { every, decimals: decimalsFor(every * d) };
}
