import { flushSync } from 'svelte';
import { describe, expect, it } from 'vitest';
import { ProjectStore } from '$lib/stores/project';
import { NumberParameter, SelectParameter } from '$lib/model/tree';
import { readSetupInputs, setupSceneOf } from './setup';

// The view computes its scene inside an effect, as the component does; every change of the
// open project or of a leaf it reads must reach it.
describe('following the open project', () => {
  it('recomputes on a leaf change, a variant change and a replaced project', () => {
    const store = new ProjectStore();
    const heights: number[] = [];
    const kinds: (string | undefined)[] = [];
    const stop = $effect.root(() => {
      $effect(() => {
        const scene = setupSceneOf(readSetupInputs(store.active.data.tree!));
        heights.push(scene.specimen.height);
        kinds.push(scene.defect?.kind);
      });
    });
    flushSync();
    const tree = store.active.data.tree!;
    (tree.findChildByPattern('Defect:Specification:Measurement:CentreDepth') as NumberParameter).value = 50;
    flushSync();
    (tree.findChildByPattern('Defect:Specification:Variant') as SelectParameter).value = 8;
    flushSync();
    // A leaf the view does not read changes nothing.
    (tree.findChildByPattern('Method:Material:Density') as NumberParameter).value = 1;
    flushSync();
    store.new();
    flushSync();
    stop();
    expect(heights).toEqual([4, 6, 6, 4]);
    expect(kinds).toEqual(['sphere', 'sphere', 'hole', 'sphere']);
  });
});
