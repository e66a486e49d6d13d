import { readFileSync } from 'node:fs';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setHost, type HostBridge } from '$lib/host';
import { EngineInputConverter } from '$lib/model/engine';
import { serializedSetUp } from '$lib/model/engine/testing';
import { EngineInputWriter } from './engineInputWriter';

// The engine input file shared with the native suites.
const fixture = (name: string) =>
  readFileSync(new URL(`../../../../../tests/fixtures/engine/${name}`, import.meta.url), 'utf8');

const variablesOf = () => EngineInputConverter.convert(serializedSetUp(), '1');

describe('EngineInputWriter.save', () => {
  const writeTextFile = vi.fn<(path: string, contents: string) => Promise<void>>();
  const install = () => setHost({ fs: { writeTextFile } } as unknown as HostBridge);
  afterEach(() => {
    writeTextFile.mockReset();
    setHost(null);
  });

  it('hands the whole text to the shell with the given path', async () => {
    install();
    writeTextFile.mockResolvedValue(undefined);
    await EngineInputWriter.save('C:\\work\\simulations\\P\\a\\quordat', variablesOf());
    expect(writeTextFile).toHaveBeenCalledTimes(1);
    expect(writeTextFile).toHaveBeenCalledWith(
      'C:\\work\\simulations\\P\\a\\quordat',
      fixture('defaults.quordat')
    );
  });

  it("fails with the shell's error", async () => {
    install();
    writeTextFile.mockRejectedValue('No such file or directory');
    await expect(EngineInputWriter.save('/missing/quordat', variablesOf())).rejects.toBe(
      'No such file or directory'
    );
  });

  it('writes nothing for a record it cannot write', async () => {
    install();
    const variables = variablesOf();
    variables.FREQ = Number.NaN;
    await expect(EngineInputWriter.save('/run/quordat', variables)).rejects.toThrow(/FREQ/);
    expect(writeTextFile).not.toHaveBeenCalled();
  });
});
