// Under the end-to-end driver only: the stores that a test fixture or a benchmark reaches
// through the page (saving the project, reading the runners).
import { projectStore } from '$lib/stores/project';
import { parametricRunner, simulationRunner } from '$lib/stores/runner';

declare global {
  interface Window {
    __kelvaraPreprocessor?: unknown;
  }
}

export function exposeForAutomation(): void {
  if (typeof window === 'undefined' || !navigator.webdriver) return;
  window.__kelvaraPreprocessor = { projectStore, simulationRunner, parametricRunner };
}
