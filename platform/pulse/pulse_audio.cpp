// The ring is read on libpulse's own thread (a threaded main loop), in the stream's write
// callback, whenever the server has room: that is this device's DMA. The server tells how long
// a frame written now takes to reach the speaker (pa_stream_get_latency, interpolated between
// its timing updates), so the frame heard is the frames written less that latency, and what
// lies between is the device's delay: taken from the ring, not yet heard.
//
// The main thread reads the position and the written count under the loop's lock; the block
// counter and the count of the mixer's updates of the ring are atomics, so output_blocks and
// output_written take no lock, and the ring's frames are read one at a time (ring_load) while
// the mixer may be writing them. The callback allocates nothing (the server lends its buffer)
// and never waits.
#include "platform/pulse/pulse_audio.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr uint32_t RATE = 22050;
// What the stream asks of the server unless PULSE_LATENCY_MSEC says otherwise (libpulse reads
// it itself): short enough to follow the picture closely, long enough for a busy machine.
constexpr uint32_t TARGET_MS = 40;
constexpr pa_usec_t ANSWER_USEC = 1000000;  // a server that has not answered by then is none

pa_threaded_mainloop* loop = nullptr;
pa_context* context = nullptr;
pa_stream* stream = nullptr;
void* ring_memory = nullptr;

// Under the loop's lock:
const int16_t* ring = nullptr;
uint32_t ring_frames = 0;
uint32_t block_frames = 0;
uint32_t read_frame = 0;  // next ring frame to hand to the server
uint64_t written = 0;     // frames handed to the server since output_start
bool timed_out = false;
// When the server goes away while the show plays (a restarted sound server), the ring goes on
// being "played" into nothing by the clock, so that the show keeps its time and runs silent.
bool lost = false;
uint64_t lost_written = 0;
std::chrono::steady_clock::time_point lost_at;
// The show's pause: the stream is corked, which keeps what the server holds and stops its
// clock, so the latency read meanwhile stands still with it. A lost server's clock stops too.
bool paused = false;
std::chrono::steady_clock::time_point paused_at;

// Main thread only: the delay found by the last output_position.
uint32_t unheard = 0;

std::atomic<uint32_t> blocks{0};
std::atomic<int> counting{0};
// Stored with release after each of the mixer's updates, loaded with acquire before the ring is
// read.
std::atomic<uint32_t> updates{0};

void signal_loop() { pa_threaded_mainloop_signal(loop, 0); }

void on_context_state(pa_context*, void*) { signal_loop(); }
void on_stream_state(pa_stream* s, void*) {
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s)) && ring != nullptr && !lost) {
    lost = true;
    lost_written = written;
    lost_at = std::chrono::steady_clock::now();
  }
  signal_loop();
}

// With the lock held, once the server is lost: the frames the clock has played since.
void play_into_nothing() {
  if (paused) return;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now() - lost_at)
                      .count();
  const uint64_t due = lost_written + static_cast<uint64_t>(us) * RATE / 1000000u;
  if (due <= written) return;
  const uint64_t before = written / block_frames;
  written = due;
  read_frame = static_cast<uint32_t>(written % ring_frames);
  const uint64_t crossed = written / block_frames - before;
  if (crossed != 0 && counting.load(std::memory_order_relaxed)) {
    blocks.fetch_add(static_cast<uint32_t>(crossed), std::memory_order_relaxed);
  }
}

void on_timeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*) {
  timed_out = true;
  signal_loop();
}

// With the lock held: waits until done() says yes or no (1 or -1), at most ANSWER_USEC.
template <typename Done>
int wait_for(Done done) {
  timed_out = false;
  pa_time_event* timer = pa_context_rttime_new(context, pa_rtclock_now() + ANSWER_USEC,
                                               on_timeout, nullptr);
  int r = done();
  while (r == 0 && !timed_out) {
    pa_threaded_mainloop_wait(loop);
    r = done();
  }
  if (timer != nullptr) pa_threaded_mainloop_get_api(loop)->time_free(timer);
  return r == 0 ? -1 : r;
}

// Hands the server up to nbytes from the ring, in the server's own buffers.
void hand_over(size_t nbytes) {
  if (ring == nullptr || ring_frames == 0) return;
  // Only for its ordering: the frames of every update seen so far are visible from here on.
  updates.load(std::memory_order_acquire);
  uint32_t crossed = 0;
  while (nbytes >= 2) {
    void* data = nullptr;
    size_t n = nbytes;
    if (pa_stream_begin_write(stream, &data, &n) < 0 || data == nullptr || n < 2) return;
    uint32_t frames = static_cast<uint32_t>(n / 2);
    auto* out = static_cast<int16_t*>(data);
    const size_t bytes = static_cast<size_t>(frames) * 2;
    while (frames > 0) {
      const uint32_t k = frames < ring_frames - read_frame ? frames : ring_frames - read_frame;
      for (uint32_t i = 0; i < k; i++) out[i] = ring_load(ring + read_frame + i);
      if (block_frames != 0) crossed += (read_frame + k) / block_frames - read_frame / block_frames;
      read_frame = (read_frame + k) % ring_frames;
      written += k;
      out += k;
      frames -= k;
    }
    pa_stream_write(stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE);
    nbytes -= bytes;
  }
  if (crossed != 0 && counting.load(std::memory_order_relaxed)) {
    blocks.fetch_add(crossed, std::memory_order_relaxed);
  }
}

void on_write(pa_stream*, size_t nbytes, void*) { hand_over(nbytes); }

// With the lock held.
void drop_stream() {
  if (stream == nullptr) return;
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  stream = nullptr;
  ring = nullptr;
  ring_frames = 0;
}

int output_open() {
  if (loop == nullptr || context == nullptr) return 1;
  pa_threaded_mainloop_lock(loop);
  const pa_sample_spec format = {PA_SAMPLE_S16NE, RATE, 1};
  stream = pa_stream_new(context, "demo", &format, nullptr);
  if (stream == nullptr) {
    pa_threaded_mainloop_unlock(loop);
    return 1;
  }
  pa_stream_set_state_callback(stream, on_stream_state, nullptr);
  pa_stream_set_write_callback(stream, on_write, nullptr);
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(TARGET_MS * 1000, &format));
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  // Corked until output_start; timing updated by the server and interpolated between updates,
  // so that the latency read at any moment is the one at that moment.
  const auto flags = static_cast<pa_stream_flags_t>(
      PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
      PA_STREAM_ADJUST_LATENCY);
  int r = -1;
  if (pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) == 0) {
    r = wait_for([] {
      const pa_stream_state_t s = pa_stream_get_state(stream);
      return s == PA_STREAM_READY ? 1 : !PA_STREAM_IS_GOOD(s) ? -1 : 0;
    });
  }
  if (r != 1) drop_stream();
  pa_threaded_mainloop_unlock(loop);
  return r == 1 ? 0 : 1;
}

int output_has_16bit() { return 1; }

void* output_alloc_ring(unsigned bytes) {
  void* memory = bytes != 0 && bytes <= 32768 ? std::calloc(bytes, 1) : nullptr;
  // Without a ring the mixer never stops the device: let the stream go here.
  if (memory == nullptr) {
    pa_threaded_mainloop_lock(loop);
    drop_stream();
    pa_threaded_mainloop_unlock(loop);
    return nullptr;
  }
  ring_memory = memory;
  return memory;
}

// The stream was made at the only rate the mixer asks for.
void output_set_rate(unsigned) {}

void output_install_irq() { counting.store(1); }

void output_start(void* r, unsigned ring_bytes, unsigned block_bytes, int) {
  pa_threaded_mainloop_lock(loop);
  if (stream != nullptr) {
    read_frame = 0;
    written = 0;
    lost = false;
    paused = false;
    blocks.store(0);
    ring_frames = ring_bytes / 2;
    block_frames = block_bytes / 2;
    ring = static_cast<const int16_t*>(r);
    // The server asked for data while corked: hand it over now, then play.
    const size_t room = pa_stream_writable_size(stream);
    if (room != static_cast<size_t>(-1)) hand_over(room);
    pa_operation* o = pa_stream_cork(stream, 0, nullptr, nullptr);
    if (o != nullptr) pa_operation_unref(o);
  }
  pa_threaded_mainloop_unlock(loop);
}

unsigned output_position() {
  unheard = 0;
  pa_threaded_mainloop_lock(loop);
  unsigned result = 0;
  if (lost && ring_frames != 0 && block_frames != 0) {
    play_into_nothing();
    result = static_cast<unsigned>(written % ring_frames * 2);
  } else if (stream != nullptr && ring_frames != 0) {
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &latency, &negative) < 0) {
      // No timing from the server yet: no valid reading at this moment.
      result = ring_frames * 2;
    } else {
      // Negative: the server has played past what it was given (its own underrun), so what
      // was written is being heard now.
      uint64_t late = negative ? 0 : latency * RATE / 1000000u;
      if (late > written) late = written;
      if (late > 0xFFFFFFFFu) late = 0xFFFFFFFFu;
      unheard = static_cast<uint32_t>(late);
      result = static_cast<unsigned>((written - late) % ring_frames * 2);
    }
  }
  pa_threaded_mainloop_unlock(loop);
  return result;
}

unsigned output_delay() { return unheard; }

void output_pause(int on) {
  pa_threaded_mainloop_lock(loop);
  if ((on != 0) != paused) {
    const auto now = std::chrono::steady_clock::now();
    if (on) {
      paused_at = now;
    } else if (lost) {
      // Lost during the pause: its clock starts from the moment it was lost.
      lost_at += now - (lost_at > paused_at ? lost_at : paused_at);
    }
    paused = on != 0;
    if (stream != nullptr && !lost) {
      pa_operation* o = pa_stream_cork(stream, paused ? 1 : 0, nullptr, nullptr);
      if (o != nullptr) pa_operation_unref(o);
    }
  }
  pa_threaded_mainloop_unlock(loop);
}

unsigned output_blocks() { return blocks.load(std::memory_order_relaxed); }

void output_stop() {
  pa_threaded_mainloop_lock(loop);
  drop_stream();
  pa_threaded_mainloop_unlock(loop);
}

void output_remove_irq() { counting.store(0); }

void output_free_ring() {
  std::free(ring_memory);
  ring_memory = nullptr;
}

void output_written() { updates.fetch_add(1, std::memory_order_release); }

const AudioOutput pulse_output = {output_open,     output_has_16bit,   output_alloc_ring,
                                  output_set_rate, output_install_irq, output_start,
                                  output_position, output_blocks,      output_stop,
                                  output_remove_irq, output_free_ring, output_delay,
                                  output_pause,    output_written};

}  // namespace

int pulse_audio_connect() {
  if (context != nullptr) return 1;
  loop = pa_threaded_mainloop_new();
  if (loop == nullptr) return 0;
  context = pa_context_new(pa_threaded_mainloop_get_api(loop), "demo");
  int r = -1;
  if (context != nullptr) {
    pa_context_set_state_callback(context, on_context_state, nullptr);
    // Only a server that runs already: the show does not start one.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) == 0 &&
        pa_threaded_mainloop_start(loop) == 0) {
      pa_threaded_mainloop_lock(loop);
      r = wait_for([] {
        const pa_context_state_t s = pa_context_get_state(context);
        return s == PA_CONTEXT_READY ? 1 : !PA_CONTEXT_IS_GOOD(s) ? -1 : 0;
      });
      pa_threaded_mainloop_unlock(loop);
    }
  }
  if (r != 1) {
    pulse_audio_disconnect();
    return 0;
  }
  return 1;
}

void pulse_audio_disconnect() {
  if (loop == nullptr) return;
  pa_threaded_mainloop_lock(loop);
  drop_stream();
  if (context != nullptr) {
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
  }
  pa_threaded_mainloop_unlock(loop);
  pa_threaded_mainloop_stop(loop);
  pa_threaded_mainloop_free(loop);
  loop = nullptr;
}

const AudioOutput* pulse_audio_output() { return &pulse_output; }
