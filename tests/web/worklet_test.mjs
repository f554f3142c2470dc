// The page's sound card (worklet.js) driven block by block, outside a browser, as Chromium
// calls it: consecutive batches play without a gap even when a block repeats the frame number
// of the one before (which Chromium does now and then), a missing batch is one gap however
// long, a skipped-ahead clock plays on from where it is, and a stop forgets what was queued.
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
let Player = null;
globalThis.AudioWorkletProcessor = class {
  constructor() { this.port = { postMessage: () => {}, onmessage: null }; }
};
globalThis.registerProcessor = (name, cls) => { Player = cls; };
await import(path.join(here, '../../platform/web/page/worklet.js'));
assert.ok(Player, 'the worklet registers its processor');

// A player fed batches of the given lengths from frame `from`, each sample its own frame's
// number (mod 32768); render(frames) runs one block per entry, reporting that currentFrame.
function player(from, lengths) {
  const p = new Player();
  let at = from;
  for (const n of lengths) {
    const samples = Int16Array.from({ length: n }, (_, i) => (at + i) % 32768);
    p.port.onmessage({ data: { at, samples } });
    at += n;
  }
  const heard = [];
  p.render = (frames) => {
    for (const frame of frames) {
      globalThis.currentFrame = frame;
      const out = new Float32Array(128);
      p.process([], [[out]]);
      for (const v of out) heard.push(Math.round(v * 32768));
    }
    return heard;
  };
  return p;
}

const cases = [
  // what, batches from frame 1000, the frames reported, the gaps, the frames heard
  { what: 'in step', lengths: [100, 27, 300, 85], blocks: [1024, 1152, 1280],
    gaps: 0, heard: [1024, 1408] },
  { what: 'a block reporting the frame of the one before', lengths: [100, 100, 300, 85, 400],
    blocks: [1024, 1152, 1152, 1408], gaps: 0, heard: [1024, 1536] },
  { what: 'a clock skipped ahead', lengths: [700], blocks: [1024, 1280], gaps: 0,
    heard: [1024, 1152, 1280, 1408] },
];
for (const c of cases) {
  const p = player(1000, c.lengths);
  const heard = p.render(c.blocks);
  assert.equal(p.gaps, c.gaps, `${c.what}: gaps`);
  const want = [];
  for (let k = 0; k < c.heard.length; k += 2) {
    for (let f = c.heard[k]; f < c.heard[k + 1]; f++) want.push(f);
  }
  assert.deepEqual(heard, want, `${c.what}: the frames heard`);
}

// A batch that never came: silence, counted once, then the sound again.
{
  const p = player(1000, [200]);
  p.port.onmessage({ data: { at: 1600, samples: new Int16Array(400).fill(7) } });
  const heard = p.render([1024, 1152, 1280, 1408, 1536, 1664]);
  assert.equal(p.gaps, 1, 'one gap for the missing batch');
  assert.equal(heard[1199 - 1024], 1199);
  assert.ok(heard.slice(1200 - 1024, 1600 - 1024).every((v) => v === 0), 'silence meanwhile');
  assert.equal(heard[1600 - 1024], 7, 'the sound again at its frame');
}

// Stopped: nothing queued is played, and silence is no gap until the next batch comes.
{
  const p = player(1000, [1000]);
  p.render([1024]);
  p.port.onmessage({ data: { stop: true } });
  const heard = p.render([1152, 1280]);
  assert.ok(heard.slice(128).every((v) => v === 0), 'stopped: silence');
  assert.equal(p.gaps, 0, 'a stopped player counts no gap');
}
console.log('worklet: passed');
