// The main window as a desktop window under a window manager: its edges and corners resize it
// down to its minimum size with a real drag, the frame's controls at the edges still take
// their clicks, and a page whose web process is killed is reloaded with its project reopened.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, beforeEach, describe, it } from 'node:test';
import { alive, By, descendants, holdsFor, makeProgramFolder, root, saveByMouseLater, settle, sleep, startProgram, useWindowManager, waitFor, webProcesses, xdotool } from './harness.mjs';

const folder = makeProgramFolder();
useWindowManager();
after(() => {
  rmSync(folder.base, { recursive: true, force: true });
});

const centre = (app) => app.script("return document.querySelector('[data-testid=title-centre]').textContent.trim()");

/** A screenshot of the whole display, kept beside the suite's other screenshots when asked for. */
function screenshot(name) {
  const dir = process.env.KELVARA_SCREENSHOTS ? path.resolve(root, process.env.KELVARA_SCREENSHOTS) : folder.base;
  execFileSync('scrot', ['-o', path.join(dir, name)]);
}

describe('resizing from the edges', () => {
  let app;
  let id;
  // Starts the program as the cases here expect it; again for a case after one that left it unusable.
  async function start() {
    app = await startProgram(folder);
    id = xdotool('search', '--sync', '--onlyvisible', '--pid', app.pids[0], '--name', '^Kelvara$').split('\n')[0];
    return app;
  }
  before(start);
  beforeEach(async () => {
    app = await settle(app, { restart: start });
  });
  after(async () => {
    await app?.stop();
  });

  /** The window's place and size as the window manager has them. */
  const geometry = () => {
    const shell = Object.fromEntries(xdotool('getwindowgeometry', '--shell', id).split('\n').map((l) => l.split('=')));
    return { x: Number(shell.X), y: Number(shell.Y), width: Number(shell.WIDTH), height: Number(shell.HEIGHT) };
  };

  /**
   * Presses the primary button at (x, y) on the screen, moves by (dx, dy) in steps and lets go
   * once the window manager has taken the drag up (the window changed) or after a while.
   */
  async function drag(x, y, dx, dy, changed) {
    xdotool('mousemove', x, y);
    await sleep(200);
    xdotool('mousedown', 1);
    try {
      for (let step = 1; step <= 10; step++) {
        xdotool('mousemove', Math.round(x + (dx * step) / 10), Math.round(y + (dy * step) / 10));
        await sleep(20);
      }
      // Whenever the drag begins on a busy machine, it takes up the pointer's next motion.
      await waitFor(() => {
        xdotool('mousemove', x + dx + 1, y + dy);
        xdotool('mousemove', x + dx, y + dy);
        return changed(geometry());
      }, 'the window to follow the drag');
    } finally {
      xdotool('mouseup', 1);
    }
    await sleep(300);
    return geometry();
  }

  it('starts at its default size, 1200 × 800', async () => {
    const start = geometry();
    assert.deepEqual([start.width, start.height], [1200, 800]);
    const inner = (await app.invoke('plugin:window|inner_size')).value;
    assert.deepEqual(inner, { width: 1200, height: 800 });
  });

  it('a drag at the right edge widens the window, and one at the bottom-left corner grows it down and to the left', async () => {
    const start = geometry();
    const widened = await drag(start.x + start.width - 2, start.y + Math.round(start.height / 2), 100, 0, (g) => g.width >= start.width + 90);
    assert.ok(Math.abs(widened.width - (start.width + 100)) <= 4, JSON.stringify({ start, widened }));
    assert.equal(widened.height, start.height);
    assert.equal(widened.x, start.x);

    const grown = await drag(widened.x + 2, widened.y + widened.height - 2, -80, 60, (g) => g.height >= widened.height + 50);
    assert.ok(Math.abs(grown.width - (widened.width + 80)) <= 4, JSON.stringify({ widened, grown }));
    assert.ok(Math.abs(grown.height - (widened.height + 60)) <= 4, JSON.stringify({ widened, grown }));
    assert.ok(Math.abs(grown.x - (widened.x - 80)) <= 4, JSON.stringify({ widened, grown }));
    assert.equal(grown.y, widened.y, 'the top edge stays');
    // The page follows the new size.
    await waitFor(async () => (await app.script('return innerWidth')) === grown.width, 'the page at the new width');
    await sleep(1000);
    screenshot('window-resized.png');
  });

  it('a drag at the top-left corner far inwards stops at the minimum size, 960 × 640', async () => {
    const start = geometry();
    const shrunk = await drag(start.x + 2, start.y + 2, 700, 500, (g) => g.width < start.width && g.height < start.height);
    assert.deepEqual([shrunk.width, shrunk.height], [960, 640], JSON.stringify({ start, shrunk }));
    // The bottom-right corner stays where it was.
    assert.equal(shrunk.x + shrunk.width, start.x + start.width);
    assert.equal(shrunk.y + shrunk.height, start.y + start.height);
    // Nor can the page make it smaller.
    await app.invoke('plugin:window|set_size', { width: 500, height: 300 });
    await holdsFor(() => geometry().width === 960 && geometry().height === 640, 1000, 'the window at its minimum size');
    assert.deepEqual([geometry().width, geometry().height], [960, 640]);
    await waitFor(async () => (await app.script('return innerWidth')) === 960, 'the page at the minimum width');
    await sleep(1000);
    screenshot('window-minimum.png');
  });

  it('maximised, the edges belong to the page, and restoring brings the resize borders back', async () => {
    await app.invoke('plugin:window|maximize');
    await waitFor(async () => (await app.invoke('plugin:window|is_maximized')).value === true, 'the maximised window');
    const [screenWidth, screenHeight] = xdotool('getdisplaygeometry').split(' ').map(Number);
    await waitFor(() => geometry().width === screenWidth, 'the window across the display');
    await waitFor(async () => (await app.script('return innerWidth')) === screenWidth, 'the page across the display');
    // A press at the right edge reaches the page, and a drag from it leaves the window as it is.
    await app.script(`window.__edgePresses = 0;
      addEventListener('pointerdown', () => window.__edgePresses++, { capture: true });`);
    xdotool('mousemove', screenWidth - 2, Math.round(screenHeight / 2));
    xdotool('mousedown', 1);
    xdotool('mousemove', screenWidth - 120, Math.round(screenHeight / 2));
    await sleep(300);
    xdotool('mouseup', 1);
    await waitFor(async () => (await app.script('return window.__edgePresses')) === 1, 'the press in the page');
    assert.equal(geometry().width, screenWidth);
    await sleep(1500);
    screenshot('window-maximised.png');

    await app.invoke('plugin:window|unmaximize');
    await waitFor(async () => (await app.invoke('plugin:window|is_maximized')).value === false, 'the restored window');
    await waitFor(() => geometry().width === 960, 'the window at its earlier size');
    const restored = geometry();
    const grown = await drag(restored.x + 2, restored.y + 2, -150, -100, (g) => g.width >= 1106 && g.height >= 736);
    assert.ok(Math.abs(grown.width - 1110) <= 4 && Math.abs(grown.height - 740) <= 4, JSON.stringify({ restored, grown }));
    await sleep(1000);
    screenshot('window-restored.png');
  });

  it('the close button in the corner still closes the window with a real click', async () => {
    const g = geometry();
    const close = await app.script(`const r = document.querySelector('[aria-label=Close]').getBoundingClientRect();
      return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2), right: innerWidth - r.right, top: r.top };`);
    // The button reaches into the window's corner, where the resize borders lie.
    assert.ok(close.right < 12 && close.top < 12, JSON.stringify(close));
    xdotool('mousemove', g.x + close.x, g.y + close.y);
    await sleep(300);
    xdotool('click', 1);
    await waitFor(() => !app.running(), 'the program to end');
  });
});

describe('a web process that ends under the page', () => {
  let app;
  // Starts the program as the cases here expect it; again for a case after one that left it unusable.
  async function start() {
    app = await startProgram(folder);
    return app;
  }
  before(start);
  beforeEach(async () => {
    app = await settle(app, { restart: start });
  });
  after(async () => {
    await app?.stop();
  });


  it('is told to the user, and the page is loaded again with its project reopened from the file', async () => {
    const file = path.join(folder.documents, 'Reopened.kvproj');
    // Written on one line: the program writes a project file back in its own layout.
    const written = JSON.stringify({ name: 'Reopened', data: { tree: {}, postprocessor: [] } });
    writeFileSync(file, written);
    app.answerDialogs(file);
    const fileButton = await app.driver.findElement(By.xpath("//button[normalize-space()='File']"));
    await fileButton.click();
    await waitFor(() => app.script("return !!document.querySelector('#fileMenuDropdown ul')"), 'the File menu');
    await app.driver.findElement(By.xpath("//ul//button[normalize-space()='Open project']")).click();
    await waitFor(async () => (await centre(app)) === 'Reopened', 'the opened project');
    // Where the File menu and its "Save project" entry lie, for the real pointer after the
    // crash: the driver's session ends with the web process.
    const saveByMouse = await saveByMouseLater(app, fileButton);

    const [killed, ...others] = webProcesses(app.pids);
    assert.ok(killed, 'a web process under the program');
    assert.deepEqual(others, [], 'one web process for the one window');
    process.kill(killed, 'SIGKILL');

    const told = await waitFor(() => app.askedDialogs().find((d) => d.op === 'message'), 'the message');
    assert.match(told.message, /stopped unexpectedly and is being reloaded/);
    await waitFor(() => webProcesses(app.pids).length === 1, 'a new web process');
    assert.notEqual(webProcesses(app.pids)[0], killed);
    assert.ok(app.running(), 'the program goes on');
    assert.match(readFileSync(path.join(folder.base, 'program.log'), 'utf8'), /the web process of window main crashed; its page is reloaded/);
    // The reloaded page has the project open with its file: "Save project" writes it at once,
    // where a new project would have no file to save to.
    const asked = app.askedDialogs().length;
    await saveByMouse(() => readFileSync(file, 'utf8') !== written, 'the reopened project saved to its file');
    assert.equal(JSON.parse(readFileSync(file, 'utf8')).name, 'Reopened');
    assert.deepEqual(app.askedDialogs().slice(asked), [], 'saved without a dialog');
  });
});

describe("the program's end", () => {
  it('takes its web processes with it, even one that is not answering', async () => {
    const app = await startProgram(folder);
    const [web] = webProcesses(app.pids);
    assert.ok(web, 'a web process under the program');
    // A stopped process never reaches its own end: only the program can end it.
    process.kill(web, 'SIGSTOP');
    try {
      process.kill(app.pids[0], 'SIGTERM');
      await waitFor(() => !app.running(), 'the program to end');
      await waitFor(() => !alive(web), 'the stopped web process to end');
    } finally {
      try {
        process.kill(web, 'SIGKILL');
      } catch {
        // ended
      }
      await app.stop();
    }
  });

  it('the harness ends a program that does not answer together with its web processes', async () => {
    const app = await startProgram(folder);
    const children = descendants(app.pids);
    assert.ok(children.length > 0, 'processes under the program');
    // Stopped, the web processes stand for ones too busy to notice that their program went.
    for (const pid of [...children, app.pids[0]]) process.kill(pid, 'SIGSTOP');
    try {
      await app.stop();
      await waitFor(() => !app.running() && !children.some(alive), 'the web processes to end with the program');
    } finally {
      for (const pid of children.filter(alive)) process.kill(pid, 'SIGKILL');
    }
  });
});
