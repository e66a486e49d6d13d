// What the title bar's centre and the task-bar button show while runs go on.

/** The two members of a runner that the frame reads. */
export interface RunnerState {
  readonly status: string;
  readonly progress: number;
}

export type TitleCentre = { kind: 'progress'; value: number } | { kind: 'name'; name: string };

/**
 * The running batch in parametric mode, else the running single run, else the project name.
 * A single run still going after parametric mode was switched on shows too.
 */
export function titleCentre(
  parametric: boolean,
  batch: RunnerState,
  single: RunnerState,
  projectName: string
): TitleCentre {
  if (parametric && batch.status === 'Running') return { kind: 'progress', value: batch.progress };
  if (single.status === 'Running') return { kind: 'progress', value: single.progress };
  return { kind: 'name', name: projectName };
}

export interface TaskbarProgress {
  status: 'normal' | 'none';
  /** Whole per cent, truncated toward zero. */
  progress: number;
}

/** The task bar follows the runner of the mode, whichever of the two is actually running. */
export function taskbarProgress(
  parametric: boolean,
  batch: RunnerState,
  single: RunnerState
): TaskbarProgress {
  const runner = parametric ? batch : single;
  const percent = Math.trunc(runner.progress * 100);
  return {
    status: runner.status === 'Running' ? 'normal' : 'none',
    progress: Number.isFinite(percent) ? percent : 0
  };
}
