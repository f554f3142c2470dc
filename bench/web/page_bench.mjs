// The web page in headless chromium: node bench/web/page_bench.mjs [page folder] [scenes]
//   time per drawn frame: the milliseconds the show keeps the page busy between its waits for
//     the tick, per drawn frame, for each poem scene on its own (?play=N), after a second of
//     warm-up, against the 28.6 ms of two ticks;
//   in-page recording: the playlist 1, 2 recorded in the page, as a multiple of real time, and
//     the main thread's long tasks (over 50 ms) meanwhile, the file's hand-over included, and
//     the browser's memory (all its processes) at the peak and once the file is offered,
//     against the file's size;
// playlist: what the in-page recording records, default 1,2 ('' for the built-in order).
//   download: the bytes a visitor fetches (the page, the module and the fifteen tracks).
// scenes: comma-separated scene numbers, default the seventeen poems, 1..17.
//   node bench/web/page_bench.mjs [page folder] [scenes] [playlist]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import os from 'node:os';
import { openBrowser, openShow, pageDir, recordInPage, serve } from '../../tests/web/harness.mjs';

const dir = pageDir(process.argv[2]);
const scenes = (process.argv[3] || '1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17').split(',').map(Number);
const recorded = process.argv[4] ?? '1,2';
const BUDGET_MS = 2000 / 70;
// The resident memory of the test's chromium, in MiB (its processes name its profile).
const browserMiB = () => execFileSync('ps', ['-eo', 'rss=,args='], { encoding: 'utf8' }).split('\n')
  .filter((l) => l.includes('demo-chromium-'))
  .reduce((sum, l) => sum + Number(l.trim().split(' ')[0]), 0) / 1024;
const server = await serve(dir);
const browser = await openBrowser();
const { page } = browser;
const snapshot = () => page.evaluate(() => ({ ...window.demoStatus(), at: performance.now() }));

try {
  for (const n of scenes) {
    await openShow(page, server.url, String(n));
    await page.click('#start');
    await page.waitForTimeout(1000);
    const a = await snapshot();
    await page.waitForTimeout(3000);
    const b = await snapshot();
    const frames = b.frames - a.frames;
    if (frames === 0) {
      console.log(`scene ${String(n).padStart(2)}: drew nothing in 3 s`);
      continue;
    }
    const perFrame = (b.busyMs - a.busyMs) / frames;
    const fps = (frames * 1000) / (b.at - a.at);
    console.log(`scene ${String(n).padStart(2)}: ${perFrame.toFixed(2)} ms per drawn frame ` +
      `(${((100 * perFrame) / BUDGET_MS).toFixed(1)} % of ${BUDGET_MS.toFixed(1)} ms), ` +
      `${fps.toFixed(1)} drawn frames/s, underruns ${b.underruns}, gaps ${b.gaps}`);
  }

  await openShow(page, server.url, recorded);
  await page.evaluate(() => {
    window.longTasks = [];
    new PerformanceObserver((l) => { for (const e of l.getEntries()) window.longTasks.push(e.duration); })
      .observe({ type: 'longtask' });
  });
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'demo-web-bench-'));
  const before = browserMiB();
  let peak = before;
  const watch = setInterval(() => { peak = Math.max(peak, browserMiB()); }, 100);
  const rec = await recordInPage(page, path.join(work, 'page.avi'));
  clearInterval(watch);
  const offered = browserMiB();
  fs.rmSync(work, { recursive: true, force: true });
  const { frames } = rec;
  console.log(`in-page recording of ${recorded || 'the built-in order'}: ${frames} frames in ${(rec.ms / 1000).toFixed(2)} s, ` +
    `${(frames / 70 / (rec.ms / 1000)).toFixed(1)} x real time, ${rec.bytes} bytes`);
  const long = await page.evaluate(() => window.longTasks);
  console.log(`main thread meanwhile: ${long.length} long tasks` +
    (long.length ? `, the longest ${Math.max(...long).toFixed(0)} ms` : ''));
  console.log(`browser memory: ${before.toFixed(0)} MiB before, +${(peak - before).toFixed(0)} MiB at ` +
    `the peak, +${(offered - before).toFixed(0)} MiB with the file offered (the file: ` +
    `${(rec.bytes / 1048576).toFixed(0)} MiB)`);

  const page_files = ['index.html', 'page.js', 'page.css', 'worklet.js', 'record_worker.js', 'live_input.js',
    'demo.js', 'demo.wasm'];
  const size = (f) => fs.statSync(path.join(dir, f)).size;
  const code = page_files.reduce((s, f) => s + size(f), 0);
  const music = fs.readdirSync(path.join(dir, 'audios')).filter((f) => /\.wav$/i.test(f))
    .reduce((s, f) => s + size(path.join('audios', f)), 0);
  console.log(`download: ${code} bytes of page and module (demo.wasm ${size('demo.wasm')}), ` +
    `${music} bytes of music, ${((code + music) / 1048576).toFixed(1)} MiB in all`);
} finally {
  await browser.close();
  server.close();
}
