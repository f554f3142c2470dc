// The sound device of the page: the mixer's ring played through an AudioWorklet at 22050 Hz.
//
// The worklet runs on the browser's audio thread and cannot read the module's memory, so this
// side stands for the card's DMA: whenever the mixer asks for the position it hands the
// worklet the ring frames from where it stopped up to LEAD frames past the audio clock's frame,
// each batch stamped with the audio-clock frame at which the worklet is to play it. That frame
// is the page's audio clock (AudioContext.currentTime) less the moment playback started, so
// the block counter follows the sound actually played, and a page that was held up for longer
// than a whole ring counts its four blocks as the card's interrupt would. The browser's output
// then adds its own latency: the position is the frame heard, that much before the audio
// clock's, and output_delay says how much (the mixer's reading point stays the audio clock's).
//
// Handing frames over early takes them before the mixer could still change them; with LEAD at
// most half of the mixer's 3307-frame fill, a page held up long enough for that also lets the
// worklet run dry, which the worklet counts as a gap. Frames whose time has passed are not
// handed over at all. The first LEAD frames after the start (silence) and after an underrun
// were handed over before the mixer wrote them, so they are not heard.
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>

#include "platform/web/web_platform.h"

namespace {

constexpr uint64_t LEAD = 1536;         // about 70 ms handed over ahead of the heard frame
constexpr double START_DELAY = 512.0;   // frame 0 of the ring is heard this far after start

EM_JS(int, web_audio_available, (), {
  return Module.demoPage && Module.demoPage.audio ? 1 : 0;
});
// The audio clock in frames of 1/22050 s.
EM_JS(double, web_audio_frame, (), { return Module.demoPage.audio.frame(); });
EM_JS(void, web_audio_send, (const int16_t* frames, int count, double at), {
  Module.demoPage.audio.send(HEAP16.slice(frames >> 1, (frames >> 1) + count), at);
});
// How far behind the audio clock the sound is heard (the browser's output), in frames.
EM_JS(double, web_audio_delay, (), { return Module.demoPage.audio.delay(); });
EM_JS(void, web_audio_halt, (), { Module.demoPage.audio.stop(); });

void* ring_memory = nullptr;
const int16_t* ring = nullptr;
uint64_t ring_frames = 0;
uint64_t block_frames = 0;
int playing = 0;
int counting = 0;
double origin = 0.0;   // the audio-clock frame at which ring frame 0 is first heard
uint64_t sent = 0;     // device frames handed to the worklet since the start
uint32_t blocks = 0;
uint64_t unheard = 0;  // the delay found by the last output_position

uint64_t heard() {
  const double f = web_audio_frame() - origin;
  return f > 0.0 ? static_cast<uint64_t>(f) : 0;
}

// The DMA's work up to now; returns the frame being heard.
uint64_t service() {
  const uint64_t h = heard();
  if (counting) blocks = static_cast<uint32_t>(h / block_frames);
  if (sent < h) {
    // Held up past what was handed over: the worklet has run dry and counts the gap. What
    // the ring holds from here on is not the mixer's answer to that yet (it notices an
    // underrun, or tops up, only after this reading), so nothing is handed over until the
    // next reading.
    sent = h;
    return h;
  }
  const uint64_t target = h + LEAD;
  while (sent < target) {
    const uint64_t at = sent % ring_frames;
    const uint64_t room = ring_frames - at;
    const uint64_t n = target - sent < room ? target - sent : room;
    web_audio_send(ring + at, static_cast<int>(n), origin + static_cast<double>(sent));
    sent += n;
  }
  return h;
}

int output_open() { return web_audio_available() ? 0 : 1; }

int output_has_16bit() { return 1; }

void* output_alloc_ring(unsigned bytes) {
  ring_memory = bytes != 0 && bytes <= 32768 ? std::calloc(bytes, 1) : nullptr;
  return ring_memory;
}

// The page's audio context runs at the only rate the mixer asks for.
void output_set_rate(unsigned) {}

void output_install_irq() { counting = 1; }

void output_start(void* r, unsigned ring_bytes, unsigned block_bytes, int) {
  ring = static_cast<const int16_t*>(r);
  ring_frames = ring_bytes / 2;
  block_frames = block_bytes / 2 != 0 ? block_bytes / 2 : 1;
  origin = web_audio_frame() + START_DELAY;
  sent = 0;
  blocks = 0;
  playing = ring_frames != 0;
}

unsigned output_position() {
  unheard = 0;
  if (!playing) return 0;
  const uint64_t h = service();
  const double d = web_audio_delay();
  if (d > 0.0) unheard = d < 220500.0 ? static_cast<uint64_t>(d) : 220500;  // 10 s at most
  if (unheard > h) unheard = h;
  return static_cast<unsigned>((h - unheard) % ring_frames * 2);
}

// The audio clock's frame less the one heard: the worklet has played it, the listener not yet.
unsigned output_delay() { return static_cast<unsigned>(unheard); }

unsigned output_blocks() {
  if (playing) service();
  return blocks;
}

void output_stop() {
  if (playing) web_audio_halt();
  playing = 0;
}

void output_remove_irq() { counting = 0; }

void output_free_ring() {
  std::free(ring_memory);
  ring_memory = nullptr;
  ring = nullptr;
}

const AudioOutput web_output = {output_open,     output_has_16bit,   output_alloc_ring,
                                output_set_rate, output_install_irq, output_start,
                                output_position, output_blocks,      output_stop,
                                output_remove_irq, output_free_ring, output_delay};

}  // namespace

const AudioOutput* web_audio_output() { return &web_output; }
