'use strict';
// The page around the show: loads the fifteen tracks, starts the sound on the first click,
// runs the module, names the scene playing, shows the sound's gaps, and records the show in a
// worker, offering the AVI for download.

const RATE = 22050;
const TRACKS = Array.from({ length: 15 }, (_, i) => `audios/M${String(i + 1).padStart(2, '0')}.WAV`);
const SCENE_NAMES = [
  'pause', 'band waterfall', 'night sky', 'wave and ripples', 'water lines, bell and bubbles',
  'clock dial', 'running tape', 'fading pen', 'rain on a lit window', 'snowfall', 'voice loop',
  'strata and city', 'swaying metal sheets', 'turning rings', 'tide and bell', 'echo frames',
  'breaking glass', 'held line and three knocks', 'name card', 'date card',
];

const $ = (id) => document.getElementById(id);
const canvas = $('canvas');
const screen2d = canvas.getContext('2d', { alpha: false });
const picture = screen2d.createImageData(320, 200);

// ?play=1,2,3 becomes the playlist file, one entry per line.
function playlistFromUrl() {
  const play = new URLSearchParams(location.search).get('play');
  if (play === null) return null;
  const entries = play.split(',').map((s) => s.trim()).filter((s) => s !== '');
  return entries.length > 0 ? entries.join('\n') + '\n' : null;
}

// What the page knows, for its own labels and for tests.
const state = {
  loaded: false, running: false, ended: false, exitCode: null,
  gaps: 0, report: [], recording: null,
};

let tracks = null;  // Uint8Array per track, null for one the server does not have
let show = null;    // the module
let audio = null;   // the page's sound card, or null: the show then runs silent

// The canvas is the largest 4:3 box that fits the screen area, drawn without smoothing.
function fitCanvas() {
  const area = $('screen');
  const w = area.clientWidth;
  const h = area.clientHeight;
  const width = Math.max(1, Math.floor(Math.min(w, (h * 4) / 3)));
  canvas.style.width = `${width}px`;
  canvas.style.height = `${Math.floor((width * 3) / 4)}px`;
}
new ResizeObserver(fitCanvas).observe($('screen'));

function blankScreen() {
  screen2d.fillStyle = '#000';
  screen2d.fillRect(0, 0, 320, 200);
}

const pageHooks = {
  audio: null,
  present(rgba) {
    picture.data.set(rgba);
    screen2d.putImageData(picture, 0, 0);
  },
  setMode(mode) {
    if (mode !== 0x13) blankScreen();
  },
  ended(code) {
    state.running = false;
    state.ended = true;
    state.exitCode = code;
    $('status').textContent = 'Fin du spectacle';
    $('start').disabled = false;
    showReport(state.report);
  },
};

function showReport(lines) {
  $('report').textContent = lines.join('\n');
}

async function loadTracks() {
  const responses = await Promise.all(TRACKS.map((url) => fetch(url).catch(() => null)));
  const size = (r) => (r && r.ok ? Number(r.headers.get('Content-Length') || 0) : 0);
  const total = responses.reduce((sum, r) => sum + size(r), 0);
  let received = 0;
  const progress = () => {
    $('progress').value = total > 0 ? received / total : 0;
    $('progress-text').textContent =
      `Musique : ${(received / 1048576).toFixed(1)} / ${(total / 1048576).toFixed(1)} Mo`;
  };
  progress();
  return Promise.all(responses.map(async (r) => {
    if (!r || !r.ok) return null;
    const reader = r.body.getReader();
    const parts = [];
    let length = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      parts.push(value);
      length += value.length;
      received += value.length;
      progress();
    }
    const bytes = new Uint8Array(length);
    let at = 0;
    for (const p of parts) {
      bytes.set(p, at);
      at += p.length;
    }
    return bytes;
  }));
}

// The files the program looks for in its working directory.
function writeFiles(fs, playlist) {
  try { fs.mkdir('/audios'); } catch (e) { /* already there */ }
  TRACKS.forEach((name, i) => {
    if (tracks[i]) fs.writeFile('/' + name, tracks[i]);
  });
  if (playlist !== null) fs.writeFile('/DEMO.TXT', playlist);
}

// Web Audio at the mixer's rate: an AudioWorklet that plays what the module hands over.
// Created inside the click, since browsers start sound only after a gesture.
async function openAudio() {
  let ctx;
  try {
    ctx = new AudioContext({ sampleRate: RATE, latencyHint: 'interactive' });
  } catch (e) {
    return null;
  }
  try {
    await ctx.audioWorklet.addModule('worklet.js');
    const node = new AudioWorkletNode(ctx, 'demo-ring-player', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
    });
    node.port.onmessage = (e) => { state.gaps = e.data.gaps; };
    node.connect(ctx.destination);
    await ctx.resume();
    // A context that does not run would hold the music still: the show then runs silent.
    if (ctx.sampleRate !== RATE || ctx.state !== 'running') throw new Error('no sound');
    return {
      ctx,
      frame: () => Math.floor(ctx.currentTime * RATE),
      send: (samples, at) => node.port.postMessage({ at, samples }, [samples.buffer]),
      stop: () => node.port.postMessage({ stop: true }),
    };
  } catch (e) {
    ctx.close();
    return null;
  }
}

async function start() {
  $('start').disabled = true;
  if (audio === null) audio = await openAudio();
  pageHooks.audio = audio;
  // "Son en direct": the pictures follow the microphone (live_input.js) instead of the tracks.
  const live = $('live').checked;
  if (live && !(await window.demoLive.ask())) {
    $('status').textContent = `Son en direct : pas de micro (${window.demoLive.error})`;
    $('start').disabled = false;
    return;
  }
  pageHooks.live = live ? window.demoLive : null;
  if (show === null || state.ended) {
    // The program runs once per module: a new show gets a fresh one.
    show = await newShow();
  }
  writeFiles(show.FS, playlistFromUrl());
  state.running = true;
  state.ended = false;
  state.report = [];
  state.gaps = 0;
  $('report').textContent = '';
  $('status').textContent = audio ? 'Spectacle' : 'Spectacle (sans son)';
  show.callMain(live ? ['/LIVE'] : []);
}

function newShow() {
  return createDemo({
    demoPage: pageHooks,
    print: (line) => state.report.push(line),
    printErr: (line) => console.warn(line),
    onAbort: (what) => {
      state.running = false;
      $('status').textContent = `Erreur : ${what}`;
    },
  });
}

function sceneLabel(n) {
  return n >= 0 && n < SCENE_NAMES.length ? `Scene ${n} : ${SCENE_NAMES[n]}` : '';
}

// A status snapshot, also what the tests read.
window.demoStatus = () => ({
  loaded: state.loaded,
  running: state.running,
  ended: state.ended,
  exitCode: state.exitCode,
  scene: show && state.running ? show._web_current_scene() : -1,
  sceneName: $('scene').textContent,
  frames: show ? show._web_frames() : 0,
  busyMs: show ? show._web_busy() : 0,
  underruns: show ? show._web_underruns() : 0,
  gaps: state.gaps,
  audioState: audio ? audio.ctx.state : 'none',
  report: state.report.slice(),
  recording: state.recording,
});

setInterval(() => {
  if (!show || !state.running) return;
  $('scene').textContent = sceneLabel(show._web_current_scene());
  $('sound').textContent = audio
    ? `Trous de son : ${show._web_underruns()} (melangeur), ${state.gaps} (lecture)`
    : '';
}, 100);

// The recorder runs in a worker on a module of its own, on the virtual clock and as fast as
// it goes (/REC /FAST), with the same playlist; the page stays responsive meanwhile.
function record() {
  $('record').disabled = true;
  $('download').hidden = true;
  state.recording = { done: false, frames: 0 };
  $('status').textContent = 'Enregistrement...';
  const worker = new Worker('record_worker.js');
  worker.onmessage = (e) => {
    const m = e.data;
    if (m.frames !== undefined) {
      state.recording.frames = m.frames;
      $('status').textContent = `Enregistrement : ${m.frames} images`;
    }
    if (!m.done) return;
    worker.terminate();
    const blob = new Blob([m.avi], { type: 'video/x-msvideo' });
    const link = $('download');
    if (link.href) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(blob);
    link.hidden = m.exitCode !== 0;
    state.recording = {
      done: true, exitCode: m.exitCode, frames: m.frames, ms: m.ms, bytes: blob.size, report: m.report,
    };
    $('status').textContent = m.exitCode === 0 ? 'Enregistrement termine' : 'Enregistrement en echec';
    showReport(m.report);
    $('record').disabled = false;
  };
  worker.postMessage({ tracks, playlist: playlistFromUrl() });
}

document.addEventListener('keydown', (e) => {
  if (e.key === 'Escape' && show && state.running) {
    show._web_key_escape();
    e.preventDefault();
  }
});

$('start').addEventListener('click', start);
$('record').addEventListener('click', record);
$('fullscreen').addEventListener('click', () => {
  const area = $('screen');
  if (area.requestFullscreen) area.requestFullscreen();
});

(async () => {
  blankScreen();
  const loading = loadTracks();
  show = await newShow();
  tracks = await loading;
  state.loaded = true;
  $('loading').hidden = true;
  $('status').textContent = 'Pret';
  $('start').disabled = false;
  $('record').disabled = false;
})().catch((e) => {
  $('status').textContent = `Erreur : ${e}`;
});
