// The main window under a desktop text scale ("large text", GDK_DPI_SCALE) and a window scale
// (GDK_SCALE): the configuration's default and least sizes hold in the page's own pixels. The
// default window of a doubled scale is wider than the suite's screen, so these run on a screen
// of their own, large enough to hold it, under a window manager that keeps the least size.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { rmSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { makeProgramFolder, root, sleep, startProgram, useWindowManager, waitFor, xdotool } from './harness.mjs';
import { grabScreen, saveScreen } from './support/screen.mjs';

const folder = makeProgramFolder();
let screen;
before(async () => {
  screen = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '2600x1800x24', '-noreset'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe']
  });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    screen.once('error', reject);
    screen.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
  });
  process.env.DISPLAY = `:${display}`;
});
useWindowManager();
after(async () => {
  rmSync(folder.base, { recursive: true, force: true });
  screen?.kill();
});
const shots = process.env.KELVARA_SCREENSHOTS ? path.resolve(root, process.env.KELVARA_SCREENSHOTS) : folder.base;
const screenshot = (name) => saveScreen(grabScreen(), shots, name);

describe('under a desktop text scale and a window scale', () => {
  // "Large text" raises the font resolution, by which the web view zooms its page; a window
  // scale doubles the window's pixels under the page's. Either way the page's own pixels count.
  for (const env of [{ GDK_DPI_SCALE: '1.5' }, { GDK_SCALE: '2' }]) {
    const named = Object.entries(env).map(([k, v]) => `${k}=${v}`).join(' ');
    it(`opens with a page of 1200 × 800 and cannot be made smaller than 960 × 640 (${named})`, async () => {
      const app = await startProgram(folder, { env });
      try {
        const id = xdotool('search', '--sync', '--onlyvisible', '--pid', app.pids[0], '--name', '^Kelvara$').split('\n')[0];
        const page = () => app.script('return [innerWidth, innerHeight]');
        await waitFor(async () => (await page()).join() === '1200,800', 60000, 'a page of 1200 × 800').catch(async (error) => {
          throw new Error(`${error.message}: it is ${(await page()).join(' × ')}`);
        });
        screenshot(`window-scaled-start-${Object.keys(env)[0]}.png`);
        // Asked for far less, as a drag of the corner far inwards asks.
        xdotool('windowsize', id, 400, 300);
        await sleep(1500);
        await waitFor(async () => (await page()).join() === '960,640', 60000, 'a page of 960 × 640').catch(async (error) => {
          throw new Error(`${error.message}: it is ${(await page()).join(' × ')}`);
        });
        // It stays there: nothing shrinks it further a moment later.
        await sleep(1000);
        assert.deepEqual(await page(), [960, 640]);
        screenshot(`window-scaled-least-${Object.keys(env)[0]}.png`);
      } finally {
        await app.stop();
      }
    });
  }
});
