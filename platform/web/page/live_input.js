'use strict';
// "Son en direct": the microphone (getUserMedia) as the show's live input (/LIVE). A worklet
// of its own captures at 22050 Hz, the show's rate, and hands each block of 128 frames to the
// page; the module takes them, converted to 16 bits, at every read (platform/web/web_input.cpp
// reaches this object as Module.demoPage.live).
window.demoLive = (() => {
  const RATE = 22050;
  // About 1.5 s kept at most: a page held up longer loses the oldest.
  const MOST_KEPT = 33075;
  const CAPTURE = `
    class DemoLiveCapture extends AudioWorkletProcessor {
      process(inputs) {
        const channel = inputs[0] && inputs[0][0];
        if (channel) this.port.postMessage(channel.slice(0));
        return true;
      }
    }
    registerProcessor('demo-live-capture', DemoLiveCapture);`;
  let stream = null;
  let ctx = null;
  let queue = [];
  let kept = 0;
  let failed = false;

  const live = {
    granted: false,
    error: '',
    // Asks for the microphone; true when the page has it and captures.
    async ask() {
      live.end();
      try {
        stream = await navigator.mediaDevices.getUserMedia({
          audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false },
        });
        ctx = new AudioContext({ sampleRate: RATE, latencyHint: 'interactive' });
        const url = URL.createObjectURL(new Blob([CAPTURE], { type: 'text/javascript' }));
        await ctx.audioWorklet.addModule(url);
        URL.revokeObjectURL(url);
        const node = new AudioWorkletNode(ctx, 'demo-live-capture', {
          numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1],
        });
        node.port.onmessage = (e) => {
          queue.push(e.data);
          kept += e.data.length;
          while (kept > MOST_KEPT) kept -= queue.shift().length;
        };
        ctx.createMediaStreamSource(stream).connect(node);
        // Connected, so that the browser runs it; it writes nothing, so nothing is heard.
        node.connect(ctx.destination);
        for (const track of stream.getAudioTracks()) track.addEventListener('ended', () => { failed = true; });
        await ctx.resume();
        if (ctx.sampleRate !== RATE) throw new Error(`le son arrive a ${ctx.sampleRate} Hz`);
        live.granted = true;
        live.error = '';
      } catch (e) {
        live.error = String((e && e.message) || e);
        live.end();
      }
      return live.granted;
    },
    // Moves up to max captured frames into heap[at..] as 16-bit values; -1 once the
    // microphone has stopped and nothing is left.
    take(heap, at, max) {
      let n = 0;
      while (n < max && queue.length > 0) {
        const block = queue[0];
        const count = Math.min(block.length, max - n);
        for (let i = 0; i < count; i++) {
          const v = Math.round(block[i] * 32767);
          heap[at + n + i] = v > 32767 ? 32767 : v < -32768 ? -32768 : v;
        }
        n += count;
        kept -= count;
        if (count === block.length) queue.shift(); else queue[0] = block.subarray(count);
      }
      return n === 0 && failed ? -1 : n;
    },
    latencyMs() { return ctx ? Math.round((ctx.baseLatency || 0) * 1000) : 0; },
    end() {
      if (stream) for (const track of stream.getTracks()) track.stop();
      if (ctx) ctx.close();
      stream = null;
      ctx = null;
      queue = [];
      kept = 0;
      failed = false;
      live.granted = false;
    },
  };
  return live;
})();
