// "Son en direct" in headless chromium, its fake microphone playing a click track:
// node live_input_test.mjs [page folder]
// Plays scene 1 (the band waterfall) to the microphone and checks that the first row of
// letters lights at each click, about once a second, and is dark between; then that Escape
// ends the show with its report, and that a page without a microphone says so and stays ready.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openBrowser, openShow, pageDir, serve, status } from './harness.mjs';

const RATE = 22050;

// 4 s, a 5 ms burst of 1 kHz at 0.5, 1.5, 2.5 and 3.5 s; chromium plays it in a loop.
function clickTrack(file) {
  const n = RATE * 4;
  const data = Buffer.alloc(n * 2);
  for (let k = 0; k < 4; k++) {
    const at = Math.floor((0.5 + k) * RATE);
    const len = Math.floor(0.005 * RATE);
    for (let i = 0; i < len; i++) {
      data.writeInt16LE(Math.round(0.8 * 32767 * Math.sin((2 * Math.PI * 1000 * i) / RATE) * (1 - i / len)), (at + i) * 2);
    }
  }
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(RATE, 24);
  header.writeUInt32LE(RATE * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  fs.writeFileSync(file, Buffer.concat([header, data]));
}

const dir = pageDir(process.argv[2]);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'demo-live-'));
const wav = path.join(work, 'clicks.wav');
clickTrack(wav);
const server = await serve(dir);
let failed = false;
const browser = await openBrowser({ args: ['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream',
  `--use-file-for-fake-audio-capture=${wav}`] });
const { page } = browser;
try {
  await openShow(page, server.url, '1');
  await page.check('#live');
  await page.click('#start');
  await page.waitForFunction(() => window.demoStatus().scene === 1, null, { timeout: 30000 });
  assert.equal((await status(page)).running, true, (await page.$eval('#status', (e) => e.textContent)));
  await page.waitForTimeout(1000);  // past the fade-in

  // The first row of letters, every 10 ms for 6 s: when it lights after being dark.
  const rises = await page.evaluate(async () => {
    const c = document.getElementById('canvas').getContext('2d');
    const out = [];
    let was = true;
    const t0 = performance.now();
    while (performance.now() - t0 < 6000) {
      const d = c.getImageData(0, 0, 320, 8).data;
      let lit = false;
      for (let i = 0; i < d.length && !lit; i += 4) lit = (d[i] | d[i + 1] | d[i + 2]) !== 0;
      if (lit && !was) out.push(performance.now() - t0);
      was = lit;
      await new Promise((r) => setTimeout(r, 10));
    }
    return out;
  });
  console.log(`first row lit at ${rises.map((t) => (t / 1000).toFixed(2)).join(', ')} s`);
  // Each click lights the row, then again as its line passes the mosaic's sampled rows
  // (within 0.2 s): count the clicks as rises more than 0.5 s apart.
  const clicks = rises.filter((t, i) => i === 0 || t - rises[i - 1] > 500);
  assert.ok(clicks.length >= 5 && clicks.length <= 7, `about one click a second, not ${clicks.length}`);
  for (let i = 1; i < clicks.length; i++) {
    const gap = clicks[i] - clicks[i - 1];
    assert.ok(gap > 800 && gap < 1200, `clicks 1 s apart, not ${gap.toFixed(0)} ms`);
  }

  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.demoStatus().ended, null, { timeout: 10000 });
  const end = await status(page);
  assert.equal(end.exitCode, 0);
  assert.ok(end.report.some((l) => l.startsWith('Trous de son')), end.report.join('\n'));
  console.log('ok: the page follows its microphone');
} catch (e) {
  console.log(`FAILED: ${e.stack || e}`);
  failed = true;
}
await browser.close();

// Without a microphone the page says so and stays ready for a show without it.
const bare = await openBrowser({ args: ['--use-fake-ui-for-media-stream'] });
try {
  await openShow(bare.page, server.url, '1');
  await bare.page.evaluate(() => {
    navigator.mediaDevices.getUserMedia = () => Promise.reject(new Error('NotFoundError'));
  });
  await bare.page.check('#live');
  await bare.page.click('#start');
  await bare.page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Son en direct'),
    null, { timeout: 10000 });
  const said = await bare.page.$eval('#status', (e) => e.textContent);
  assert.match(said, /^Son en direct : pas de micro \(NotFoundError\)$/);
  assert.equal(await bare.page.$eval('#start', (b) => b.disabled), false, 'Demarrer stays available');
  assert.equal((await status(bare.page)).running, false);
  console.log('ok: without a microphone the page says so');
} catch (e) {
  console.log(`FAILED: ${e.stack || e}`);
  failed = true;
}
await bare.close();
server.close();
fs.rmSync(work, { recursive: true, force: true });
process.exit(failed ? 1 : 0);
