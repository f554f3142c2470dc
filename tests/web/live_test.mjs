// The show live in headless chromium: node live_test.mjs [page folder]
// Plays the playlist 0, 1 (the one-second pause, then the band waterfall) and checks: the
// scene label follows the boundary, about 35 drawn frames per second over 10 s, a canvas
// screenshot at 4:3 that is the word mosaic (one colour per 8 x 8 cell, drawn sharp), the sound
// running without a gap or an underrun, the picture letterboxed in a wide window and full
// screen, a held-up page counted as an underrun and a gap, and Escape ending the show with its
// report. A page held up for less than the mixer's lead plays on without a gap.
// Where the machine itself held the page up past the lead, the sound's checks cannot tell, so
// the show is played again in a fresh browser (three times at most, then skipped, with why).
import assert from 'node:assert/strict';
import {
  HeldUp, judgeSound, openBrowser, openShow, pageDir, serve, SKIP, status, watchHoldUps,
} from './harness.mjs';
import { decodePng } from './png.mjs';

const dir = pageDir(process.argv[2]);
const server = await serve(dir);

async function play(page) {
  await openShow(page, server.url, '0,1');
  assert.equal(await page.$eval('#progress', (p) => p.value), 1, 'the tracks are all loaded');
  assert.ok(await page.$eval('#loading', (e) => e.hidden), 'the progress bar is gone');
  await page.evaluate(() => {
    const label = document.getElementById('scene');
    window.sceneLabels = [];
    new MutationObserver(() => {
      const last = window.sceneLabels[window.sceneLabels.length - 1];
      if (label.textContent !== last) window.sceneLabels.push(label.textContent);
    }).observe(label, { childList: true, characterData: true, subtree: true });
  });
  const watch = await watchHoldUps(page);
  await page.click('#start');
  await page.waitForFunction(() => window.demoStatus().scene === 1, null, { timeout: 30000 });
  await page.waitForFunction(() => window.sceneLabels.length >= 2, null, { timeout: 5000 });
  assert.deepEqual((await page.evaluate(() => window.sceneLabels)).slice(0, 2),
    ['Scène 0 : noir', 'Scène 1 : blanche'], 'the label names the scene playing');
  assert.equal(await page.title(), 'demo - 1 : blanche', 'the page\'s title names the show, then the scene');

  // Drawn frames over 10 s of the page's own clock: the poem draws every second tick.
  const first = await page.evaluate(() => ({ ...window.demoStatus(), at: performance.now() }));
  await page.waitForTimeout(10000);
  const last = await page.evaluate(() => ({ ...window.demoStatus(), at: performance.now() }));
  const fps = ((last.frames - first.frames) * 1000) / (last.at - first.at);
  console.log(`drawn frames per second: ${fps.toFixed(2)}; busy per drawn frame: ` +
    `${((last.busyMs - first.busyMs) / (last.frames - first.frames)).toFixed(2)} ms`);
  assert.equal(last.scene, 1, 'still in the band waterfall');
  // Never more than every second tick; fewer only where the machine is too busy to keep up
  // (35 here when it is quiet), which is the show dropping late frames as it should.
  assert.ok(fps <= 36, `at most 35 drawn frames per second, not ${fps}`);
  assert.ok(fps >= 10, `the show draws on (${fps} frames per second)`);

  // The canvas as the page shows it: the largest 4:3 box, each of its 320 x 200 pixels a
  // sharp block, the picture a field of letters with one colour per 8 x 8 cell.
  const shot = decodePng(await page.locator('#canvas').screenshot());
  const { width, height, rgb } = shot;
  assert.ok(width >= 640, `the picture is scaled up, not ${width} wide`);
  assert.ok(Math.abs(width * 3 - height * 4) <= 4, `4:3, not ${width} x ${height}`);
  const at = (x, y) => {
    const i = (y * width + x) * 3;
    return (rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2];
  };
  const source = new Int32Array(320 * 200);  // each pixel's colour, read at its block's centre
  for (let y = 0; y < 200; y++) {
    for (let x = 0; x < 320; x++) {
      source[y * 320 + x] = at(Math.floor(((x + 0.5) * width) / 320), Math.floor(((y + 0.5) * height) / 200));
    }
  }
  let lit = 0;
  for (let cy = 0; cy < 25; cy++) {
    for (let cx = 0; cx < 40; cx++) {
      const colours = new Set();
      for (let y = cy * 8; y < cy * 8 + 8; y++) {
        for (let x = cx * 8; x < cx * 8 + 8; x++) if (source[y * 320 + x] !== 0) colours.add(source[y * 320 + x]);
      }
      assert.ok(colours.size <= 1, `cell ${cx}, ${cy} holds ${colours.size} colours`);
      lit += colours.size;
    }
  }
  assert.ok(lit >= 200, `the mosaic shows letters in ${lit} of 1000 cells`);
  const palette = new Set(source);
  let blended = 0;
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) if (!palette.has(at(x, y))) blended++;
  assert.equal(blended, 0, 'no smoothing: every screen pixel has a colour of the picture');

  const sound = await status(page);
  assert.equal(sound.audioState, 'running', 'the audio context runs');
  await judgeSound(watch, sound.underruns === 0 && sound.gaps === 0,
    `${sound.underruns} underrun(s) and ${sound.gaps} gap(s) in the played sound, not none`);
  assert.equal(await page.textContent('#sound'), 'Trous de son : 0 (mélangeur), 0 (lecture)');

  // Held up for less than the mixer's lead (150 ms): the worklet has all of it and plays on.
  await watch.reset();
  await page.evaluate(() => {
    const t = performance.now();
    while (performance.now() - t < 80) { /* the main thread is busy */ }
  });
  await page.waitForTimeout(500);
  const short = await status(page);
  await judgeSound(watch, short.underruns === 0 && short.gaps === 0,
    `after 80 ms held up, ${short.underruns} underrun(s) and ${short.gaps} gap(s), not none: ` +
    'the worklet holds the mixer\'s lead', [80]);

  // Letterboxed in a wide window, and full screen.
  const box = (id) => page.evaluate((i) => document.getElementById(i).getBoundingClientRect().toJSON(), id);
  const fitted = async (what) => {
    const c = await box('canvas');
    const area = await box('screen');
    assert.ok(Math.abs(c.width * 3 - c.height * 4) <= 4, `${what}: 4:3, not ${c.width} x ${c.height}`);
    assert.ok(c.width <= area.width + 0.5 && c.height <= area.height + 0.5, `${what}: inside`);
    assert.ok(area.width - c.width <= 1 || area.height - c.height <= 1, `${what}: as large as fits`);
    assert.ok(Math.abs(c.x - area.x - (area.width - c.width) / 2) <= 1, `${what}: centred`);
    assert.ok(Math.abs(c.y - area.y - (area.height - c.height) / 2) <= 1, `${what}: centred`);
  };
  await page.setViewportSize({ width: 1400, height: 500 });
  await page.waitForFunction(() => document.getElementById('canvas').getBoundingClientRect().height < 480);
  await fitted('wide window');
  await page.click('#fullscreen');
  await page.waitForFunction(() => document.fullscreenElement?.id === 'screen');
  await page.waitForTimeout(200);
  await fitted('full screen');
  await page.evaluate(() => document.exitFullscreen());
  await page.waitForFunction(() => document.fullscreenElement === null);

  // A page held up for half a second: the device has passed the writer by more than a ring,
  // which the mixer counts, and the worklet has played a gap; both are shown.
  await watch.reset();
  await page.evaluate(() => {
    const t = performance.now();
    while (performance.now() - t < 500) { /* the main thread is busy */ }
  });
  await page.waitForFunction(() => window.demoStatus().underruns > 0, null, { timeout: 5000 });
  await page.waitForTimeout(300);
  const held = await status(page);
  await judgeSound(watch, held.underruns === 1, `${held.underruns} underruns, not one`, [500]);
  assert.ok(held.gaps >= 1, 'the gap was heard');
  assert.equal(await page.textContent('#sound'),
    `Trous de son : 1 (mélangeur), ${held.gaps} (lecture)`);

  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.demoStatus().ended, null, { timeout: 10000 });
  const end = await status(page);
  assert.equal(end.exitCode, 0);
  assert.deepEqual(end.report, [`Trous de son (sous-alimentations) : ${end.underruns}`]);
  await judgeSound(watch, end.underruns === 1, `${end.underruns} underruns at the end, not one`, [500]);
}

let code = 1;
for (let run = 1; run <= 3; run++) {
  const browser = await openBrowser();
  try {
    await play(browser.page);
    console.log('live show: passed');
    code = 0;
  } catch (e) {
    if (e instanceof HeldUp) {
      console.log(`run ${run}: ${e.message}`);
      code = SKIP;
    } else {
      console.log(e.stack || String(e));
      code = 1;
    }
  } finally {
    await browser.close();
  }
  if (code !== SKIP) break;
}
if (code === SKIP) console.log('SKIPPED: the machine held the page up in every run');
server.close();
process.exit(code);
