import { builtinEnvironments, type Environment } from 'vitest/environments';

// Node's globals with the web view's module transform: the state modules are compiled as they
// are for the pages, so their effects and derived values behave as they do there.
export default <Environment>{
  ...builtinEnvironments.node,
  name: 'web-state',
  transformMode: 'web'
};
