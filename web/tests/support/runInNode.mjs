// Runs a TypeScript module of the pages in Node, compiled as the page suites compile it (Svelte's
// runes, the pages' import aliases), for the end-to-end suites and the benches that make their
// inputs with the pages' own code:
//   node web/tests/support/runInNode.mjs <module> [arguments...]
// The module finds its arguments in process.argv from index 2 on. It writes nothing into the
// checkout: the pages' Vite configuration is not read (Vite would bundle it into node_modules
// and SvelteKit would generate its files into .svelte-kit), and Vite's cache goes to a temporary
// folder that is removed at the end.
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { createServer } from 'vite';
import { ViteNodeRunner } from 'vite-node/client';
import { ViteNodeServer } from 'vite-node/server';
import svelteConfig from '../../svelte.config.js';

const web = fileURLToPath(new URL('../..', import.meta.url));
const [file, ...args] = process.argv.slice(2);
if (!file) {
  console.error('usage: node web/tests/support/runInNode.mjs <module> [arguments...]');
  process.exit(2);
}

// The import places the pages use: $lib and those of the SvelteKit configuration.
const alias = { $lib: path.join(web, 'src/lib') };
for (const [name, place] of Object.entries(svelteConfig.kit?.alias ?? {})) {
  alias[name] = path.resolve(web, place);
}

const cacheDir = mkdtempSync(path.join(os.tmpdir(), 'kelvara-vite-'));
let server;
try {
  server = await createServer({
    configFile: false,
    root: web,
    cacheDir,
    logLevel: 'error',
    clearScreen: false,
    resolve: { alias },
    optimizeDeps: { noDiscovery: true, include: [] },
    server: { hmr: false, watch: null },
    plugins: [
      svelte({
        configFile: false,
        preprocess: svelteConfig.preprocess,
        compilerOptions: svelteConfig.compilerOptions ?? {}
      })
    ]
  });
  await server.environments.client.pluginContainer.buildStart({});
  const node = new ViteNodeServer(server);
  const runner = new ViteNodeRunner({
    root: server.config.root,
    base: server.config.base,
    fetchModule: (id) => node.fetchModule(id),
    resolveId: (id, importer) => node.resolveId(id, importer)
  });
  process.argv = [process.argv[0], path.resolve(file), ...args];
  // import.meta.env as Vite defines it.
  await runner.executeId('/@vite/env');
  await runner.executeFile(path.resolve(file));
} finally {
  await server?.close();
  rmSync(cacheDir, { recursive: true, force: true });
}
