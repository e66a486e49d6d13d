// Under the end-to-end driver only: the stores that a test fixture reaches through the page
// (saving the project, installing the rules until the frame does it on every new tree).
import { projectStore } from '../../state/project';
import { DisablerRules, ValidationRules } from '../../state/rules';
import { parametricRunner, simulationRunner } from '../../state/runner';

declare global {
  interface Window {
    __kelvaraPreprocessor?: unknown;
  }
}

export function exposeForAutomation(): void {
  if (typeof window === 'undefined' || !navigator.webdriver) return;
  window.__kelvaraPreprocessor = {
    projectStore,
    simulationRunner,
    parametricRunner,
    ValidationRules,
    DisablerRules
  };
}
