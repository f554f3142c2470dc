// The page as a visitor meets it, in headless chromium: node page_test.mjs [page folder]
// - the first screen (screenshot): the show's title, a sentence, the start control over the
//   picture area, the keys and what Record does; the page's title is the show's;
// - ?play= read strictly, a table of addresses: what is not a scene number 0..19 is shown as
//   ignored before Start, never read as another number;
// - the scene list builds the playlist and the address shows it;
// - sound the browser will not start (no user activation, resume() left pending): the show
//   runs silent and says so;
// - a scene (screenshot): the picture lit in its 4:3 box, the title naming the scene;
// - the end (screenshot): the report, the label and counters cleared, a way to start again;
// - a phone held upright: the picture as wide as the screen, the controls under it;
// - a slow link: the loading bar moves before the first track's last byte;
// - the folder served holds the page's files only.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { openBrowser, openShow, pageDir, serve, status } from './harness.mjs';
import { decodePng } from './png.mjs';

const dir = pageDir(process.argv[2]);
const listed = (d, prefix = '') => fs.readdirSync(d, { withFileTypes: true }).flatMap((e) => [prefix + e.name,
  ...(e.isDirectory() ? listed(path.join(d, e.name), `${prefix}${e.name}/`) : [])]);
const served = listed(dir).sort();
const wanted = ['audios', ...Array.from({ length: 15 }, (_, i) => `audios/M${String(i + 1).padStart(2, '0')}.WAV`),
  'demo.js', 'demo.wasm', 'index.html', 'live_input.js', 'page.css', 'page.js', 'record_worker.js',
  'worklet.js'].sort();
assert.deepEqual(served, wanted, `only the page's files in ${dir}`);
const server = await serve(dir);
// Sound that may start only after a real click: a click made by script leaves resume() pending.
const browser = await openBrowser({ args: ['--autoplay-policy=document-user-activation-required'] });
let { page } = browser;
let failed = false;

const box = (sel) => page.$eval(sel, (e) => e.getBoundingClientRect().toJSON());
const visible = (sel) => page.$eval(sel, (e) => e.checkVisibility());

// The screenshot's pixels inside a box of the page, as [r, g, b] triples.
function pixels(shot, b) {
  const out = [];
  for (let y = Math.ceil(b.y); y < Math.floor(b.y + b.height); y++) {
    for (let x = Math.ceil(b.x); x < Math.floor(b.x + b.width); x++) {
      const i = (y * shot.width + x) * 3;
      out.push([shot.rgb[i], shot.rgb[i + 1], shot.rgb[i + 2]]);
    }
  }
  return out;
}
const bright = (p) => p[0] + p[1] + p[2] > 450;
const lit = (p) => p[0] + p[1] + p[2] > 60;

try {
  // The first screen.
  await openShow(page, server.url, '');
  assert.equal(await page.title(), 'demo');
  const firstShot = decodePng(await page.screenshot());
  assert.equal((await page.textContent('h1')).trim(), 'demo', 'the show\'s title');
  const title = pixels(firstShot, await box('h1'));
  assert.ok(title.filter(bright).length > 200, 'the title is drawn, white on the picture area');
  assert.match(await page.textContent('#intro .lead'), /spectacle de poésie/);
  const startBox = await box('#start');
  const area = await box('#screen');
  assert.ok(await visible('#start') && !(await page.$eval('#start', (e) => e.disabled)), 'Start is offered');
  assert.ok(startBox.x >= area.x && startBox.y >= area.y && startBox.x + startBox.width <= area.x + area.width &&
    startBox.y + startBox.height <= area.y + area.height, 'the start control is over the picture area');
  assert.ok(startBox.width >= 160 && startBox.height >= 48, `a large start control, not ${startBox.width} x ${startBox.height}`);
  const face = pixels(firstShot, { x: startBox.x + 4, y: startBox.y + 4, width: 8, height: 8 });
  assert.ok(face.every((p) => p[2] > p[0] + 40), 'the start control is drawn in its colour');
  const help = await page.textContent('#intro');
  for (const words of ['Échap', 'plein écran', 'Enregistrer', 'DEMO.AVI']) {
    assert.ok(help.includes(words), `the first screen says "${words}"`);
  }
  assert.ok(!(await visible('#ignored')), 'nothing ignored without ?play=');

  // Start without a user's click: the browser leaves resume() pending; the show runs silent,
  // saying why. The click is the page's own (an init script's timer): anything the test
  // evaluates in a page counts as a user's gesture there, so this page hears nothing from the
  // test until the show has started. (The page gives up waiting after 1.5 s; the limit here
  // is only generous.)
  const firstPage = page;
  page = await firstPage.context().newPage();
  await page.addInitScript(() => {
    const loaded = setInterval(() => {
      if (!window.demoStatus?.().loaded) return;
      clearInterval(loaded);
      const at = performance.now();
      document.getElementById('start').click();
      const running = setInterval(() => {
        if (!window.demoStatus().running) return;
        clearInterval(running);
        console.log(`started silent after ${Math.round(performance.now() - at)} ms`);
      }, 10);
    }, 20);
  });
  const started = new Promise((resolve) => page.on('console', (m) => {
    if (m.text().startsWith('started silent')) resolve(m.text());
  }));
  await page.goto(`${server.url}/index.html?play=2,0`);
  const said = await Promise.race([started, new Promise((resolve) => setTimeout(resolve, 60000))]);
  assert.ok(said, 'the show started within 60 s when sound was refused');
  console.log(`sound refused: ${said}`);
  const silent = await status(page);
  assert.equal(silent.audioState, 'none');
  assert.match(silent.message, /^Sans son : le navigateur n'a pas permis de démarrer le son/);
  assert.ok(await visible('#status'), 'the reason is shown');

  // A scene: the picture lit in its 4:3 box, the title naming it.
  await page.waitForFunction(() => window.demoStatus().scene === 2 && window.demoStatus().frames > 150,
    null, { timeout: 30000 });
  assert.equal(await page.title(), 'demo - 2 : nuage, lune, étoile');
  assert.equal(await page.textContent('#scene'), 'Scène 2 : nuage, lune, étoile');
  assert.ok(!(await visible('#intro')), 'the first screen is gone');
  const scene = decodePng(await page.screenshot());
  const c = await box('#canvas');
  const a = await box('#screen');
  assert.ok(Math.abs(c.width * 3 - c.height * 4) <= 4, `4:3, not ${c.width} x ${c.height}`);
  assert.ok(a.height - c.height <= 1 || a.width - c.width <= 1, 'as large as the area allows');
  const inside = pixels(scene, c);
  assert.ok(inside.filter(lit).length > inside.length / 50, 'the picture is lit');
  const outside = pixels(scene, { x: a.x, y: a.y, width: Math.max(0, c.x - a.x - 1), height: a.height });
  assert.ok(outside.every((p) => !lit(p)), 'black around the 4:3 box');

  // The end: scene 2 plays to its end, then scene 0 (a second of black) and the report.
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.demoStatus().ended, null, { timeout: 20000 });
  const end = decodePng(await page.screenshot());
  assert.ok(await visible('#ending') && await visible('#again'), 'the end, with a way to start again');
  assert.equal((await page.textContent('#report')).trim(), 'Trous de son (sous-alimentations) : 0');
  const report = pixels(end, await box('#report'));
  assert.ok(report.filter(bright).length > 100, 'the report is shown plainly');
  assert.equal(await page.textContent('#scene'), '', 'no scene named any more');
  assert.equal(await page.textContent('#sound'), '', 'no counters any more');
  assert.equal(await page.title(), 'demo');
  await page.evaluate(() => document.getElementById('again').click());
  await page.waitForFunction(() => window.demoStatus().running, null, { timeout: 20000 });
  assert.ok(!(await visible('#ending')), 'started again');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.demoStatus().ended, null, { timeout: 20000 });

  await page.close();
  page = firstPage;

  // ?play= as typed in the address: [query, the playlist, what is shown as ignored].
  const cases = [
    ['1,2', [1, 2], []],
    ['19,0,7', [19, 0, 7], []],
    ['07', [7], []],
    ['007,19', [7, 19], []],
    ['1.5', [], ['1.5']],
    ['-1', [], ['-1']],
    ['0x10', [], ['0x10']],
    ['20', [], ['20']],
    ['1e1,3', [3], ['1e1']],
    ['3,,4', [3, 4], ['']],
    ['abc,5', [5], ['abc']],
    ['%2B5', [], ['+5']],
    ['%D9%A1', [], ['١']],
    ['%205', [5], []],
    ['1;2', [], ['1;2']],
  ];
  for (const [query, playlist, ignored] of cases) {
    await openShow(page, server.url, query);
    const s = await status(page);
    assert.deepEqual(s.playlist, playlist, `?play=${query}: the playlist`);
    assert.deepEqual(s.ignored, ignored, `?play=${query}: what is ignored`);
    assert.equal(await visible('#ignored'), ignored.length > 0, `?play=${query}: ignored shown before Start`);
    if (ignored.length > 0) {
      const shown = await page.textContent('#ignored');
      for (const item of ignored) assert.ok(shown.includes(`« ${item} »`), `?play=${query}: shows ${item}`);
    }
  }

  // The scene list builds the playlist, and the address shows it.
  await openShow(page, server.url, '');
  assert.equal(await page.textContent('#scenes button[data-scene="2"]'), '2 : nuage, lune, étoile');
  await page.click('#scenes button[data-scene="3"]');
  await page.click('#scenes button[data-scene="0"]');
  assert.equal(await page.evaluate(() => location.search), '?play=3,0');
  assert.deepEqual((await status(page)).playlist, [3, 0]);
  await page.click('#clear');
  assert.equal(await page.evaluate(() => location.search), '');
  assert.deepEqual((await status(page)).playlist, []);

  // A phone held upright.
  await page.setViewportSize({ width: 390, height: 844 });
  await openShow(page, server.url, '');
  const pc = await box('#canvas');
  const controls = await box('#controls');
  assert.ok(Math.abs(pc.width - 390) <= 1, `the picture as wide as the phone, not ${pc.width}`);
  assert.ok(Math.abs(pc.width * 3 - pc.height * 4) <= 4, '4:3 on the phone');
  assert.ok(controls.y >= pc.y + pc.height - 1, 'the controls under the picture');
  const startOnPhone = await box('#start');
  assert.ok(startOnPhone.y + startOnPhone.height <= pc.y + pc.height, 'Start over the picture');
  await page.setViewportSize({ width: 1280, height: 800 });

  // A slow link (40 Mbit/s): the bar moves before the first track is whole.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions',
    { offline: false, latency: 20, downloadThroughput: 5e6, uploadThroughput: 5e6 });
  await page.addInitScript(() => {
    window.barSeen = [];
    const look = () => {
      const bar = document.getElementById('progress');
      if (bar) window.barSeen.push({ at: performance.now(), value: bar.value });
    };
    setInterval(look, 20);
  });
  await openShow(page, server.url, '');
  const seen = await page.evaluate(() => window.barSeen);
  const firstWhole = await page.evaluate(() => Math.min(...performance.getEntriesByType('resource')
    .filter((r) => /audios\/M\d\d\.WAV$/.test(r.name)).map((r) => r.responseEnd)));
  const moving = seen.filter((s) => s.value > 0 && s.value < 1 && s.at < firstWhole);
  console.log(`slow link: the first track whole at ${firstWhole.toFixed(0)} ms, the bar moving in ` +
    `${moving.length} of ${seen.length} looks before it`);
  assert.ok(moving.length > 0, 'the bar moves before the first track\'s last byte');
  await cdp.send('Network.emulateNetworkConditions',
    { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
  console.log('page: passed');
} catch (e) {
  console.log(e.stack || String(e));
  failed = true;
} finally {
  await browser.close();
  server.close();
}
process.exit(failed ? 1 : 0);
