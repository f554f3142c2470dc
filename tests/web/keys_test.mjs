// The live show's keys in headless chromium: node keys_test.mjs [page folder]
// Plays the playlist 1, 2, 3 and checks: Space suspends the audio context (its clock stands
// still), draws no frame meanwhile and names the pause in the scene label; Space again resumes
// both; Right and Left change the scene the label names, round at the ends; the first screen
// lists the keys.
import assert from 'node:assert/strict';
import { openBrowser, openShow, pageDir, serve, status } from './harness.mjs';

const dir = pageDir(process.argv[2]);
const server = await serve(dir);
const browser = await openBrowser();
const { page } = browser;
let failed = false;
const waitFor = (test, what, timeout = 10000) =>
  page.waitForFunction(test, null, { timeout }).catch(() => { throw new Error(`waited for ${what}`); });
try {
  await openShow(page, server.url, '1,2,3');
  const help = await page.textContent('#intro');
  for (const k of ['Espace', '→', '←']) assert.ok(help.includes(k), `the first screen names ${k}`);
  await page.click('#start');
  await waitFor(() => window.demoStatus().scene === 1 && window.demoStatus().frames > 20,
    'scene 1 drawing', 30000);
  const before = await status(page);
  assert.equal(before.audioState, 'running', before.silentReason || 'the sound plays');

  await page.keyboard.press(' ');
  await waitFor(() => window.demoStatus().paused && window.demoStatus().audioState === 'suspended',
    'the pause');
  await waitFor(() => document.getElementById('scene').textContent.endsWith('(pause)'), 'the label');
  await page.waitForTimeout(300);  // what was drawn as the key came has gone up
  const held = await status(page);
  await page.waitForTimeout(1500);
  const later = await status(page);
  assert.equal(later.audioTime, held.audioTime, 'the audio clock stands still while paused');
  assert.equal(later.frames, held.frames, 'no frame is drawn while paused');
  assert.equal(later.scene, 1);

  await page.keyboard.press(' ');
  await waitFor(() => !window.demoStatus().paused && window.demoStatus().audioState === 'running',
    'the resume');
  await page.waitForTimeout(1000);
  const resumed = await status(page);
  assert.ok(resumed.audioTime > later.audioTime + 0.5, 'the audio clock goes on');
  assert.ok(resumed.frames > later.frames + 10, 'the picture goes on');
  assert.equal(await page.$eval('#scene', (e) => e.textContent), 'Scène 1 : blanche');

  for (const [key, scene] of [['ArrowRight', 2], ['ArrowRight', 3], ['ArrowRight', 1],
    ['ArrowLeft', 3], ['ArrowLeft', 2]]) {
    await page.keyboard.press(key);
    await waitFor(`window.demoStatus().scene === ${scene}`, `${key} to scene ${scene}`);
  }
  await waitFor(() => document.getElementById('scene').textContent.startsWith('Scène 2 : '),
    'the label of scene 2');
  // A move while paused plays the new scene at once.
  await page.keyboard.press(' ');
  await waitFor(() => window.demoStatus().audioState === 'suspended', 'the second pause');
  await page.keyboard.press('ArrowRight');
  await waitFor(() => window.demoStatus().scene === 3 && !window.demoStatus().paused &&
    window.demoStatus().audioState === 'running', 'scene 3 playing');

  await page.keyboard.press('Escape');
  await waitFor(() => window.demoStatus().ended, 'the end');
  const end = await status(page);
  assert.equal(end.exitCode, 0);
  console.log(`keys: passed (underruns ${end.underruns}, gaps ${end.gaps})`);
} catch (e) {
  console.log(e.stack || String(e));
  failed = true;
} finally {
  await browser.close();
  server.close();
}
process.exit(failed ? 1 : 0);
