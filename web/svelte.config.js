import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  kit: {
    adapter: adapter({ pages: 'build', assets: 'build', fallback: undefined, strict: true }),
    // The program serves its pages at the root of its own scheme and answers any unknown
    // route with the page shell, so references start at the root: a page shell served for
    // "/a/b/c" still finds its scripts.
    paths: { relative: false },
    // Imports from outside a module's own folder name their place from the root of what they
    // reach: the pages' library ($lib), the page suites' support and the build's configuration.
    alias: { $tests: 'tests', $config: '../config' },
    // A fixed name instead of the build time: the same pages give the same files, so an
    // unchanged page build does not make the program embed and link them again.
    version: { name: 'kelvara' }
  }
};

export default config;
