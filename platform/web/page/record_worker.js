'use strict';
// An in-page recording: the show's own module, run as demo /REC DEMO.AVI /FAST with the
// page's tracks and playlist, away from the page's main thread. Posts its progress in recorded
// frames, then the file.
importScripts('demo.js');

onmessage = async (e) => {
  const { tracks, playlist } = e.data;
  const report = [];
  let exitCode = null;
  const show = await createDemo({
    demoPage: {
      drawn: () => postMessage({ frames: show._web_recorded() }),
      ended: (code) => { exitCode = code; },
    },
    print: (line) => report.push(line),
    printErr: (line) => console.warn(line),
    onAbort: (what) => {
      postMessage({ done: true, exitCode: 1, frames: 0, ms: 0, report: [...report, String(what)],
        avi: new Uint8Array(0) });
    },
  });
  show.FS.mkdir('/audios');
  tracks.forEach((bytes, i) => {
    if (bytes) show.FS.writeFile(`/audios/M${String(i + 1).padStart(2, '0')}.WAV`, bytes);
  });
  if (playlist !== null) show.FS.writeFile('/DEMO.TXT', playlist);
  const t0 = performance.now();
  show.callMain(['/REC', 'DEMO.AVI', '/FAST']);
  const ms = performance.now() - t0;
  let avi = new Uint8Array(0);
  try { avi = show.FS.readFile('/DEMO.AVI'); } catch (err) { /* the report says why */ }
  postMessage({ done: true, exitCode, frames: show._web_recorded(), ms, report, avi }, [avi.buffer]);
};
