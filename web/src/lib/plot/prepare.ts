// Work done ahead of a user's first action, in an idle moment of the page.
import type { TopPoint, ViewPoint } from '$lib/host/commands';
import type { PlotMetadata } from './units';

export type Idle = (work: () => void) => void;

export const onIdle: Idle = (work) => {
  const idle = (
    globalThis as { requestIdleCallback?: (cb: () => void, options?: { timeout: number }) => number }
  ).requestIdleCallback;
  if (idle) idle(work, { timeout: 500 });
  else setTimeout(work, 0);
};

/** A made-up run in the shapes the results store holds, for drawing the plots once off the screen. */
export interface PracticeRun {
  meta: PlotMetadata;
  top: TopPoint[];
  signal: { x: number; y: number }[];
  /** A side view: [x, sample index, value], position outer. */
  view: ViewPoint[];
}

/**
 * A run of `columns` by `rows` positions (1 mm apart, centred on 0) with `samples` samples each:
 * an echo that moves down the A-scans across the grid, so that every cell of the views has a
 * value of its own and the colours cover the whole scale, as a real run's do.
 */
export function practiceRun(columns: number, rows: number, samples: number): PracticeRun {
  const x0 = -Math.floor(columns / 2);
  const y0 = -Math.floor(rows / 2);
  const echo = (p: number, k: number) => Math.cos(k / 3) * Math.exp(-(((k - samples / 2 - 4 * p) / 40) ** 2));
  const top: TopPoint[] = [];
  for (let j = 0; j < rows; j++)
    for (let i = 0; i < columns; i++) top.push([x0 + i, y0 + j, (-80 * ((i * 7 + j * 3) % 9)) / 8]);
  const view: ViewPoint[] = [];
  for (let i = 0; i < columns; i++)
    for (let k = 0; k < samples; k++) view.push([x0 + i, k, echo(i - columns / 2, k)]);
  const signal = Array.from({ length: samples }, (_, k) => ({ x: k, y: echo(0, k) }));
  const range = (start: number, n: number) => ({ start, end: start + n - 1, increment: 1 });
  return {
    meta: {
      wavespeeds: { compressional: 5900, shear: 3230 },
      coordinates: { x: range(x0, columns), y: range(y0, rows) },
      timegate: { start: 0, end: 0.02 * (samples - 1), increment: 0.02 },
      calibration: { diameter: 0, depth: 0 },
      amplitude: 0,
      samples
    },
    top,
    signal,
    view
  };
}
