// What the display shows, as a person in front of it sees it: the screen's own pixels. xwd
// is not used for this: where windows use another visual than the root (GTK's windows do), it
// puts the picture together from each window's own image, and under Xvfb a GTK dialog's image
// reads back black although the screen shows it drawn.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { crc32, deflateSync } from 'node:zlib';
import { xdotool } from '../harness.mjs';

/** The screen now, as width, height and RGB bytes (0 to 255), row by row. */
export function grabScreen() {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'kelvara-screen-'));
  let ppm;
  try {
    execFileSync('scrot', ['-o', path.join(dir, 'screen.ppm')]);
    ppm = readFileSync(path.join(dir, 'screen.ppm'));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  // A binary PPM: "P6", width, height and the largest value, each after white space or a
  // comment line, then one white space character before the pixels.
  const fields = [];
  let at = 0;
  const space = () => /\s/.test(String.fromCharCode(ppm[at]));
  while (fields.length < 4) {
    while (space() || ppm[at] === 0x23) {
      if (ppm[at] === 0x23) while (ppm[at] !== 0x0a) at++;
      at++;
    }
    const start = at;
    while (!space()) at++;
    fields.push(ppm.subarray(start, at).toString());
  }
  const [magic, width, height, max] = fields.map((f, i) => (i ? Number(f) : f));
  if (magic !== 'P6' || max !== 255) throw new Error(`unexpected screen image: ${fields.join(' ')}`);
  return { width, height, rgb: ppm.subarray(at + 1, at + 1 + width * height * 3) };
}

/** Keeps the screen as a PNG named `name` in `dir` (made when missing). */
export function saveScreen(screen, dir, name) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(screen.width, 0);
  header.writeUInt32BE(screen.height, 4);
  header[8] = 8; // bits a sample
  header[9] = 2; // RGB
  const row = screen.width * 3;
  const rows = Buffer.alloc((row + 1) * screen.height);
  for (let y = 0; y < screen.height; y++) screen.rgb.copy(rows, y * (row + 1) + 1, y * row, (y + 1) * row);
  mkdirSync(dir, { recursive: true });
  writeFileSync(
    path.join(dir, name),
    Buffer.concat([
      Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      chunk('IHDR', header),
      chunk('IDAT', deflateSync(rows)),
      chunk('IEND', Buffer.alloc(0))
    ])
  );
}

/** The place and size of a window's content on the screen, as the X server has them. */
export function windowRect(id) {
  const shell = Object.fromEntries(xdotool('getwindowgeometry', '--shell', id).split('\n').map((l) => l.split('=')));
  return { x: Number(shell.X), y: Number(shell.Y), width: Number(shell.WIDTH), height: Number(shell.HEIGHT) };
}

/**
 * What the screen shows in `rect`: the share of its pixels that are black (no channel above
 * 15) and how many colours it holds.
 */
export function areaLook(screen, rect) {
  const x0 = Math.max(0, rect.x);
  const y0 = Math.max(0, rect.y);
  const x1 = Math.min(screen.width, rect.x + rect.width);
  const y1 = Math.min(screen.height, rect.y + rect.height);
  const colours = new Set();
  let black = 0;
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      const i = 3 * (y * screen.width + x);
      const [r, g, b] = [screen.rgb[i], screen.rgb[i + 1], screen.rgb[i + 2]];
      if (r < 16 && g < 16 && b < 16) black++;
      colours.add((r << 16) | (g << 8) | b);
    }
  }
  const count = Math.max(0, x1 - x0) * Math.max(0, y1 - y0);
  return { black: count ? black / count : 1, colours: colours.size };
}
