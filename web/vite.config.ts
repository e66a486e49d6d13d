import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vitest/config';

// The tree and its rules are tested as the pages compile them, so that their effects and
// derived values behave as in the web view.
const webStateEnvironment = './tests/support/webEnvironment.ts';

export default defineConfig({
  plugins: [tailwindcss(), sveltekit()],
  // Tests resolve packages as the web view does: Svelte's client build, in which effects run.
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  test: {
    include: ['src/**/*.test.ts', 'tests/**/*.test.ts'],
    // The suites often run on a machine busy with other builds; a case that walks whole trees
    // may then take longer than the default five seconds without anything being wrong.
    testTimeout: 30_000,
    environment: 'node',
    environmentMatchGlobs: [
      ['src/lib/model/tree/**', webStateEnvironment],
      ['src/lib/model/rules/**', webStateEnvironment],
      ['src/lib/model/frame/**', webStateEnvironment],
      ['src/lib/model/project/**', webStateEnvironment],
      ['src/lib/stores/frame/**', webStateEnvironment],
      ['src/lib/stores/archive/**', webStateEnvironment],
      ['src/lib/stores/presets/**', webStateEnvironment],
      ['src/lib/stores/results/**', webStateEnvironment],
      ['src/lib/stores/preprocessor/**', webStateEnvironment],
      ['src/lib/components/**', webStateEnvironment],
      ['src/lib/scene/**', webStateEnvironment]
    ]
  }
});
