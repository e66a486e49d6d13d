import js from '@eslint/js';
import svelte from 'eslint-plugin-svelte';
import globals from 'globals';
import ts from 'typescript-eslint';
import svelteConfig from './svelte.config.js';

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
    // The native side is reached through the typed functions of `$lib/host/commands`, never
    // through the bare bridge, whose calls name commands and plugins by text.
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
          patterns: [
            {
              group: ['$lib/host', '**/host', '**/host/index'],
              importNames: ['host'],
              message: 'Call the native side through $lib/host/commands.'
            }
          ]
        }
      ]
    }
  },
  {
    rules: {
      // Arguments and bindings named with a leading underscore are unused on purpose.
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }]
    }
  }
);
