import { describe, expect, it } from 'vitest';
import { manualFrames } from '$lib/scene/fixtures/manualFrames';
import { FramePump } from './framePump';

describe('drawing the 3D view on demand', () => {
  it('asks for no frame until something is to be drawn, and one for several asks', () => {
    const frames = manualFrames();
    const drawn: number[] = [];
    const pump = new FramePump((time) => drawn.push(time), undefined, frames.source);
    expect(frames.asked()).toBe(0);
    pump.request();
    pump.request();
    pump.request();
    expect(frames.asked()).toBe(1);
    frames.tick(16);
    expect(drawn).toEqual([16]);
    // Idle: nothing more is asked of the web view.
    expect(frames.asked()).toBe(0);
    frames.tick(32);
    expect(drawn).toEqual([16]);
  });

  it('goes on while the scene wants more frames, and stops when it no longer does', () => {
    const frames = manualFrames();
    let left = 2;
    let drawn = 0;
    const pump = new FramePump(
      () => drawn++,
      () => left-- > 0,
      frames.source
    );
    pump.request();
    for (let i = 0; i < 5; i++) frames.tick();
    expect(drawn).toBe(3);
    expect(frames.asked()).toBe(0);
  });

  it('draws nothing while paused, and one frame with every change on resuming', () => {
    const frames = manualFrames();
    let drawn = 0;
    const pump = new FramePump(
      () => drawn++,
      () => true,
      frames.source
    );
    pump.request();
    pump.pause();
    // The frame asked before the pause is given back.
    expect(frames.asked()).toBe(0);
    pump.request();
    pump.request();
    frames.tick();
    expect(drawn).toBe(0);
    expect(pump.paused).toBe(true);
    pump.resume();
    expect(frames.asked()).toBe(1);
    frames.tick();
    expect(drawn).toBe(1);
  });

  it('draws once on resuming even when nothing was asked while paused', () => {
    const frames = manualFrames();
    let drawn = 0;
    const pump = new FramePump(() => drawn++, undefined, frames.source);
    pump.pause();
    pump.resume();
    pump.resume();
    frames.tick();
    expect(drawn).toBe(1);
  });

  it('never draws again once stopped', () => {
    const frames = manualFrames();
    let drawn = 0;
    const pump = new FramePump(
      () => drawn++,
      () => true,
      frames.source
    );
    pump.request();
    pump.stop();
    pump.request();
    pump.pause();
    pump.resume();
    frames.tick();
    expect(drawn).toBe(0);
    expect(frames.asked()).toBe(0);
  });
});
