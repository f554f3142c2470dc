// The sound device of the page: the mixer's ring played through an AudioWorklet at 22050 Hz.
//
// The worklet runs on the browser's audio thread and cannot read the module's memory, so this
// side stands for the card's DMA: it hands the worklet the ring's frames, each batch stamped
// with the audio-clock frame at which it is to be heard. That frame is the page's audio clock
// (AudioContext.currentTime) less the moment playback started, so the block counter follows
// the sound actually played, and a page that was held up for longer than a whole ring counts
// its four blocks as the card's interrupt would. The browser's output then adds its own
// latency: the position is the frame heard, that much before the audio clock's, and
// output_delay says how much (the mixer's reading point stays the audio clock's).
//
// Everything the mixer has written past the position it read is handed over, right after it
// wrote it (before the show waits for its next tick) or at its next reading at the latest: the
// worklet then holds as much sound ahead as the mixer's lead (150 ms), so a page held up for
// less than that plays on without a gap, and one held up for longer has the worklet run dry
// at the moment the mixer counts its underrun. Frames whose time has passed are not handed
// over at all.
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>

#include "audio/mixer.h"
#include "platform/web/web_platform.h"

namespace {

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
// Suspends or resumes the audio context: its clock, and so the position, stands still meanwhile.
EM_JS(void, web_audio_hold, (int on), { Module.demoPage.audio.pause(on !== 0); });

void* ring_memory = nullptr;
const int16_t* ring = nullptr;
uint64_t ring_frames = 0;
uint64_t block_frames = 0;
int playing = 0;
int counting = 0;
double origin = 0.0;   // the audio-clock frame at which ring frame 0 is first heard
uint64_t sent = 0;     // device frames handed to the worklet since the start
uint64_t read_at = 0;  // the frame heard at the mixer's last reading of the position
int have_reading = 0;
uint32_t blocks = 0;
uint64_t unheard = 0;  // the delay found by the last output_position

uint64_t heard() {
  const double f = web_audio_frame() - origin;
  return f > 0.0 ? static_cast<uint64_t>(f) : 0;
}

// Hands the worklet what the mixer wrote past its last reading and has not been handed over.
void hand_over() {
  if (!playing || !have_reading) return;
  const uint64_t target = read_at + audio_written_ahead();
  while (sent < target) {
    const uint64_t at = sent % ring_frames;
    const uint64_t room = ring_frames - at;
    const uint64_t n = target - sent < room ? target - sent : room;
    web_audio_send(ring + at, static_cast<int>(n), origin + static_cast<double>(sent));
    sent += n;
  }
}

// The DMA's work up to now; returns the frame being heard.
uint64_t service() {
  const uint64_t h = heard();
  if (counting) blocks = static_cast<uint32_t>(h / block_frames);
  // Held up past what was handed over: the worklet has run dry and counts the gap, and what
  // was due meanwhile is not handed over late.
  if (sent < h) sent = h;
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
  have_reading = 0;
  blocks = 0;
  playing = ring_frames != 0;
}

unsigned output_position() {
  unheard = 0;
  if (!playing) return 0;
  // What the mixer wrote after its previous reading goes first, measured from that reading.
  const uint64_t h = service();
  hand_over();
  read_at = h;
  have_reading = 1;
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

void output_pause(int on) {
  if (playing) web_audio_hold(on);
}

void output_free_ring() {
  std::free(ring_memory);
  ring_memory = nullptr;
  ring = nullptr;
}

const AudioOutput web_output = {output_open,     output_has_16bit,   output_alloc_ring,
                                output_set_rate, output_install_irq, output_start,
                                output_position, output_blocks,      output_stop,
                                output_remove_irq, output_free_ring, output_delay,
                                output_pause,    nullptr};

}  // namespace

const AudioOutput* web_audio_output() { return &web_output; }

void web_audio_hand_over() { hand_over(); }
