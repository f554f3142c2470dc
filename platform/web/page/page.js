'use strict';
// The page around the show: its first screen, the scene list and the playlist (?play=), the
// fifteen tracks loaded with a progress bar, the sound started on the first click (or the
// show run silent when the browser will not start it), the module run with the scene named in
// the page's title, the end of the show, and the recording made in a worker and offered for
// download.

const RATE = 22050;
const SHOW = 'demo';
const TRACKS = Array.from({ length: 15 }, (_, i) => `audios/M${String(i + 1).padStart(2, '0')}.WAV`);
const SCENES = 20;
const PLAYLIST_MAX = 256;       // the program reads no more entries than this
const AUDIO_WAIT_MS = 1500;     // a browser that has not started the sound by then will not

const $ = (id) => document.getElementById(id);
const canvas = $('canvas');
const screen2d = canvas.getContext('2d', { alpha: false });
const picture = screen2d.createImageData(320, 200);

// ?play= read strictly: whole numbers 0..19 separated by commas. Anything else is kept aside,
// to be shown as ignored, never read as some other scene number.
function parsePlay(text) {
  const scenes = [];
  const ignored = [];
  if (text === null || text.trim() === '') return { scenes, ignored };
  for (const item of text.split(',')) {
    const s = item.trim();
    if (/^[0-9]+$/.test(s) && Number(s) < SCENES) {
      if (scenes.length < PLAYLIST_MAX) scenes.push(Number(s));
      else ignored.push(s);
    } else {
      ignored.push(item);
    }
  }
  return { scenes, ignored };
}

// What the page knows, for its own labels and for tests.
const state = {
  loaded: false, running: false, ended: false, exitCode: null, silentReason: null,
  gaps: 0, report: [], recording: null, playlist: [], ignored: [],
};

let tracks = null;  // Uint8Array per track, null for one the server does not have
let show = null;    // the module
let audio = null;   // the page's sound card, or null: the show then runs silent
let names = [];     // each scene's name, from the module

function sceneTitle(n) {
  return n >= 0 && n < SCENES ? `${n} : ${names[n] || ''}` : '';
}

function setTitle(scene) {
  document.title = scene >= 0 ? `${SHOW} - ${sceneTitle(scene)}` : SHOW;
}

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

function say(text) {
  $('status').textContent = text;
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
    // The end, plainly: the report over the picture, nothing left of the scene playing.
    $('scene').textContent = '';
    $('sound').textContent = '';
    setTitle(-1);
    $('report').textContent = state.report.join('\n');
    $('ending').hidden = false;
    $('again').disabled = false;
    $('again').focus();
  },
};

// The playlist: the list of scene buttons adds to it, and the address shows it as ?play=.
function showPlaylist() {
  const list = state.playlist;
  $('playlist').textContent = list.length > 0
    ? `Liste : ${list.map((n) => `${n} (${names[n] || ''})`).join(', ')}`
    : 'Liste : le spectacle entier';
  $('clear').hidden = list.length === 0;
}

function setPlaylist(list) {
  state.playlist = list;
  const url = new URL(location.href);
  if (list.length > 0) url.searchParams.set('play', list.join(','));
  else url.searchParams.delete('play');
  // Commas are left as they are, so that the address reads as typed.
  history.replaceState(null, '', url.href.replace(/%2C/g, ','));
  showPlaylist();
}

function buildSceneList() {
  const ol = $('scenes');
  ol.textContent = '';
  for (let n = 0; n < SCENES; n++) {
    const li = document.createElement('li');
    const b = document.createElement('button');
    b.dataset.scene = String(n);
    b.textContent = sceneTitle(n);
    b.title = 'Ajouter à la liste';
    b.addEventListener('click', () => {
      if (state.playlist.length < PLAYLIST_MAX) setPlaylist([...state.playlist, n]);
    });
    li.append(b);
    ol.append(li);
  }
  showPlaylist();
}

function playlistText() {
  return state.playlist.length > 0 ? state.playlist.join('\n') + '\n' : null;
}

// Fetches the tracks side by side; the bar counts every byte as it arrives. The total is what
// the answers announce, the tracks whose answer has not come yet counted at the average size.
async function loadTracks() {
  let received = 0;
  const sizes = new Array(TRACKS.length).fill(null);
  const progress = () => {
    const known = sizes.filter((s) => s !== null);
    const average = known.length > 0 ? known.reduce((a, b) => a + b, 0) / known.length : 0;
    const total = sizes.reduce((sum, s) => sum + (s === null ? average : s), 0);
    $('progress').value = total > 0 ? Math.min(1, received / total) : 0;
    $('progress-text').textContent =
      `Musique : ${(received / 1048576).toFixed(1).replace('.', ',')} / ` +
      `${(total / 1048576).toFixed(1).replace('.', ',')} Mo`;
  };
  const one = async (url, i) => {
    let r;
    try {
      r = await fetch(url);
    } catch (e) {
      sizes[i] = 0;
      return null;
    }
    if (!r.ok) {
      sizes[i] = 0;
      progress();
      return null;
    }
    sizes[i] = Number(r.headers.get('Content-Length') || 0);
    const reader = r.body.getReader();
    const parts = [];
    let length = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      parts.push(value);
      length += value.length;
      received += value.length;
      if (length > sizes[i]) sizes[i] = length;
      progress();
    }
    const bytes = new Uint8Array(length);
    let at = 0;
    for (const p of parts) {
      bytes.set(p, at);
      at += p.length;
    }
    return bytes;
  };
  progress();
  const all = await Promise.all(TRACKS.map(one));
  $('progress').value = 1;
  return all;
}

// The files the program looks for in its working directory.
function writeFiles(fs, playlist) {
  try { fs.mkdir('/audios'); } catch (e) { /* already there */ }
  TRACKS.forEach((name, i) => {
    if (tracks[i]) fs.writeFile('/' + name, tracks[i]);
  });
  try { fs.unlink('/DEMO.TXT'); } catch (e) { /* none */ }
  if (playlist !== null) fs.writeFile('/DEMO.TXT', playlist);
}

// The audio clock as a frame of 1/22050 s: where the module takes the position of the sound.
function audioFrame(ctx) {
  return Math.floor(ctx.currentTime * RATE);
}

// Settles with the promise, or with 'late' after ms.
function within(promise, ms) {
  return Promise.race([promise, new Promise((resolve) => setTimeout(() => resolve('late'), ms))]);
}

// How long after the audio clock (currentTime) its frames are heard, in frames: what the browser
// says its output adds. The output timestamp tells when the frame now at the speaker was
// rendered; without it, the latencies the context reports.
function heardDelayFrames(ctx) {
  const t = typeof ctx.getOutputTimestamp === 'function' ? ctx.getOutputTimestamp() : null;
  if (t && t.contextTime > 0 && t.performanceTime > 0) {
    const heard = t.contextTime + (performance.now() - t.performanceTime) / 1000;
    return Math.max(0, (ctx.currentTime - heard) * RATE);
  }
  const base = ctx.baseLatency > 0 ? ctx.baseLatency : 0;
  return ((ctx.outputLatency > 0 ? ctx.outputLatency : 0) + base) * RATE;
}

// Web Audio at the mixer's rate: an AudioWorklet that plays what the module hands over.
// Created inside the click, since browsers start sound only after a gesture. A browser that
// refuses may say so, or leave resume() pending for ever: either way the show runs silent,
// and the page says why.
async function openAudio() {
  let ctx;
  try {
    ctx = new AudioContext({ sampleRate: RATE, latencyHint: 'interactive' });
  } catch (e) {
    return { audio: null, reason: 'ce navigateur ne joue pas le son à 22 050 Hz' };
  }
  const fail = (reason) => {
    ctx.close().catch(() => {});
    return { audio: null, reason };
  };
  try {
    if (await within(ctx.audioWorklet.addModule('worklet.js'), 5000) === 'late') {
      return fail('le lecteur de son ne s\'est pas chargé');
    }
    const node = new AudioWorkletNode(ctx, 'demo-ring-player', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
    });
    node.port.onmessage = (e) => { state.gaps = e.data.gaps; };
    node.connect(ctx.destination);
    const resumed = await within(ctx.resume().then(() => 'ok'), AUDIO_WAIT_MS);
    // A context that does not run would hold the music still.
    if (resumed === 'late' || ctx.state !== 'running') {
      return fail('le navigateur n\'a pas permis de démarrer le son');
    }
    if (ctx.sampleRate !== RATE) return fail('ce navigateur ne joue pas le son à 22 050 Hz');
    // While the show is paused the context is suspended: its clock stands still, and so does
    // the sound's position; the output's delay is held at its last reading until the context
    // has played again after the resume, since its timestamps stand still meanwhile.
    let delay = 0;
    let resumedAt = -1;
    return {
      audio: {
        ctx,
        frame: () => audioFrame(ctx),
        delay: () => {
          if (ctx.state !== 'running') return delay;
          const t = typeof ctx.getOutputTimestamp === 'function' ? ctx.getOutputTimestamp() : null;
          if (resumedAt >= 0 && t && t.performanceTime > 0 && t.performanceTime < resumedAt) {
            return delay;
          }
          delay = heardDelayFrames(ctx);
          return delay;
        },
        send: (samples, at) => node.port.postMessage({ at, samples }, [samples.buffer]),
        stop: () => {
          node.port.postMessage({ stop: true });
          // A show ended while paused leaves the context ready for the next.
          if (ctx.state === 'suspended') ctx.resume().catch(() => {});
        },
        pause: (on) => {
          if (on) {
            ctx.suspend().catch(() => {});
          } else {
            resumedAt = performance.now();
            ctx.resume().catch(() => {});
          }
        },
      },
      reason: null,
    };
  } catch (e) {
    return fail('le navigateur n\'a pas permis de démarrer le son');
  }
}

async function start() {
  if (!state.loaded || state.running) return;
  $('start').disabled = true;
  $('again').disabled = true;
  if (audio === null) {
    const opened = await openAudio();
    audio = opened.audio;
    state.silentReason = opened.reason;
  }
  pageHooks.audio = audio;
  // "Son en direct": the pictures follow the microphone (live_input.js) instead of the tracks.
  const live = $('live').checked;
  if (live && !(await window.demoLive.ask())) {
    say(`Son en direct : pas de micro (${window.demoLive.error})`);
    $('start').disabled = false;
    $('again').disabled = false;
    return;
  }
  pageHooks.live = live ? window.demoLive : null;
  if (show === null || state.ended) {
    // The program runs once per module: a new show gets a fresh one.
    show = await newShow();
  }
  writeFiles(show.FS, playlistText());
  state.running = true;
  state.ended = false;
  state.report = [];
  state.gaps = 0;
  $('intro').hidden = true;
  $('ending').hidden = true;
  $('report').textContent = '';
  say(audio ? '' : `Sans son : ${state.silentReason}.`);
  show.callMain(live ? ['/LIVE'] : []);
}

function newShow() {
  return createDemo({
    demoPage: pageHooks,
    print: (line) => state.report.push(line),
    printErr: (line) => console.warn(line),
    onAbort: (what) => {
      // The module cannot go on: the end screen says so and offers a fresh start.
      state.report.push(`Erreur : ${what}`);
      pageHooks.ended(1);
    },
  });
}

// A status snapshot, also what the tests read.
window.demoStatus = () => ({
  loaded: state.loaded,
  running: state.running,
  ended: state.ended,
  exitCode: state.exitCode,
  scene: show && state.running ? show._web_current_scene() : -1,
  sceneName: $('scene').textContent,
  title: document.title,
  frames: show ? show._web_frames() : 0,
  busyMs: show ? show._web_busy() : 0,
  underruns: show ? show._web_underruns() : 0,
  gaps: state.gaps,
  audioState: audio ? audio.ctx.state : 'none',
  audioTime: audio ? audio.ctx.currentTime : 0,
  paused: show && state.running ? show._web_paused() === 1 : false,
  silentReason: state.silentReason,
  message: $('status').textContent,
  report: state.report.slice(),
  playlist: state.playlist.slice(),
  ignored: state.ignored.slice(),
  recording: state.recording && { ...state.recording },
});

let shownScene = -1;
let shownPaused = false;
setInterval(() => {
  if (!show || !state.running) return;
  const n = show._web_current_scene();
  const paused = show._web_paused() === 1;
  if (n !== shownScene || paused !== shownPaused) {
    shownScene = n;
    shownPaused = paused;
    $('scene').textContent = `Scène ${sceneTitle(n)}${paused ? ' (pause)' : ''}`;
    setTitle(n);
  }
  $('sound').textContent = audio
    ? `Trous de son : ${show._web_underruns()} (mélangeur), ${state.gaps} (lecture)`
    : `Sans son : ${state.silentReason}.`;
}, 100);

// The frames a recording of the playlist makes: each scene's length and the pass that ends it.
function expectedFrames() {
  let order = state.playlist;
  if (order.length === 0) {
    order = Array.from({ length: show._web_default_order_length() }, (_, i) => show._web_default_order(i));
  }
  return order.reduce((sum, n) => sum + show._web_scene_ticks(n) + 1, 0);
}

// The recorder runs in a worker on a module of its own, on the virtual clock and as fast as
// it goes (/REC /FAST), with the same playlist; the page stays responsive meanwhile. The
// worker hands over the finished file as a Blob it built part by part.
let recorder = null;

function mib(bytes) {
  return `${(bytes / 1048576).toFixed(1).replace('.', ',')} Mo`;
}

function recordingDone(m) {
  recorder.terminate();
  recorder = null;
  const link = $('download');
  if (link.href) URL.revokeObjectURL(link.href);
  const ok = m.exitCode === 0 && m.blob;
  if (ok) {
    link.href = URL.createObjectURL(m.blob);
    link.textContent = `Télécharger DEMO.AVI (${mib(m.blob.size)})`;
  }
  link.hidden = !ok;
  state.recording = {
    done: true, exitCode: m.exitCode, frames: m.frames, ms: m.ms, bytes: m.blob ? m.blob.size : 0,
    report: m.report, expected: state.recording.expected,
  };
  $('rec-progress').value = ok ? 1 : $('rec-progress').value;
  $('rec-text').textContent = ok ? 'Enregistrement terminé' : 'Enregistrement en échec';
  $('rec-report').textContent = m.report.join('\n');
  $('cancel').hidden = true;
  $('record').disabled = false;
}

function record() {
  if (!state.loaded || recorder) return;
  $('record').disabled = true;
  $('download').hidden = true;
  $('recorder').hidden = false;
  $('cancel').hidden = false;
  $('rec-report').textContent = '';
  const expected = expectedFrames();
  state.recording = { done: false, frames: 0, expected };
  const shown = (frames) => {
    const share = expected > 0 ? Math.min(1, frames / expected) : 0;
    $('rec-progress').value = share;
    $('rec-text').textContent =
      `Enregistrement : ${frames} / ${expected} images (${Math.floor(share * 100)} %)`;
  };
  shown(0);
  recorder = new Worker('record_worker.js');
  recorder.onmessage = (e) => {
    const m = e.data;
    if (m.done) {
      recordingDone(m);
    } else if (m.frames !== undefined) {
      state.recording.frames = m.frames;
      shown(m.frames);
    }
  };
  recorder.postMessage({ tracks, playlist: playlistText() });
}

function cancelRecording() {
  if (!recorder) return;
  recorder.terminate();
  recorder = null;
  state.recording = { done: false, cancelled: true, frames: state.recording.frames };
  $('recorder').hidden = true;
  $('record').disabled = false;
  say('Enregistrement annulé');
}

function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else if ($('screen').requestFullscreen) $('screen').requestFullscreen();
}

// The show's own keys (its ShowKey numbers): Space pauses and resumes, the arrows change scene.
const SHOW_KEYS = { ' ': 1, ArrowRight: 2, ArrowLeft: 3 };

document.addEventListener('keydown', (e) => {
  const plain = !e.ctrlKey && !e.metaKey && !e.altKey;
  if (e.key === 'Escape' && show && state.running) {
    show._web_key_escape();
    e.preventDefault();
  } else if (SHOW_KEYS[e.key] && plain && show && state.running) {
    if (!e.repeat) show._web_key_show(SHOW_KEYS[e.key]);
    e.preventDefault();
  } else if ((e.key === 'f' || e.key === 'F') && !e.ctrlKey && !e.metaKey && !e.altKey) {
    toggleFullscreen();
    e.preventDefault();
  }
});

$('start').addEventListener('click', start);
$('again').addEventListener('click', start);
$('record').addEventListener('click', record);
$('cancel').addEventListener('click', cancelRecording);
$('fullscreen').addEventListener('click', toggleFullscreen);
$('clear').addEventListener('click', () => setPlaylist([]));

(async () => {
  blankScreen();
  const asked = parsePlay(new URLSearchParams(location.search).get('play'));
  state.playlist = asked.scenes;
  state.ignored = asked.ignored;
  if (asked.ignored.length > 0) {
    $('ignored').textContent = `Ignoré dans ?play= (des numéros de scène de 0 à 19 séparés par des virgules) : ${
      asked.ignored.map((s) => `« ${s} »`).join(', ')}`;
    $('ignored').hidden = false;
  }
  const loading = loadTracks();
  show = await newShow();
  names = Array.from({ length: SCENES }, (_, n) => show.UTF8ToString(show._web_scene_name(n)));
  buildSceneList();
  tracks = await loading;
  state.loaded = true;
  $('loading').hidden = true;
  $('start').disabled = false;
  $('record').disabled = false;
})().catch((e) => {
  say(`Erreur : ${e}`);
});
