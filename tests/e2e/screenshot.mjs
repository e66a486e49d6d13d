// Takes a screenshot of the main window: node tests/e2e/screenshot.mjs <file.png>, under Xvfb.
import { rmSync, writeFileSync } from 'node:fs';
import { makeProgramFolder, startProgram } from './harness.mjs';

const target = process.argv[2] ?? 'kelvara-main.png';
const folder = makeProgramFolder();
const app = await startProgram(folder);
try {
  await new Promise((r) => setTimeout(r, 500)); // let the page settle
  writeFileSync(target, Buffer.from(await app.driver.takeScreenshot(), 'base64'));
  console.log(`wrote ${target}`);
} finally {
  await app.stop();
  rmSync(folder.base, { recursive: true, force: true });
}
