// The canvas's frames on demand. The 3D library runs its frame loop on every frame of the web
// view, drawing only when something changed, so even a still scene keeps the web process busy
// some sixty times a second. Here its loop is taken off the web view's clock and run by a pump
// that asks for a frame only when something invalidates the scene or the canvas changes size,
// and for none while the view is hidden.
import { useScheduler, useThrelte } from '@threlte/core';
import { untrack } from 'svelte';
import { Vector2 } from 'three';
import { FramePump } from '$lib/scene/framePump';

/**
 * Called while the canvas's first child is made, before anything inside it: every component
 * made after it asks for its frames through the pump. `shown` says whether the view is shown.
 */
export function drawOnDemand(shown: () => boolean): FramePump {
  const scheduling = useScheduler();
  const { renderer, size, dpr } = useThrelte();
  const pump = new FramePump(
    (time) => {
      scheduling.scheduler.run(time);
      scheduling.resetFrameInvalidation();
    },
    // A task that animates asks for every frame while it runs.
    () => scheduling.autoInvalidations.size > 0
  );
  renderer.setAnimationLoop(null);
  const invalidate = scheduling.invalidate;
  const advance = scheduling.advance;
  scheduling.invalidate = () => {
    invalidate();
    pump.request();
  };
  scheduling.advance = () => {
    advance();
    pump.request();
  };
  // The canvas's own settings and size were set before the pump was there: the first frame
  // draws them, and every later change is one more frame.
  $effect.pre(() => {
    void size.current;
    void dpr.current;
    untrack(() => scheduling.invalidate());
  });
  // Hidden, the canvas gives its drawing buffers back at once, without a frame drawn for it.
  // Shown again it takes back its size, which the library, having drawn no frame at one pixel,
  // still holds for its own; a window resized meanwhile is the library's to follow.
  let kept: Vector2 | null = null;
  $effect.pre(() => {
    if (shown()) {
      if (kept) renderer.setSize(kept.x, kept.y);
      kept = null;
      return pump.resume();
    }
    pump.pause();
    kept ??= renderer.getSize(new Vector2());
    renderer.setSize(1, 1, false);
  });
  $effect(() => () => pump.stop());
  return pump;
}
