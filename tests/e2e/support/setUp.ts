// Writes runs' inputs as the pages write them: the engine input file and the set-up cache of
// each named set-up, a fresh one with some leaves changed. Run by the end-to-end suite through
// the pages' runner (web/tests/support/runInNode.mjs), in one start for all set-ups:
//   node web/tests/support/runInNode.mjs setUp.ts '{"<name>": {<leaf key>: <value>, ...}, ...}' '<accuracy>'
// prints {"<name>": {"quordat": text, "kvcache": text}, ...}.
import { EngineInputConverter, engineInputText } from "$lib/model/engine";
import { serializedSetUp, type SetUpChanges } from "$lib/model/engine/testing";

const [setUpsText = "{}", accuracy = "1"] = process.argv
  .slice(2)
  .filter((a) => a !== "--");
const setUps = JSON.parse(setUpsText) as Record<string, SetUpChanges>;
const out: Record<string, { quordat: string; kvcache: string }> = {};
for (const [name, changes] of Object.entries(setUps)) {
  const tree = serializedSetUp(changes);
  out[name] = {
    quordat: engineInputText(EngineInputConverter.convert(tree, accuracy)),
    kvcache: JSON.stringify(tree),
  };
}
process.stdout.write(JSON.stringify(out));
