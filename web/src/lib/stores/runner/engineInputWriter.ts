// Writes the engine input file of a run: the model builds the text, the shell writes it.
import { files } from '$lib/host/commands';
import { engineInputText, type EngineVariables } from '$lib/model/engine';

/** Writes `EngineVariables` as the engine input file. Keeps no state between calls. */
export class EngineInputWriter {
  /**
   * Writes `quordat` at `path` (the run's folder, a separator and "quordat"), creating or
   * replacing the file. The whole text is built first, so a record that cannot be written
   * leaves the disk untouched; a failed write rejects with the shell's error.
   */
  static async save(path: string, variables: EngineVariables): Promise<void> {
    const text = engineInputText(variables);
    await files.writeTextFile(path, text);
  }
}
