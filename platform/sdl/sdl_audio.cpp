// The ring is read by SDL's audio thread, in its callback; the mixer writes it from the main
// thread ahead of the play position, as it would with a card reading it by DMA. The two share
// only atomics: the ring's address and size, its frames (ring_load), the count of the mixer's
// updates, the block counter and the packed play state. The callback takes no lock, allocates
// nothing and never waits.
//
// The position the mixer reads is the frame being heard: the callback hands a whole device
// buffer to SDL at a time, and that buffer is heard over the following buffer's worth of
// time. So the position is the callback's read position less the frames it last handed over,
// plus the frames whose time has passed since, never beyond the read position.
#include "platform/sdl/sdl_audio.h"

#include "platform/sdl/quiet_stderr.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int RATE = 22050;
constexpr Uint16 DEVICE_FRAMES = 512;  // about 23 ms per callback

SDL_AudioDeviceID device = 0;
void* ring_memory = nullptr;

std::atomic<const int16_t*> ring{nullptr};
std::atomic<uint32_t> ring_frames{0};
std::atomic<uint32_t> block_frames{0};
std::atomic<uint32_t> blocks{0};
std::atomic<int> counting{0};
// The mixer's updates of the ring: stored with release after each, loaded with acquire by the
// callback before it reads the ring.
std::atomic<uint32_t> updates{0};
// Written by the callback alone, in one store, so that a reader never sees the parts of two
// different callbacks: bits 32..63 the time of the callback in microseconds (wrapping), bits
// 16..31 the frames of the last handover not yet heard then, bits 0..15 the read position.
std::atomic<uint64_t> play_state{0};
// The callback's own read position, set up by output_start while the device is paused.
uint32_t read_frame = 0;
// Frames between the position output_position last returned and the callback's read position
// then (main thread only).
uint32_t taken_unheard = 0;

static_assert(std::atomic<uint64_t>::is_always_lock_free, "the callback must not lock");
static_assert(std::atomic<const int16_t*>::is_always_lock_free, "the callback must not lock");

uint32_t now_us() {
  const auto t = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(t).count());
}

void SDLCALL fill(void*, Uint8* stream, int len) {
  const int16_t* r = ring.load(std::memory_order_acquire);
  const uint32_t size = ring_frames.load(std::memory_order_relaxed);
  uint32_t frames = static_cast<uint32_t>(len) / 2;
  if (r == nullptr || size == 0) {
    std::memset(stream, 0, static_cast<size_t>(len));
    return;
  }
  const uint32_t block = block_frames.load(std::memory_order_relaxed);
  // Only for its ordering: the frames of every update seen so far are visible from here on.
  updates.load(std::memory_order_acquire);
  const uint32_t handed_now = frames;
  uint32_t crossed = 0;
  auto* out = reinterpret_cast<int16_t*>(stream);
  while (frames > 0) {
    const uint32_t n = frames < size - read_frame ? frames : size - read_frame;
    for (uint32_t i = 0; i < n; i++) out[i] = ring_load(r + read_frame + i);
    if (block != 0) crossed += (read_frame + n) / block - read_frame / block;
    read_frame = (read_frame + n) % size;
    out += n;
    frames -= n;
  }
  const uint32_t pending = handed_now < 0xFFFFu ? handed_now : 0xFFFFu;
  play_state.store(static_cast<uint64_t>(now_us()) << 32 | static_cast<uint64_t>(pending) << 16 |
                       read_frame,
                   std::memory_order_release);
  if (crossed != 0 && counting.load(std::memory_order_relaxed)) {
    blocks.fetch_add(crossed, std::memory_order_relaxed);
  }
}

int output_open() {
  // Without a sound device the show runs silent; the sound libraries need not say so.
  QuietStderr quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 1;
  SDL_AudioSpec want;
  SDL_zero(want);
  want.freq = RATE;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = DEVICE_FRAMES;
  want.callback = fill;
  SDL_AudioSpec have;
  // No changes allowed: SDL converts to whatever the hardware wants, the ring stays 22050 Hz
  // signed 16-bit mono.
  device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 1;
  }
  return 0;
}

int output_has_16bit() { return 1; }

void close_device() {
  if (device == 0) return;
  // Closing waits for a running callback to return, so the ring is no longer read after it.
  SDL_CloseAudioDevice(device);
  device = 0;
  ring.store(nullptr);
  ring_frames.store(0);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void* output_alloc_ring(unsigned bytes) {
  void* memory = bytes != 0 && bytes <= 32768 ? std::calloc(bytes, 1) : nullptr;
  // Without a ring the mixer gives up and never stops the device: close it here, so that the
  // silent show does not hold the sound device for the whole run.
  if (memory == nullptr) {
    close_device();
    return nullptr;
  }
  ring_memory = memory;
  return memory;
}

// The device was opened at the only rate the mixer asks for.
void output_set_rate(unsigned) {}

void output_install_irq() { counting.store(1); }

void output_start(void* r, unsigned ring_bytes, unsigned block_bytes, int) {
  // The device is paused, so its callback is not running while this sets it up.
  read_frame = 0;
  play_state.store(0);
  blocks.store(0);
  ring_frames.store(ring_bytes / 2);
  block_frames.store(block_bytes / 2);
  ring.store(static_cast<const int16_t*>(r), std::memory_order_release);
  SDL_PauseAudioDevice(device, 0);
}

unsigned output_position() {
  const uint32_t size = ring_frames.load(std::memory_order_relaxed);
  taken_unheard = 0;
  if (device == 0 || size == 0) return 0;
  const uint64_t state = play_state.load(std::memory_order_acquire);
  const uint32_t at = static_cast<uint32_t>(state & 0xFFFFu);
  const uint32_t pending = static_cast<uint32_t>(state >> 16 & 0xFFFFu);
  const uint32_t since_us = now_us() - static_cast<uint32_t>(state >> 32);
  uint64_t heard = static_cast<uint64_t>(since_us) * RATE / 1000000u;
  if (heard > pending) heard = pending;
  const uint32_t behind = pending - static_cast<uint32_t>(heard);
  taken_unheard = behind % size;
  return (at + size - taken_unheard) % size * 2;
}

// What the callback has copied out beyond that position. SDL cannot tell how long the system's
// sound server then holds it: /SYNC is the listener's way to say.
unsigned output_delay() { return taken_unheard; }

unsigned output_blocks() { return blocks.load(std::memory_order_relaxed); }

// A paused device calls back no more: the buffer it last took is heard out, and the position
// then stands where the callback left it.
void output_pause(int on) {
  if (device != 0) SDL_PauseAudioDevice(device, on ? 1 : 0);
}

void output_stop() { close_device(); }

void output_remove_irq() { counting.store(0); }

void output_free_ring() {
  std::free(ring_memory);
  ring_memory = nullptr;
}

void output_written() { updates.fetch_add(1, std::memory_order_release); }

const AudioOutput sdl_output = {output_open,  output_has_16bit, output_alloc_ring,
                                output_set_rate, output_install_irq, output_start,
                                output_position, output_blocks, output_stop,
                                output_remove_irq, output_free_ring, output_delay,
                                output_pause, output_written};

}  // namespace

const AudioOutput* sdl_audio_output() { return &sdl_output; }
