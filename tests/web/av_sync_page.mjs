// The page's part of the picture-against-sound measurement (tests/platform/av_measure.cpp):
//   node av_sync_page.mjs <page folder> <click track> <seconds> <geometry file> <go file>
// Serves the page with the click track as audios/M02.WAV, opens it in Chromium with a window
// on the display and its sound to the sound server that the environment names (DISPLAY,
// PULSE_SERVER), loads scene 1, writes where the canvas is on the screen ("x y width height")
// to the geometry file, waits for the go file (the capture is running), starts the show, plays
// it for the seconds given and prints "underruns U gaps G".
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { pageDir, serve, skip } from './harness.mjs';

const [given, track, seconds, geometryFile, goFile] = process.argv.slice(2);
const dir = pageDir(given);
const here = path.dirname(fileURLToPath(import.meta.url));

// The page as built, with the click track in place of scene 1's music.
const site = fs.mkdtempSync(path.join(os.tmpdir(), 'demo-av-page-'));
for (const name of fs.readdirSync(dir)) {
  if (name !== 'audios') fs.symlinkSync(path.join(dir, name), path.join(site, name));
}
fs.mkdirSync(path.join(site, 'audios'));
const tracks = path.join(dir, 'audios');
for (const name of fs.existsSync(tracks) ? fs.readdirSync(tracks) : []) {
  if (name.toUpperCase() !== 'M02.WAV') {
    fs.symlinkSync(path.join(tracks, name), path.join(site, 'audios', name));
  }
}
fs.copyFileSync(track, path.join(site, 'audios', 'M02.WAV'));

let chromium = null;
for (const name of ['chromium', 'chromium-browser']) {
  try {
    chromium = execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    break;
  } catch (e) { /* not this one */ }
}
if (!chromium) skip('chromium is not installed (scripts/install-deps.sh --tests installs it)');
let playwright;
try {
  playwright = createRequire(path.join(here, 'package.json'))('playwright-core');
} catch (e) {
  skip('playwright-core is not installed in tests/web '
    + '(scripts/install-deps.sh --tests installs it)');
}

const server = await serve(site);
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'demo-av-chromium-'));
// A window on the test's display (the capture films it), full screen without browser chrome.
const context = await playwright.chromium.launchPersistentContext(profile, {
  executablePath: chromium,
  headless: false,
  chromiumSandbox: process.getuid?.() !== 0,
  args: ['--kiosk', '--window-position=0,0', '--window-size=1280,1024', '--disable-gpu',
    '--no-first-run', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--disable-background-timer-throttling',
    '--disable-renderer-backgrounding'],
  viewport: null,
});
let code = 0;
try {
  const page = context.pages()[0] || await context.newPage();
  await page.goto(`${server.url}/index.html?play=1`);
  await page.waitForFunction(() => window.demoStatus && window.demoStatus().loaded, null,
    { timeout: 120000 });
  const box = await page.evaluate(() => {
    const r = document.getElementById('canvas').getBoundingClientRect();
    const top = window.screenY + (window.outerHeight - window.innerHeight);
    const left = window.screenX + (window.outerWidth - window.innerWidth) / 2;
    const k = window.devicePixelRatio || 1;
    return [left + r.left, top + r.top, r.width, r.height].map((v) => Math.round(v * k));
  });
  fs.writeFileSync(geometryFile, box.join(' ') + '\n');
  const waitUntil = Date.now() + 60000;
  while (!fs.existsSync(goFile) && Date.now() < waitUntil) {
    await new Promise((r) => setTimeout(r, 50));
  }
  await page.click('#start');
  await page.waitForTimeout(Number(seconds) * 1000);
  const s = await page.evaluate(() => window.demoStatus());
  console.log(`underruns ${s.underruns} gaps ${s.gaps} audio ${s.audioState}`);
} catch (e) {
  console.log(`page failed: ${e}`);
  code = 1;
} finally {
  await context.close();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
  fs.rmSync(site, { recursive: true, force: true });
}
process.exit(code);
