// Views the plots leave undrawn for a moment: a load fetches the views at the cursor as it stood,
// then moves the cursor to the run's centre, where they are fetched again. A view fetched at a
// position the cursor is about to leave is still taken by the store, but its plot waits for the
// view at the new position: drawing a whole heat map or A-scan that is replaced a moment later
// cost a first load as much again as the drawing that stays.

export type HeldView = 'signal' | 'side' | 'front';

export class HeldViews {
  signal = $state(false);
  side = $state(false);
  front = $state(false);

  /** Holds these views and only these. */
  hold(views: readonly HeldView[]): void {
    for (const view of ['signal', 'side', 'front'] as const) {
      const held = views.includes(view);
      if (this[view] !== held) this[view] = held;
    }
  }

  release(views: readonly HeldView[] = ['signal', 'side', 'front']): void {
    for (const view of views) if (this[view]) this[view] = false;
  }
}

/**
 * The views whose position changes when the cursor goes from `from` to `to` (number texts): the
 * A-scan at x and y, the side view at y, the front view at x.
 */
export function viewsMoved(from: { x: string; y: string }, to: { x: string; y: string }): HeldView[] {
  const x = from.x !== to.x;
  const y = from.y !== to.y;
  const moved: HeldView[] = [];
  if (x || y) moved.push('signal');
  if (y) moved.push('side');
  if (x) moved.push('front');
  return moved;
}
