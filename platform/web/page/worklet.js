// The page's sound card: plays the frames that the module hands over, each batch at the
// audio-clock frame stamped on it, and counts the gaps where no frame was there in time.
// Each call renders the block after the one before. Chromium now and then reports the same
// currentFrame for two blocks in a row (and the right one again for the block after); the
// second is then the next block: it plays that block's frames (taken at its reported frame,
// the batches already consumed left it up to a block of silence, a click and a gap).
class RingPlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.batches = [];  // {at, samples}, in the order handed over
    this.first = -1;    // the first frame that was handed over; -1 while stopped
    this.inGap = false;
    this.gaps = 0;
    this.next = 0;      // the frame after the last block rendered
    this.port.onmessage = (e) => {
      if (e.data.stop) {
        this.batches = [];
        this.first = -1;
        return;
      }
      if (this.first < 0) this.first = e.data.at;
      this.batches.push(e.data);
    };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    let f = currentFrame < this.next ? this.next : currentFrame;
    this.next = f + out.length;
    for (let i = 0; i < out.length; i++, f++) {
      while (this.batches.length > 0) {
        const b = this.batches[0];
        if (b.at + b.samples.length > f) break;
        this.batches.shift();
      }
      const b = this.batches[0];
      if (b !== undefined && b.at <= f) {
        out[i] = b.samples[f - b.at] / 32768;
        this.inGap = false;
      } else {
        out[i] = 0;
        if (this.first >= 0 && f >= this.first && !this.inGap) {
          this.inGap = true;
          this.gaps++;
          this.port.postMessage({ gaps: this.gaps });
        }
      }
    }
    return true;
  }
}

registerProcessor('demo-ring-player', RingPlayer);
