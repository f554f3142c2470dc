// What the page's browser tests share: the page served on 127.0.0.1 at a free port, Debian's
// chromium driven through playwright-core (installed in tests/web/node_modules by
// scripts/install-deps.sh --tests), and a skip, with its reason, where any of them is missing.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const SKIP = 77;  // ctest's SKIP_RETURN_CODE

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.resolve(here, '../..');

export function skip(reason) {
  console.log(`SKIPPED: ${reason}`);
  process.exit(SKIP);
}

// The built page, the folder served (build-web/site/ unless given), or a skip.
export function pageDir(given) {
  const dir = path.resolve(given || path.join(sourceDir, 'build-web', 'site'));
  if (!fs.existsSync(path.join(dir, 'demo.wasm')) || !fs.existsSync(path.join(dir, 'index.html'))) {
    skip(`the web page is not built in ${dir} (scripts/build-web.sh builds it)`);
  }
  return dir;
}

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.wav': 'audio/wav', '.json': 'application/json',
};

// A static server of dir on 127.0.0.1; the system picks a free port.
export async function serve(dir) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const file = path.join(dir, path.normalize(decodeURIComponent(url.pathname)));
    if (!file.startsWith(dir + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    fs.stat(file, (err, st) => {
      if (err || !st.isFile()) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, {
        'Content-Type': TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream',
        'Content-Length': st.size,
        'Cache-Control': 'no-store',
      });
      fs.createReadStream(file).pipe(res);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

function findChromium() {
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch (e) { /* not this one */ }
  }
  return null;
}

// Headless chromium in a new empty profile, with a page; close() ends both and removes the
// profile.
// args: more chromium switches.
export async function openBrowser({ args = [], viewport = { width: 1280, height: 800 } } = {}) {
  const executablePath = findChromium();
  if (!executablePath) skip('chromium is not installed (scripts/install-deps.sh --tests installs it)');
  let playwright;
  try {
    playwright = createRequire(path.join(here, 'package.json'))('playwright-core');
  } catch (e) {
    skip('playwright-core is not installed in tests/web (scripts/install-deps.sh --tests installs it)');
  }
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'demo-chromium-'));
  const context = await playwright.chromium.launchPersistentContext(profile, {
    executablePath,
    headless: true,
    // As root chromium runs only without its sandbox; playwright then passes --no-sandbox.
    chromiumSandbox: process.getuid?.() !== 0,
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync', ...args],
    viewport,
    acceptDownloads: true,
  });
  const page = context.pages()[0] || await context.newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e}`));
  page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') console.log(`page: ${m.text()}`); });
  return {
    page,
    close: async () => {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

export const status = (page) => page.evaluate(() => window.demoStatus());

// Opens the page with the playlist and waits until its tracks are loaded.
export async function openShow(page, base, play) {
  await page.goto(`${base}/index.html${play ? `?play=${play}` : ''}`);
  await page.waitForFunction(() => window.demoStatus && window.demoStatus().loaded, null,
    { timeout: 60000 });
}

// Runs the in-page recording of the page's playlist and saves the offered file at target.
export async function recordInPage(page, target) {
  await page.click('#record');
  await page.waitForFunction(() => window.demoStatus().recording?.done, null,
    { timeout: 300000, polling: 200 });
  const rec = (await status(page)).recording;
  if (rec.exitCode !== 0) return rec;
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  await download.saveAs(target);
  return rec;
}

// What a busy machine does to a page that plays in real time, watched from inside the page: the
// longest the main thread went without running a 10 ms timer (it mixes the sound ahead), and
// the largest swing between the audio clock and the page's clock within a second (the audio
// thread held up, then catching up in a burst). A gap in the sound is the show's fault only
// when neither came near the mixer's lead; otherwise the test says why and measures again.
export const HELD_UP_MS = 100;

export async function watchHoldUps(page) {
  await page.evaluate((limit) => {
    const w = { main: 0, mainAt: 0, swing: 0, swingAt: 0, holds: [], gapsAt: [] };
    window.holdWatch = w;
    const start = performance.now();
    let last = start;
    let gaps = 0;
    const drifts = [];
    setInterval(() => {
      const now = performance.now();
      const late = now - last - 10;
      last = now;
      if (late > w.main) { w.main = late; w.mainAt = now - start; }
      if (late > limit) w.holds.push(Math.round(late));
      const s = window.demoStatus();
      if (s.gaps > gaps) { w.gapsAt.push(Math.round(now - start)); gaps = s.gaps; }
      if (s.audioState !== 'running' || s.paused) { drifts.length = 0; return; }
      drifts.push({ at: now, drift: now - s.audioTime * 1000 });
      while (drifts[0].at < now - 1000) drifts.shift();
      let lo = Infinity;
      let hi = -Infinity;
      for (const d of drifts) { lo = Math.min(lo, d.drift); hi = Math.max(hi, d.drift); }
      if (hi - lo > w.swing) { w.swing = hi - lo; w.swingAt = now - start; }
    }, 10);
  }, HELD_UP_MS);
  return {
    // Forgets what was seen so far: the next read covers only what follows.
    reset: () => page.evaluate(() => {
      const w = window.holdWatch;
      w.main = 0; w.swing = 0; w.holds = []; w.gapsAt = [];
    }),
    read: () => page.evaluate(() => ({ ...window.holdWatch })),
  };
}

// Thrown where the sound failed while the machine held the page up: not the show's fault.
export class HeldUp extends Error {}

// Checks a sound condition; when it fails and the watcher saw the page held up, throws HeldUp
// naming the hold-up instead of failing. made: the hold-ups the test itself made since the
// watcher's reset, in ms; each may run HELD_UP_MS longer before it counts as the machine's.
export async function judgeSound(watch, ok, what, made = []) {
  if (ok) return;
  const w = await watch.read();
  const holds = [...w.holds].sort((a, b) => b - a);
  let machine = w.swing > HELD_UP_MS;
  for (const d of [...made].sort((a, b) => b - a)) {
    const h = holds.shift();
    if (h !== undefined && h > d + HELD_UP_MS) machine = true;
  }
  if (holds.length > 0) machine = true;
  const seen = `main thread held up ${w.holds.join(', ') || 'never over ' + HELD_UP_MS} ms ` +
    `(longest ${Math.round(w.main)} ms at ${Math.round(w.mainAt)} ms), audio clock swung ` +
    `${Math.round(w.swing)} ms at ${Math.round(w.swingAt)} ms, gaps at ` +
    `${w.gapsAt.join(', ') || 'none'} ms`;
  if (machine) throw new HeldUp(`${what}, but the machine held the page up: ${seen}`);
  assert.fail(`${what}: ${seen}`);
}
