import { flushSync } from 'svelte';
import { describe, expect, it } from 'vitest';
import { ValidationRules } from '$lib/model/rules/validation';
import { NumberParameter, TreeCodec } from './index';

// What the editor relies on: an effect that reads a leaf runs again when the leaf changes, and
// only then; a rule that reads another leaf follows that leaf.
describe('observable tree', () => {
  it('re-runs an effect on a change of a value it reads, not on setting the same value', () => {
    const tree = TreeCodec.new();
    const leaf = tree.findChildByPattern('Method:Mesh:Size:XStart') as NumberParameter;
    const seen: unknown[] = [];
    const stop = $effect.root(() => {
      $effect(() => {
        seen.push(leaf.value);
      });
    });
    flushSync();
    leaf.value = 5;
    flushSync();
    leaf.value = 5;
    flushSync();
    stop();
    expect(seen).toEqual([seen[0], 5]);
    expect(seen[0]).not.toBe(5);
  });

  it('re-checks a leaf when a leaf its rule reads changes', () => {
    const tree = TreeCodec.new();
    ValidationRules.initialize(tree);
    const increment = tree.findChildByPattern('Method:Mesh:Size:XIncrement') as NumberParameter;
    const start = tree.findChildByPattern('Method:Mesh:Size:XStart') as NumberParameter;
    const end = tree.findChildByPattern('Method:Mesh:Size:XEnd') as NumberParameter;
    const results: boolean[] = [];
    const stop = $effect.root(() => {
      $effect(() => {
        results.push(increment.validator.start.valid);
      });
    });
    flushSync();
    increment.value = 2;
    flushSync();
    end.value = Number(start.value) - 1; // a rising increment now walks away from the end
    flushSync();
    stop();
    expect(results[0]).toBe(true);
    expect(results[results.length - 1]).toBe(false);
  });
});
