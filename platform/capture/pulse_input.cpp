// The record stream runs on PulseAudio's threaded main loop: its read callback puts the
// frames into a single-producer, single-consumer ring that input_read empties on the main
// thread without waiting. The asynchronous API, not the simple one, because only it gives the
// stream's timing: for a monitor source, the latency of the output it monitors (what the
// listener has still to wait for), which the simple API's latency subtracts away.
#include "platform/capture/pulse_input.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "audio/output.h"

namespace {

// 1.49 s at 22050 Hz: far more than the main loop ever leaves unread.
constexpr uint32_t RING_FRAMES = 32768;
// The fragments asked for: 10 ms at 22050 Hz, so that sound reaches the analysis soon.
constexpr uint32_t FRAGMENT_BYTES = 220 * 2;

struct Capture {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  std::atomic<int> failed{0};
  std::atomic<uint32_t> written{0};       // frames put into the ring (wraps)
  std::atomic<uint32_t> latency_us{0};    // from the source to this program
  std::atomic<uint32_t> output_us{0};     // for a monitor: the output's own latency
  uint32_t read = 0;                      // frames taken out (main thread only)
  int16_t ring[RING_FRAMES];
  char error[160] = "";
};
Capture* capture = nullptr;
char open_error[160] = "";

// The ring's frames are relaxed atomics (ring_store, ring_load): the callback may overwrite a
// frame the main thread is reading when the main thread was held up for long (it then skips to
// the newest frames), and the sound of such a moment may be torn, never undefined.
void put(Capture* c, const int16_t* frames, uint32_t count) {
  const uint32_t w = c->written.load(std::memory_order_relaxed);
  for (uint32_t i = 0; i < count; i++) {
    ring_store(&c->ring[(w + i) % RING_FRAMES], frames ? frames[i] : int16_t(0));
  }
  c->written.store(w + count, std::memory_order_release);
}

void fail(Capture* c, const char* what) {
  if (c->failed.load()) return;
  std::snprintf(c->error, sizeof c->error, "PulseAudio : %s", what);
  c->failed.store(1, std::memory_order_release);
}

// On the main loop's thread.
void on_context_state(pa_context* ctx, void* user) {
  Capture* c = static_cast<Capture*>(user);
  const pa_context_state_t s = pa_context_get_state(ctx);
  if (s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED) fail(c, pa_strerror(pa_context_errno(ctx)));
  pa_threaded_mainloop_signal(c->loop, 0);
}

void on_stream_state(pa_stream* st, void* user) {
  Capture* c = static_cast<Capture*>(user);
  const pa_stream_state_t s = pa_stream_get_state(st);
  if (s == PA_STREAM_FAILED || s == PA_STREAM_TERMINATED)
    fail(c, pa_strerror(pa_context_errno(c->context)));
  pa_threaded_mainloop_signal(c->loop, 0);
}

void on_read(pa_stream* st, size_t, void* user) {
  Capture* c = static_cast<Capture*>(user);
  const void* data = nullptr;
  size_t bytes = 0;
  while (pa_stream_readable_size(st) > 0 && pa_stream_peek(st, &data, &bytes) == 0 && bytes > 0) {
    // A hole in the stream (no data, a length) is silence of that length.
    put(c, static_cast<const int16_t*>(data), uint32_t(bytes / 2));
    pa_stream_drop(st);
  }
  pa_usec_t us = 0;
  int negative = 0;
  if (pa_stream_get_latency(st, &us, &negative) == 0)
    c->latency_us.store(negative ? 0 : uint32_t(us > 10000000 ? 10000000 : us));
  const pa_timing_info* t = pa_stream_get_timing_info(st);
  if (t != nullptr) c->output_us.store(uint32_t(t->sink_usec > 10000000 ? 10000000 : t->sink_usec));
}

void release(Capture* c) {
  if (c->loop) pa_threaded_mainloop_stop(c->loop);
  if (c->stream) {
    pa_stream_disconnect(c->stream);
    pa_stream_unref(c->stream);
  }
  if (c->context) {
    pa_context_disconnect(c->context);
    pa_context_unref(c->context);
  }
  if (c->loop) pa_threaded_mainloop_free(c->loop);
  delete c;
}

// Waits, with the loop locked, until the context and then the stream are ready or failed.
bool connect(Capture* c, const char* device, uint32_t rate) {
  c->context = pa_context_new(pa_threaded_mainloop_get_api(c->loop), "demo");
  if (c->context == nullptr) return false;
  pa_context_set_state_callback(c->context, on_context_state, c);
  // No server of its own: the user's is there, or there is none.
  if (pa_context_connect(c->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    fail(c, pa_strerror(pa_context_errno(c->context)));
    return false;
  }
  if (pa_threaded_mainloop_start(c->loop) < 0) return false;
  pa_threaded_mainloop_lock(c->loop);
  while (pa_context_get_state(c->context) != PA_CONTEXT_READY && !c->failed.load())
    pa_threaded_mainloop_wait(c->loop);
  if (c->failed.load()) {
    pa_threaded_mainloop_unlock(c->loop);
    return false;
  }
  const pa_sample_spec spec = {PA_SAMPLE_S16LE, rate, 1};
  c->stream = pa_stream_new(c->context, "son en direct", &spec, nullptr);
  if (c->stream == nullptr) {
    fail(c, pa_strerror(pa_context_errno(c->context)));
    pa_threaded_mainloop_unlock(c->loop);
    return false;
  }
  pa_stream_set_state_callback(c->stream, on_stream_state, c);
  pa_stream_set_read_callback(c->stream, on_read, c);
  pa_buffer_attr attr;
  attr.maxlength = uint32_t(-1);
  attr.tlength = uint32_t(-1);
  attr.prebuf = uint32_t(-1);
  attr.minreq = uint32_t(-1);
  attr.fragsize = FRAGMENT_BYTES;
  const pa_stream_flags_t flags = pa_stream_flags_t(
      PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
  if (pa_stream_connect_record(c->stream, device, &attr, flags) < 0) {
    fail(c, pa_strerror(pa_context_errno(c->context)));
    pa_threaded_mainloop_unlock(c->loop);
    return false;
  }
  while (pa_stream_get_state(c->stream) != PA_STREAM_READY && !c->failed.load())
    pa_threaded_mainloop_wait(c->loop);
  pa_threaded_mainloop_unlock(c->loop);
  return !c->failed.load();
}

int pulse_open(const char* source, uint32_t rate) {
  Capture* c = new Capture();
  c->loop = pa_threaded_mainloop_new();
  const char* device = nullptr;
  if (source != nullptr && *source != '\0') {
    // PulseAudio's own name for the monitor of the default output.
    device = std::strcmp(source, AUDIO_INPUT_MONITOR) == 0 ? "@DEFAULT_MONITOR@" : source;
  }
  if (c->loop == nullptr || !connect(c, device, rate)) {
    std::snprintf(open_error, sizeof open_error, "%s",
                  c->error[0] != '\0' ? c->error : "PulseAudio : ne demarre pas");
    release(c);
    return 1;
  }
  capture = c;
  return 0;
}

int pulse_read(int16_t* out, uint32_t max) {
  Capture* c = capture;
  if (c == nullptr) return -1;
  const uint32_t w = c->written.load(std::memory_order_acquire);
  uint32_t available = w - c->read;
  // A fragment may be larger than asked for: keep clear of the part being written next.
  constexpr uint32_t MOST_READABLE = RING_FRAMES / 2;
  if (available > MOST_READABLE) {
    // The main thread was held up for long: skip to the newest frames.
    c->read = w - MOST_READABLE;
    available = MOST_READABLE;
  }
  if (available == 0) return c->failed.load(std::memory_order_acquire) ? -1 : 0;
  const uint32_t n = available < max ? available : max;
  for (uint32_t i = 0; i < n; i++) {
    out[i] = ring_load(&c->ring[(c->read + i) % RING_FRAMES]);
  }
  c->read += n;
  return int(n);
}

uint32_t pulse_latency_ms() { return capture ? capture->latency_us.load() / 1000 : 0; }

// For a monitor, PulseAudio's timing gives the latency of the output it monitors; for other
// sources it is 0.
uint32_t pulse_heard_after_ms() { return capture ? capture->output_us.load() / 1000 : 0; }

const char* pulse_error() { return capture ? capture->error : open_error; }

void pulse_close() {
  Capture* c = capture;
  if (c == nullptr) return;
  capture = nullptr;
  release(c);
}

const AudioInput pulse_input = {pulse_open, pulse_read, pulse_latency_ms, pulse_heard_after_ms,
                                pulse_error, pulse_close};

}  // namespace

const AudioInput* pulse_audio_input() { return &pulse_input; }
