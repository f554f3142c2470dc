// The in-page recording against the native one: node record_test.mjs <page folder> <demo>
// Records the playlist 1, 2 in the page (demo /REC /FAST in a worker), downloads the offered
// DEMO.AVI, and compares it byte for byte with the native program's /REC /FAST of the same
// playlist.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openBrowser, openShow, pageDir, recordInPage, serve } from './harness.mjs';

const dir = pageDir(process.argv[2]);
const demo = process.argv[3] && path.resolve(process.argv[3]);
assert.ok(demo && fs.existsSync(demo), 'the native demo program is given');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'demo-web-record-'));
const server = await serve(dir);
const browser = await openBrowser();
let failed = false;
try {
  fs.writeFileSync(path.join(work, 'DEMO.TXT'), '1\n2\n');
  const env = { ...process.env };
  delete env.DISPLAY;  // headless: no window
  delete env.WAYLAND_DISPLAY;
  const native = execFileSync(demo, ['/REC', 'native.avi', '/FAST'], { cwd: work, encoding: 'utf8', env });
  assert.match(native, /Enregistrement native\.avi : termine/);

  await openShow(browser.page, server.url, '1,2');
  const rec = await recordInPage(browser.page, path.join(work, 'page.avi'));
  assert.equal(rec.exitCode, 0, `the in-page recording ended with ${rec.exitCode}: ${rec.report}`);
  assert.deepEqual(rec.report.slice(1), ['Enregistrement DEMO.AVI : termine',
    native.trim().split('\n').pop()], 'the same report, frames and length');
  const mine = fs.readFileSync(path.join(work, 'page.avi'));
  const theirs = fs.readFileSync(path.join(work, 'native.avi'));
  const stale = ' (is the page built from these sources? scripts/build-web.sh)';
  assert.equal(mine.length, theirs.length, `the same size${stale}`);
  assert.ok(mine.equals(theirs), `the same bytes${stale}`);
  console.log(`in-page recording: ${mine.length} bytes, the same as the native one, ` +
    `${(rec.ms / 1000).toFixed(2)} s in the page`);
} catch (e) {
  console.log(e.stack || String(e));
  failed = true;
} finally {
  await browser.close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
