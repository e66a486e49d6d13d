// Typed calls of the result commands and of the folder opener.
import { host } from './index';

export type TopPoint = [number, number, number];
export type ViewPoint = [number, number, number];
/** The loaded result's metadata record as the native side writes it. */
export type ResultsMetadata = Record<string, unknown>;

export function resultsLoad(path: string, downsample: number): Promise<null> {
  return host().invoke<null>('results_load', { path, downsample });
}
export function loadedResultsMetadata(): Promise<ResultsMetadata> {
  return host().invoke<ResultsMetadata>('loaded_results_metadata');
}
export function loadedResultsTop(): Promise<TopPoint[]> {
  return host().invoke<TopPoint[]>('loaded_results_top');
}
export function loadedResultsSignal(x: number, y: number): Promise<(number | null)[]> {
  return host().invoke<(number | null)[]>('loaded_results_signal', { x, y });
}
export function loadedResultsSide(y: number): Promise<ViewPoint[]> {
  return host().invoke<ViewPoint[]>('loaded_results_side', { y });
}
export function loadedResultsFront(x: number): Promise<ViewPoint[]> {
  return host().invoke<ViewPoint[]>('loaded_results_front', { x });
}
/** Shows a folder in the desktop's file manager. */
export function openFolder(path: string): Promise<void> {
  return host().invoke<void>('plugin:opener|open_path', { path });
}
