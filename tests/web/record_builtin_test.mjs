// The built-in order recorded in the page against the native program built from the same tree,
// after a recording cancelled half way: node record_builtin_test.mjs <page folder> <demo>
// Starts a recording without a playlist and cancels it; the page then plays (Escape ends it)
// and records again: the whole built-in order, with its progress reaching the frames it
// announced, and the offered DEMO.AVI has the bytes of `demo /REC DEMO.AVI /FAST` (the date
// card included: the page takes the host build's stamp).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openBrowser, openShow, pageDir, recordInPage, serve, status } from './harness.mjs';

const dir = pageDir(process.argv[2]);
const demo = process.argv[3] && path.resolve(process.argv[3]);
assert.ok(demo && fs.existsSync(demo), 'the native demo program is given');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'demo-web-builtin-'));
const server = await serve(dir);
const browser = await openBrowser();
const { page } = browser;
const digest = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
let failed = false;
try {
  const env = { ...process.env };
  delete env.DISPLAY;  // headless: no window
  delete env.WAYLAND_DISPLAY;
  const native = execFileSync(demo, ['/REC', 'native.avi', '/FAST'], { cwd: work, encoding: 'utf8', env });
  assert.match(native, /Enregistrement native\.avi : termine/);

  await openShow(page, server.url, '');
  await page.click('#record');
  await page.waitForFunction(() => window.demoStatus().recording?.frames >= 1400, null,
    { timeout: 120000, polling: 100 });
  const part = await page.evaluate(() => ({
    bar: document.getElementById('rec-progress').value, text: document.getElementById('rec-text').textContent,
  }));
  assert.ok(part.bar > 0 && part.bar < 1, `the bar shows the share done, not ${part.bar}`);
  assert.match(part.text, /^Enregistrement : \d+ \/ \d+ images \(\d+ %\)$/);
  await page.click('#cancel');
  const cancelled = await status(page);
  assert.ok(cancelled.recording.cancelled && !cancelled.recording.done, 'cancelled');
  assert.ok(await page.$eval('#recorder', (e) => e.hidden), 'the recording\'s bar is gone');
  assert.ok(!(await page.$eval('#record', (e) => e.disabled)), 'Record is offered again');

  // It plays.
  await page.click('#start');
  await page.waitForFunction(() => window.demoStatus().frames > 70, null, { timeout: 30000 });
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.demoStatus().ended, null, { timeout: 20000 });

  // And records again, the whole built-in order.
  const rec = await recordInPage(page, path.join(work, 'page.avi'));
  assert.equal(rec.exitCode, 0, `the in-page recording ended with ${rec.exitCode}: ${rec.report}`);
  assert.equal(rec.frames, rec.expected, 'the progress counted towards the frames made');
  assert.equal(await page.$eval('#rec-progress', (e) => e.value), 1);
  assert.deepEqual(rec.report.slice(1), ['Enregistrement DEMO.AVI : termine',
    native.trim().split('\n').pop()], 'the same report, frames and length');
  const stale = ' (is the page built from these sources? scripts/build-web.sh)';
  const mine = path.join(work, 'page.avi');
  const theirs = path.join(work, 'native.avi');
  assert.equal(fs.statSync(mine).size, fs.statSync(theirs).size, `the same size${stale}`);
  assert.equal(digest(mine), digest(theirs), `the same bytes${stale}`);
  console.log(`built-in order recorded in the page: ${rec.frames} frames, ${fs.statSync(mine).size} ` +
    `bytes, the same as the native one, ${(rec.ms / 1000).toFixed(2)} s in the page`);
} catch (e) {
  console.log(e.stack || String(e));
  failed = true;
} finally {
  await browser.close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
