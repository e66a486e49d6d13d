import type { PostprocessorEntry, PreprocessorSettings } from './records';

/** The extension of project files, compared exactly. */
export const PROJECT_EXTENSION = 'kvproj';

/**
 * The text of a project file: JSON indented by four spaces, members in the fixed order
 * name, data { tree, preprocessor { accuracy, binary, parametric { enabled, processes },
 * viewport { origin, axes, grid }, retainKernelOutput }, postprocessor }. Settings are written
 * with the JSON type they hold (a "processes" kept as a text stays a text); members a loaded
 * file held beyond these are not written; post-processor entries keep all their members in
 * their own order. No line feed follows the last brace.
 */
export function projectFileText(
  name: string,
  tree: Record<string, string>,
  settings: PreprocessorSettings,
  postprocessor: readonly PostprocessorEntry[]
): string {
  const record = {
    name,
    data: {
      tree,
      preprocessor: {
        accuracy: settings.accuracy,
        binary: settings.binary,
        parametric: {
          enabled: settings.parametric.enabled,
          processes: settings.parametric.processes
        },
        viewport: {
          origin: settings.viewport.origin,
          axes: settings.viewport.axes,
          grid: settings.viewport.grid
        },
        retainKernelOutput: settings.retainKernelOutput
      },
      postprocessor
    }
  };
  // JSON.stringify gives exactly the required layout: four-space indent, ": " after keys,
  // "\n" between lines, "[]" for an empty list, shortest round-trip numbers, and only quote,
  // backslash and control characters escaped.
  return JSON.stringify(record, null, 4);
}
