// Where a tooltip stands beside its element so that the whole of it is inside the window: the
// first side in order of preference that has room, centred on the element if it fits so, else
// lined up with the element's start or end.

export type TooltipSide = 'top' | 'bottom' | 'left' | 'right';
export type TooltipAlign = 'center' | 'start' | 'end';

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface Size {
  width: number;
  height: number;
}

export interface TooltipPlacement {
  side: TooltipSide;
  align: TooltipAlign;
}

/** The tooltip's distance from its element, as the tooltip style sets it. */
const TOOLTIP_OFFSET = 8;

const ALIGNS: readonly TooltipAlign[] = ['center', 'start', 'end'];

/** The box the tooltip takes for a placement. */
export function tooltipBox(
  anchor: Box,
  tip: Size,
  { side, align }: TooltipPlacement,
  offset = TOOLTIP_OFFSET
): Box {
  const along = (start: number, length: number, size: number) =>
    align === 'center' ? start + (length - size) / 2 : align === 'start' ? start : start + length - size;
  switch (side) {
    case 'top':
      return {
        left: along(anchor.left, anchor.width, tip.width),
        top: anchor.top - offset - tip.height,
        ...tip
      };
    case 'bottom':
      return {
        left: along(anchor.left, anchor.width, tip.width),
        top: anchor.top + anchor.height + offset,
        ...tip
      };
    case 'left':
      return {
        left: anchor.left - offset - tip.width,
        top: along(anchor.top, anchor.height, tip.height),
        ...tip
      };
    case 'right':
      return {
        left: anchor.left + anchor.width + offset,
        top: along(anchor.top, anchor.height, tip.height),
        ...tip
      };
  }
}

function inside(box: Box, view: Size): boolean {
  return (
    box.left >= 0 && box.top >= 0 && box.left + box.width <= view.width && box.top + box.height <= view.height
  );
}

/**
 * The placement for a tooltip of size `tip` beside `anchor` in a window of size `view`, trying
 * the sides in the order of `prefer`; when no side has room, the first one, centred.
 */
export function tooltipPlacement(
  anchor: Box,
  tip: Size,
  view: Size,
  prefer: readonly TooltipSide[] = ['bottom', 'top', 'right', 'left']
): TooltipPlacement {
  for (const side of prefer) {
    for (const align of ALIGNS) {
      if (inside(tooltipBox(anchor, tip, { side, align }), view)) return { side, align };
    }
  }
  return { side: prefer[0] ?? 'bottom', align: 'center' };
}

// Written out whole, so that the style sheet's build finds them.
const SIDE_CLASS: Record<TooltipSide, string> = {
  top: 'tooltip-top',
  bottom: 'tooltip-bottom',
  left: 'tooltip-left',
  right: 'tooltip-right'
};
const ALIGN_CLASS: Record<TooltipAlign, string> = {
  center: 'tooltip-center',
  start: 'tooltip-start',
  end: 'tooltip-end'
};
const CLASSES = [...Object.values(SIDE_CLASS), ...Object.values(ALIGN_CLASS)];

/**
 * Keeps the tooltip of an element with the tooltip style and a tooltip content child inside
 * the window: placed when the element is laid out, and afresh each time the pointer or the focus
 * comes to it.
 */
export function keepTooltipInWindow(node: HTMLElement, prefer?: readonly TooltipSide[]) {
  const place = () => {
    const tip = node.querySelector<HTMLElement>(':scope > .tooltip-content');
    if (!tip) return;
    const r = node.getBoundingClientRect();
    const { side, align } = tooltipPlacement(
      { left: r.left, top: r.top, width: r.width, height: r.height },
      { width: tip.offsetWidth, height: tip.offsetHeight },
      { width: window.innerWidth, height: window.innerHeight },
      prefer
    );
    node.classList.remove(...CLASSES);
    node.classList.add(SIDE_CLASS[side], ALIGN_CLASS[align]);
  };
  // Placed once laid out, so that it is right before the first hover too, and again as the
  // window or the element changes.
  const first = requestAnimationFrame(place);
  const observer = new ResizeObserver(place);
  observer.observe(node);
  node.addEventListener('pointerenter', place);
  node.addEventListener('focusin', place);
  window.addEventListener('resize', place);
  return {
    update(next?: readonly TooltipSide[]) {
      prefer = next;
      place();
    },
    destroy() {
      cancelAnimationFrame(first);
      observer.disconnect();
      node.removeEventListener('pointerenter', place);
      node.removeEventListener('focusin', place);
      window.removeEventListener('resize', place);
    }
  };
}
