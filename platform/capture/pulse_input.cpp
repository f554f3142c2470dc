// The record stream runs on a thread of its own, because PulseAudio's simple API blocks in
// pa_simple_read until a fragment is there; the thread puts the frames into a single-producer,
// single-consumer ring that input_read empties on the main thread without waiting.
#include "platform/capture/pulse_input.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// 1.49 s at 22050 Hz: far more than the main loop ever leaves unread.
constexpr uint32_t RING_FRAMES = 32768;
// One fragment: 10 ms at 22050 Hz, so that sound reaches the analysis soon after it was made.
constexpr uint32_t FRAGMENT_FRAMES = 220;
// The latency is asked for every this many fragments (about a quarter of a second).
constexpr int LATENCY_EVERY = 25;

struct Capture {
  pa_simple* stream = nullptr;
  std::thread reader;
  std::atomic<int> stop{0};
  std::atomic<int> failed{0};
  std::atomic<int> done{0};          // the reader has returned
  std::atomic<uint32_t> written{0};  // frames put into the ring (wraps)
  std::atomic<uint32_t> latency_us{0};
  uint32_t read = 0;                 // frames taken out (main thread only)
  int monitor = 0;
  int16_t ring[RING_FRAMES];
  char error[160] = "";
};
Capture* capture = nullptr;
char open_error[160] = "";

void read_stream(Capture* c) {
  int16_t fragment[FRAGMENT_FRAMES];
  int count = 0;
  while (!c->stop.load(std::memory_order_relaxed)) {
    int err = 0;
    if (pa_simple_read(c->stream, fragment, sizeof fragment, &err) < 0) {
      std::snprintf(c->error, sizeof c->error, "PulseAudio : %s", pa_strerror(err));
      c->failed.store(1, std::memory_order_release);
      return;
    }
    const uint32_t w = c->written.load(std::memory_order_relaxed);
    // A full ring drops the oldest: the main thread then reads only the newest frames.
    for (uint32_t i = 0; i < FRAGMENT_FRAMES; i++) c->ring[(w + i) % RING_FRAMES] = fragment[i];
    c->written.store(w + FRAGMENT_FRAMES, std::memory_order_release);
    if (++count % LATENCY_EVERY == 1) {
      const pa_usec_t us = pa_simple_get_latency(c->stream, &err);
      if (us != pa_usec_t(-1)) c->latency_us.store(uint32_t(us > 10000000 ? 10000000 : us));
    }
  }
}

void run_reader(Capture* c) {
  read_stream(c);
  c->done.store(1, std::memory_order_release);
}

int pulse_open(const char* source, uint32_t rate) {
  Capture* c = new Capture();
  const pa_sample_spec spec = {PA_SAMPLE_S16LE, rate, 1};
  pa_buffer_attr attr;
  attr.maxlength = uint32_t(-1);
  attr.tlength = uint32_t(-1);
  attr.prebuf = uint32_t(-1);
  attr.minreq = uint32_t(-1);
  attr.fragsize = FRAGMENT_FRAMES * 2;
  const char* device = nullptr;
  if (source != nullptr && *source != '\0') {
    // PulseAudio's own name for the monitor of the default output.
    device = std::strcmp(source, AUDIO_INPUT_MONITOR) == 0 ? "@DEFAULT_MONITOR@" : source;
    const size_t n = std::strlen(device);
    c->monitor = device != source || (n > 8 && std::strcmp(device + n - 8, ".monitor") == 0);
  }
  int err = 0;
  c->stream = pa_simple_new(nullptr, "demo", PA_STREAM_RECORD, device, "son en direct", &spec,
                            nullptr, &attr, &err);
  if (c->stream == nullptr) {
    std::snprintf(open_error, sizeof open_error, "PulseAudio : %s", pa_strerror(err));
    delete c;
    return 1;
  }
  capture = c;
  c->reader = std::thread(run_reader, c);
  return 0;
}

int pulse_read(int16_t* out, uint32_t max) {
  Capture* c = capture;
  if (c == nullptr) return -1;
  const uint32_t w = c->written.load(std::memory_order_acquire);
  uint32_t available = w - c->read;
  if (available > RING_FRAMES - FRAGMENT_FRAMES) {
    // The reader has gone round the ring: skip to the frames it has not yet overwritten.
    c->read = w - (RING_FRAMES - FRAGMENT_FRAMES);
    available = RING_FRAMES - FRAGMENT_FRAMES;
  }
  if (available == 0) return c->failed.load(std::memory_order_acquire) ? -1 : 0;
  const uint32_t n = available < max ? available : max;
  for (uint32_t i = 0; i < n; i++) out[i] = c->ring[(c->read + i) % RING_FRAMES];
  c->read += n;
  return int(n);
}

uint32_t pulse_latency_ms() { return capture ? capture->latency_us.load() / 1000 : 0; }

// A monitor's frames leave for the output as they are captured: what PulseAudio reports as
// the stream's latency is then the output's, still ahead of the listener.
uint32_t pulse_heard_after_ms() { return capture && capture->monitor ? pulse_latency_ms() : 0; }

const char* pulse_error() { return capture ? capture->error : open_error; }

void pulse_close() {
  Capture* c = capture;
  if (c == nullptr) return;
  c->stop.store(1);
  capture = nullptr;
  // The reader leaves after at most one more fragment, or at once when the server is gone;
  // but a suspended source gives no fragment at all, and the program must not hang on its
  // way out: after half a second the reader is left to the end of the process, with its
  // stream and state.
  for (int i = 0; i < 50 && !c->done.load(std::memory_order_acquire); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!c->done.load(std::memory_order_acquire)) {
    c->reader.detach();
    return;
  }
  c->reader.join();
  pa_simple_free(c->stream);
  delete c;
}

const AudioInput pulse_input = {pulse_open, pulse_read, pulse_latency_ms, pulse_heard_after_ms,
                                pulse_error, pulse_close};

}  // namespace

const AudioInput* pulse_audio_input() { return &pulse_input; }
