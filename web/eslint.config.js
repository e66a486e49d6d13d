import js from '@eslint/js';
import svelte from 'eslint-plugin-svelte';
import globals from 'globals';
import ts from 'typescript-eslint';
import svelteConfig from './svelte.config.js';

// One import style: `./` for the importer's own folder and below, and the place's name for
// anything outside it ($lib/…, $tests/…, $config/…), so that a module reads the same from
// wherever it is imported and moves without its importers' paths changing. The root layout
// takes the app's stylesheet as SvelteKit places it.
const importStyle = {
  regex: '^\\.\\./(?!app\\.css$)',
  message: 'Import from outside this folder by its place: $lib/…, $tests/… or $config/….'
};

// The native side is reached through the typed functions of `$lib/host/commands`, never
// through the bare bridge, whose calls name commands and plugins by text.
const hostBridge = {
  group: ['$lib/host', '**/host', '**/host/index'],
  importNames: ['host'],
  message: 'Call the native side through $lib/host/commands.'
};

// The layers of the pages: the pure model, plot and scene code under everything, the stores
// over them, components on top. A lower layer never imports a higher one.
const belowStores = ['$lib/stores', '$lib/stores/*', '$lib/components', '$lib/components/*'];
const layers = {
  model: belowStores,
  plot: belowStores,
  scene: belowStores,
  stores: ['$lib/components', '$lib/components/*']
};

export default ts.config(
  { ignores: ['build/', '.svelte-kit/', 'node_modules/'] },
  js.configs.recommended,
  ...ts.configs.recommended,
  ...svelte.configs.recommended,
  {
    languageOptions: { globals: { ...globals.browser, ...globals.node } }
  },
  {
    files: ['**/*.svelte', '**/*.svelte.ts', '**/*.svelte.js'],
    languageOptions: {
      parserOptions: {
        projectService: true,
        extraFileExtensions: ['.svelte'],
        parser: ts.parser,
        svelteConfig
      }
    }
  },
  {
    files: ['src/**/*.ts', 'src/**/*.svelte', 'tests/**/*.ts'],
    rules: { 'no-restricted-imports': ['error', { patterns: [importStyle] }] }
  },
  {
    files: ['src/**/*.ts', 'src/**/*.svelte'],
    ignores: ['src/lib/host/**'],
    rules: {
      'no-restricted-syntax': [
        'error',
        {
          selector: 'Literal[value=/^plugin:/], TemplateElement[value.raw=/^plugin:/]',
          message: 'Call the shell through the wrappers of $lib/host/commands.'
        }
      ],
      'no-restricted-imports': [
        'error',
        {
          patterns: [hostBridge, importStyle]
        }
      ]
    }
  },
  ...Object.entries(layers).map(([layer, above]) => ({
    // Tests may reach up: a model's suite drives it through the store that uses it.
    files: [`src/lib/${layer}/**/*.ts`, `src/lib/${layer}/**/*.svelte`],
    ignores: ['**/*.test.ts'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            hostBridge,
            { group: above, message: `The ${layer} layer does not import the layers above it.` },
            importStyle
          ]
        }
      ]
    }
  })),
  {
    rules: {
      // Arguments and bindings named with a leading underscore are unused on purpose.
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }]
    }
  }
);
