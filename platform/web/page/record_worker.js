'use strict';
// An in-page recording: the show's own module, run as demo /REC DEMO.AVI /FAST with the
// page's tracks and playlist, away from the page's main thread. Posts its progress in recorded
// frames, then the file as a Blob.
//
// DEMO.AVI is a device of this worker, not a file in the module's memory: its bytes go into
// parts of PART bytes, and each part the recording has left behind becomes a Blob of its own
// as it goes, so the file is never held twice, and the page receives it whole without copying
// anything on its thread. The recorder writes in order and, at the end, patches the header in
// the first part and sizes near the end; those parts stay open until then.
importScripts('demo.js');

const PART = 8 << 20;
const EIO = 29;  // the module's errno for an I/O error

function partFile(FS) {
  const parts = [];  // Uint8Array while open, Blob once sealed
  let size = 0;
  let sealed = 0;    // parts 1..sealed are Blobs
  const seal = (below) => {
    for (let k = sealed + 1; k < below; k++) {
      parts[k] = new Blob([parts[k] || new Uint8Array(PART)]);
      sealed = k;
    }
  };
  const ops = {
    write(stream, buffer, offset, length, position) {
      let done = 0;
      while (done < length) {
        const at = position + done;
        const k = Math.floor(at / PART);
        if (k >= 1 && k <= sealed) throw new FS.ErrnoError(EIO);
        if (!parts[k]) parts[k] = new Uint8Array(PART);
        const n = Math.min(length - done, PART - (at - k * PART));
        parts[k].set(buffer.subarray(offset + done, offset + done + n), at - k * PART);
        done += n;
      }
      size = Math.max(size, position + length);
      // Parts two behind the end are not written again.
      seal(Math.floor(size / PART) - 1);
      return length;
    },
    llseek(stream, offset, whence) {
      const base = whence === 1 ? stream.position : whence === 2 ? size : 0;
      if (base + offset < 0) throw new FS.ErrnoError(28);  // EINVAL
      return base + offset;
    },
  };
  return {
    ops,
    size: () => size,
    blob() {
      const list = [];
      const last = Math.ceil(size / PART);
      for (let k = 0; k < last; k++) {
        const p = parts[k] || new Uint8Array(PART);
        list.push(p instanceof Blob || (k + 1) * PART <= size ? p : p.subarray(0, size - k * PART));
      }
      return new Blob(list, { type: 'video/x-msvideo' });
    },
  };
}

onmessage = async (e) => {
  const { tracks, playlist } = e.data;
  const report = [];
  let exitCode = null;
  let aborted = false;
  const show = await createDemo({
    demoPage: {
      drawn: () => postMessage({ frames: show._web_recorded() }),
      ended: (code) => { exitCode = code; },
    },
    print: (line) => report.push(line),
    printErr: (line) => console.warn(line),
    onAbort: (what) => {
      aborted = true;
      postMessage({ done: true, exitCode: 1, frames: 0, ms: 0, report: [...report, String(what)],
        blob: null });
    },
  });
  const FS = show.FS;
  FS.mkdir('/audios');
  tracks.forEach((bytes, i) => {
    if (bytes) FS.writeFile(`/audios/M${String(i + 1).padStart(2, '0')}.WAV`, bytes);
  });
  if (playlist !== null) FS.writeFile('/DEMO.TXT', playlist);
  const file = partFile(FS);
  const device = FS.makedev(64, 0);
  FS.registerDevice(device, file.ops);
  FS.mkdev('/DEMO.AVI', device);
  const t0 = performance.now();
  show.callMain(['/REC', 'DEMO.AVI', '/FAST']);
  const ms = performance.now() - t0;
  if (aborted) return;
  postMessage({ done: true, exitCode, frames: show._web_recorded(), ms, report,
    blob: file.size() > 0 ? file.blob() : null });
};
