// Takes a screenshot of the main window: node tests/e2e/screenshot.mjs <file.png> [--file-menu],
// under Xvfb; with --file-menu the File menu is open.
import { rmSync, writeFileSync } from 'node:fs';
import { By, makeProgramFolder, startProgram } from './harness.mjs';

const target = process.argv.slice(2).find((a) => !a.startsWith('--')) ?? 'kelvara-main.png';
const fileMenu = process.argv.includes('--file-menu');
const folder = makeProgramFolder();
const app = await startProgram(folder);
try {
  if (fileMenu) await app.driver.findElement(By.xpath("//button[normalize-space()='File']")).click();
  await new Promise((r) => setTimeout(r, 800)); // let the page settle
  writeFileSync(target, Buffer.from(await app.driver.takeScreenshot(), 'base64'));
  console.log(`wrote ${target}`);
} finally {
  await app.stop();
  rmSync(folder.base, { recursive: true, force: true });
}
