// share.sh's MP4 and WebM as a browser shows them: headless chromium draws the video to a
// canvas at a few frames, and the pixels are compared with ffmpeg's own RGB decode of the
// recording at the same frames, at the centre of each lit screen pixel (5 x 6 samples) whose
// left and right neighbours have its colour: the chroma samples that the decoder interpolates
// there all lie inside that pixel and its two neighbours, so subsampling does not shift it. The files must say their colour space, primaries, transfer and range.
//   node browser_colour_test.mjs <source dir> <build dir> <work dir>
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { openBrowser, serve } from '../web/harness.mjs';

const [sourceDir, buildDir, workDir] = process.argv.slice(2);
fs.rmSync(workDir, { recursive: true, force: true });
fs.mkdirSync(workDir, { recursive: true });
const run = (cmd, args, opts = {}) => execFileSync(cmd, args, { cwd: workDir, ...opts });

// The swaying metal sheets, lit in many colours, and the name card (all the hues of its wheel).
fs.writeFileSync(path.join(workDir, 'colours.txt'), '12\n18\n');
run(path.join(buildDir, 'demo'), ['/REC', 'colours.avi', '/PLAY', 'colours.txt', '/FAST'], { stdio: 'ignore' });
const W = 320, H = 200, SX = 5, SY = 6;
// Frames of the sheets' body, and of the card.
const ticks = [280, 630, 980, 1330, 1680, 1960, 2030, 2100];

function aviFrame(tick) {
  return run('ffmpeg', ['-v', 'error', '-i', 'colours.avi', '-vf', `select=eq(n\\,${tick})`,
    '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 1 << 24 });
}

// The lit screen pixels whose left and right neighbours have their colour.
function samplePoints(rgb) {
  const points = [];
  const at = (x, y) => rgb.readUIntBE((y * W + x) * 3, 3);
  for (let y = 0; y < H; y++) {
    for (let x = 1; x < W - 1; x++) {
      const c = at(x, y);
      if (c !== 0 && at(x - 1, y) === c && at(x + 1, y) === c) points.push([x, y]);
    }
  }
  return points;
}

let failures = 0;
const fail = (text) => { console.log(`FAIL: ${text}`); failures++; };

const { page, close } = await openBrowser();
fs.writeFileSync(path.join(workDir, 'view.html'), '<!doctype html><html><body></body></html>\n');
const server = await serve(workDir);
try {
  for (const ext of ['mp4', 'webm']) {
    const file = `colours.${ext}`;
    run(path.join(sourceDir, 'share.sh'), ['colours.avi', file, '--force'], { stdio: 'ignore' });
    const tags = run('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries',
      'stream=color_space,color_primaries,color_transfer,color_range', '-of', 'default=nw=1', file],
    { encoding: 'utf8' });
    for (const want of ['color_space=bt709', 'color_primaries=bt709', 'color_transfer=bt709', 'color_range=pc']) {
      if (!tags.split('\n').includes(want)) fail(`${file}: want ${want} in ${tags.replace(/\n/g, ' ')}`);
    }

    // A page of the same origin as the video, so that the canvas may be read back.
    await page.goto(`${server.url}/view.html`);
    // From a Blob: the test server answers no ranges, and without them the browser cannot seek.
    const ready = await page.evaluate(async (src) => {
      const blob = await (await fetch(src)).blob();
      return new Promise((resolve) => {
      const v = document.createElement('video');
      const c = document.createElement('canvas');
      c.width = 1600;
      c.height = 1200;
      document.body.append(v, c);
      v.muted = true;
      v.preload = 'auto';
      v.onloadeddata = () => resolve(true);
      v.onerror = () => resolve(`cannot play: ${v.error && v.error.message}`);
      setTimeout(() => resolve(`not loaded after 60 s (ready state ${v.readyState})`), 60000);
      v.src = URL.createObjectURL(blob);
      });
    }, file);
    if (ready !== true) {
      fail(`${file}: ${ready}`);
      continue;
    }
    let worst = 0, count = 0;
    const sums = [0, 0, 0];
    for (const tick of ticks) {
      const ref = aviFrame(tick);
      const points = samplePoints(ref);
      // Half a tick into the frame: the browser shows the frame that began last.
      const got = await page.evaluate(async ({ t, centres }) => {
        const v = document.querySelector('video');
        const c = document.querySelector('canvas').getContext('2d', { willReadFrequently: true });
        const wait = (what, start) => new Promise((resolve, reject) => {
          setTimeout(() => reject(new Error(`no ${what} after 30 s`)), 30000);
          start(resolve);
        });
        await wait('seek', (done) => { v.onseeked = done; v.currentTime = t; });
        c.drawImage(v, 0, 0, 1600, 1200);
        const d = c.getImageData(0, 0, 1600, 1200).data;
        return centres.map(([x, y]) => { const i = (y * 1600 + x) * 4; return [d[i], d[i + 1], d[i + 2]]; });
      }, { t: (tick + 0.5) / 70, centres: points.map(([x, y]) => [x * SX + 2, y * SY + 3]) });
      points.forEach(([x, y], i) => {
        for (let ch = 0; ch < 3; ch++) {
          const d = got[i][ch] - ref[(y * W + x) * 3 + ch];
          sums[ch] += d;
          worst = Math.max(worst, Math.abs(d));
        }
      });
      count += points.length;
    }
    if (count < 1000) fail(`${file}: only ${count} lit flat pixels to compare`);
    const mean = sums.map((s) => s / Math.max(count, 1));
    console.log(`${file}: ${count} pixels at ${ticks.length} frames; mean difference R ${mean[0].toFixed(2)} ` +
      `G ${mean[1].toFixed(2)} B ${mean[2].toFixed(2)}, largest ${worst}`);
    if (mean.some((m) => Math.abs(m) > 1)) fail(`${file}: the browser's colours are off by more than one level on average`);
  }
} finally {
  server.close();
  await close();
}
if (failures === 0) console.log('share.sh in the browser: all checks passed');
process.exit(failures > 0 ? 1 : 0);
