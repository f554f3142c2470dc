#include "program/live.h"

#include <cstdio>
#include <cstring>

#include "audio/input.h"
#include "audio/mixer.h"
#include "band/band_live.h"
#include "band/band_track.h"
#include "core/clock.h"

namespace {

// The captured stream's last 1.49 s, for the recording (a power of two for the ring).
constexpr uint32_t KEPT_SAMPLES = 32768;
// One read at a time; live_pump repeats until the device has no more.
constexpr uint32_t READ_FRAMES = 1024;
// At most this much silence is made up at once after a failure (a stalled main loop).
constexpr uint32_t MOST_SILENCE = AUDIO_RATE;
// A device that gives nothing for this long (ticks) counts as silent until it gives again.
constexpr uint32_t STALL_TICKS = 35;
// The recording's sound may drift from the pictures by this much before it is set back: more
// than a capture device's fragments, so that sound arriving in bursts plays on unbroken.
constexpr int64_t MOST_DRIFT = AUDIO_RATE * 3 / 20;
constexpr int64_t SETTLED_DRIFT = AUDIO_RATE / 50;

struct LiveState {
  int active = 0;
  int failed = 0;
  const AudioInput* input = nullptr;
  BandLive band{};
  int16_t kept[KEPT_SAMPLES];
  uint32_t silent_tick = 0;  // raw tick of the last sound, or up to which silence was made up
  int stalled = 0;           // silence is being made up for a device that gives nothing
  int pumped = 0;            // live_pump has run (the clock runs from then on)
  int recording = 0;         // the recording's sound has begun
  uint64_t record_at = 0;    // the next sample of the stream it takes
  int64_t drift = 0;         // its running mean distance from the pictures, samples
};
LiveState live;

void describe(const char* source, char* out, size_t size) {
  if (source == nullptr || *source == '\0') {
    std::snprintf(out, size, "l'entree par defaut");
  } else if (std::strcmp(source, AUDIO_INPUT_MONITOR) == 0) {
    std::snprintf(out, size, "ce que joue l'ordinateur");
  } else {
    std::snprintf(out, size, "la source %s", source);
  }
}
char source_text[160];

void take(const int16_t* samples, uint32_t count) {
  for (uint32_t i = 0; i < count; i++)
    live.kept[(live.band.fed + i) & (KEPT_SAMPLES - 1)] = samples ? samples[i] : 0;
  band_live_feed(&live.band, samples, count);
}

uint32_t stream_ms(uint64_t samples) { return uint32_t(samples * 1000 / AUDIO_RATE); }

}  // namespace

int live_start(const char* source) {
  describe(source, source_text, sizeof source_text);
  const AudioInput* input = audio_input();
  if (input == nullptr) {
    std::fprintf(stderr, "/LIVE : pas de son a suivre, cette version n'a aucune entree son\n");
    return 1;
  }
  if (input->input_open(source, AUDIO_RATE) != 0) {
    std::fprintf(stderr, "/LIVE : pas de son a suivre depuis %s (%s)\n", source_text,
                 input->input_error());
    return 1;
  }
  if (!band_live_open(&live.band, AUDIO_RATE)) {
    input->input_close();
    std::fprintf(stderr, "/LIVE : memoire insuffisante pour analyser le son\n");
    return 1;
  }
  live.input = input;
  live.active = 1;
  live.failed = 0;
  live.recording = 0;
  live.drift = 0;
  live.stalled = 0;
  live.pumped = 0;
  std::memset(live.kept, 0, sizeof live.kept);
  band_use_live(&live.band);
  return 0;
}

int live_active() { return live.active; }
int live_failed() { return live.failed; }

void live_pump() {
  if (!live.active) return;
  const uint32_t now = clock_raw_tick();
  if (!live.pumped) {
    live.pumped = 1;
    live.silent_tick = now;
  }
  bool got = false;
  if (!live.failed) {
    int16_t buffer[READ_FRAMES];
    for (;;) {
      const int n = live.input->input_read(buffer, READ_FRAMES);
      if (n < 0) {
        live.failed = 1;
        std::fprintf(stderr, "/LIVE : %s ne donne plus de son (%s) : le spectacle continue en silence\n",
                     source_text, live.input->input_error());
        break;
      }
      if (n == 0) break;
      take(buffer, uint32_t(n));
      got = true;
    }
  }
  if (got) {
    live.silent_tick = now;
    live.stalled = 0;
  } else {
    // A device that has failed, or that has given nothing for half a second (a source
    // suspended, a page held up), is silence at the pace of the clock, 315 samples a tick, so
    // the pictures' time goes on.
    const uint32_t quiet = clock_elapsed(live.silent_tick, now);
    if (live.failed || live.stalled || quiet > STALL_TICKS) {
      live.stalled = 1;
      const uint64_t gap = uint64_t(quiet) * (AUDIO_RATE / 70);
      take(nullptr, gap < MOST_SILENCE ? uint32_t(gap) : MOST_SILENCE);
      live.silent_tick = now;
    }
  }
  // What is heard now: the newest sound read, less what a monitor has still to go through
  // before it is heard. band_live_show holds it to what has been analysed.
  const uint32_t newest = stream_ms(live.band.fed);
  const uint32_t later = live.failed ? 0 : live.input->input_heard_after_ms();
  band_live_show(&live.band, newest > later ? newest - later : 0);
}

void live_record_sound(int16_t* out, int count) {
  if (!live.active || count <= 0) return;
  const uint64_t shown = uint64_t(live.band.shown_ms) * AUDIO_RATE / 1000;
  const int64_t drift = int64_t(live.record_at) - int64_t(shown);
  // Until the first frame is analysed there is no sound to record yet.
  if (live.band.ready == 0) {
    for (int i = 0; i < count; i++) out[i] = 0;
    return;
  }
  // The drift saws up and down by a frame of analysis as the frames complete; what it keeps
  // on average (sound that came in a burst at the start, or a capture clock that runs apart
  // from the frame clock) is taken out in one step once it passes 20 ms.
  live.drift += (drift - live.drift) / 16;
  if (!live.recording || drift > MOST_DRIFT || drift < -MOST_DRIFT ||
      live.drift > SETTLED_DRIFT || live.drift < -SETTLED_DRIFT) {
    live.recording = 1;
    live.record_at = shown;
    live.drift = 0;
  }
  const uint64_t fed = live.band.fed;
  for (int i = 0; i < count; i++) {
    const uint64_t at = live.record_at + uint64_t(i);
    const bool kept = at < fed && fed - at <= KEPT_SAMPLES;
    out[i] = kept ? live.kept[at & (KEPT_SAMPLES - 1)] : 0;
  }
  live.record_at += uint64_t(count);
}

void live_stop() {
  if (!live.active) return;
  band_use_live(nullptr);
  live.input->input_close();
  band_live_close(&live.band);
  live.active = 0;
}
