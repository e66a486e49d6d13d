import { describe, expect, it } from 'vitest';
import { manualFrames } from '$lib/scene/fixtures/manualFrames';
import { LatestInFrame } from './latestDraw';

describe('drawing a chart in the next frame', () => {
  it('draws only the latest of the contents handed over before a frame, once', () => {
    const frames = manualFrames();
    const drawn: string[] = [];
    const chart = new LatestInFrame<string>((v) => drawn.push(v), frames.source);
    // A load empties the view, the metadata comes, the view at the old cursor, then at the new.
    for (const view of ['empty', 'metadata', 'old cursor', 'new cursor']) chart.put(view);
    expect(frames.asked()).toBe(1);
    expect(chart.waiting).toBe(true);
    expect(drawn).toEqual([]);
    frames.tick();
    expect(drawn).toEqual(['new cursor']);
    expect(chart.waiting).toBe(false);
    frames.tick();
    expect(drawn).toEqual(['new cursor']);
  });

  it('draws each content that a frame could show', () => {
    const frames = manualFrames();
    const drawn: number[] = [];
    const chart = new LatestInFrame<number>((v) => drawn.push(v), frames.source);
    for (const reply of [1, 2, 3]) {
      chart.put(reply);
      frames.tick();
    }
    expect(drawn).toEqual([1, 2, 3]);
    expect(frames.asked()).toBe(0);
  });

  it('draws at once on a flush, and nothing after a cancel', () => {
    const frames = manualFrames();
    const drawn: number[] = [];
    const chart = new LatestInFrame<number>((v) => drawn.push(v), frames.source);
    chart.put(1);
    chart.flush();
    expect(drawn).toEqual([1]);
    // The frame asked for finds nothing left.
    frames.tick();
    expect(drawn).toEqual([1]);
    chart.put(2);
    chart.cancel();
    expect(frames.asked()).toBe(0);
    frames.tick();
    expect(drawn).toEqual([1]);
    chart.put(3);
    frames.tick();
    expect(drawn).toEqual([1, 3]);
  });
});
