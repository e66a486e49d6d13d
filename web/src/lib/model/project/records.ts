import type { ParameterTree } from '$lib/model/tree';

/** One finished run as the project file keeps it; members in this order. */
export interface PostprocessorEntry {
  group: string;
  name: string;
  /** The run folder relative to the project folder, "\"-separated. */
  dir: string;
}

export interface ParametricSettings {
  enabled: boolean;
  /** The configure dialog may store it as a decimal text; it is written back as held. */
  processes: number | string;
}

export interface ViewportSettings {
  origin: boolean;
  axes: boolean;
  grid: boolean;
}

export interface PreprocessorSettings {
  /** "1" (lowest) to "5" (highest). */
  accuracy: string;
  /** The kernel choice, "Quorsix" or "Quorlite"; kept with the project only. */
  binary: string;
  parametric: ParametricSettings;
  viewport: ViewportSettings;
  /** When set, a run's folder is left exactly as the engine left it. */
  retainKernelOutput: boolean;
}

export interface ProjectContent {
  /** None only for a project file that held no tree: such a project is neither saved nor run. */
  tree: ParameterTree | null;
  preprocessor: PreprocessorSettings;
  postprocessor: PostprocessorEntry[];
}

export interface Project {
  name: string;
  data: ProjectContent;
}

export const UNTITLED_PROJECT = 'Untitled Project';

function newParametricSettings(): ParametricSettings {
  return { enabled: false, processes: 1 };
}

function newViewportSettings(): ViewportSettings {
  return { origin: true, axes: true, grid: true };
}

export function newPreprocessorSettings(): PreprocessorSettings {
  return {
    accuracy: '1',
    binary: 'Quorsix',
    parametric: newParametricSettings(),
    viewport: newViewportSettings(),
    retainKernelOutput: false
  };
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * The settings of a loaded file: every stored member is kept as it was stored (types included,
 * members beyond ours too), and a member the file lacks gets its start value, so that the
 * runners, the converter and the next save always find every setting.
 */
export function settingsFromFile(stored: unknown): PreprocessorSettings {
  const settings = newPreprocessorSettings();
  if (!isObject(stored)) {
    return settings;
  }
  const merged: Record<string, unknown> = { ...settings };
  for (const [key, value] of Object.entries(stored)) {
    if (value === undefined) continue;
    if (key === 'parametric' || key === 'viewport') {
      if (isObject(value)) {
        merged[key] = { ...(settings[key] as object), ...value };
      }
    } else {
      merged[key] = value;
    }
  }
  return merged as unknown as PreprocessorSettings;
}
