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
    environment: 'node',
    environmentMatchGlobs: [
      ['src/lib/state/tree/**', webStateEnvironment],
      ['src/lib/state/rules/**', webStateEnvironment],
      ['src/lib/state/frame/**', webStateEnvironment],
      ['src/lib/state/archive/**', webStateEnvironment],
      ['src/lib/state/presets/**', webStateEnvironment],
      ['src/lib/components/**', webStateEnvironment],
      ['src/lib/scene/**', webStateEnvironment]
    ]
  }
});
