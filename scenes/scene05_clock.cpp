// Scene 5, clock dial: "heureHEURE", "sixdixseptSIXDIXSEPT", audios\M04.WAV.
//
// Sixty dots round the centre, every fifth larger. Each strong onset lights the next dot
// clockwise, like a seconds hand moved by the beat; lit dots fade to a middle brightness while
// the music stays active and keep their brightness through pauses. A loud fourth band makes a
// ring glow inside the dial.
#include "fx/draw.h"
#include "fx/fixed.h"
#include "scenes/first_poems.h"
#include "video/framebuffer.h"

ClockState clock_dial;

namespace {

constexpr int HAND_ONSET = 100;   // onsets above this move the hand
constexpr int ACTIVE_LEVEL = 120;  // band 3 above this keeps the music active
constexpr int RING_LEVEL = 110;    // band 3 above this lights the ring
constexpr int ACTIVE_MS = 1600;    // activity this recent lets lit dots fade
constexpr int DOT_REST = 16;       // lit dots fade down to here (index 32)
constexpr int DOT_UNLIT = 20;      // palette index of a dot never lit

void prepare(PoemScene&) {
  clock_dial.previous_ms = -1;
  clock_dial.hand = 59;
  clock_dial.active_ms = 0;
  for (int& d : clock_dial.dots) d = 0;
}

void draw(PoemScene& s, uint32_t elapsed, int32_t t) {
  const int peak = band_peak_onset(&s.track, clock_dial.previous_ms, t);
  clock_dial.previous_ms = t;
  const int level = band_frame_at(&s.track, t)->v[6];

  if (peak > HAND_ONSET) {
    clock_dial.active_ms = t;
    clock_dial.hand = (clock_dial.hand + 1) % 60;
    clock_dial.dots[clock_dial.hand] = 31;
  }
  if (level > ACTIVE_LEVEL) clock_dial.active_ms = t;
  // Frames are two ticks apart, so bit 2 of the tick lets about every other frame fade.
  if (t - clock_dial.active_ms < ACTIVE_MS && (elapsed & 4) != 0) {
    for (int& d : clock_dial.dots) {
      if (d > DOT_REST) d--;
    }
  }

  framebuffer_clear(0);
  for (int i = 0; i < 60; i++) {
    int x = 0, y = 0;
    clock_dial_point(i, &x, &y);
    const int d = clock_dial.dots[i];
    fill_circle(x, y, i % 5 == 0 ? 4 : 3, d != 0 ? d + 16 : DOT_UNLIT);
  }
  if (level > RING_LEVEL) {
    const int f = level - RING_LEVEL;
    const int c = f * 31 / 145;
    const int q = f / 8;
    for (int k = 0; k < 5; k++) draw_circle(160, 100, q + 40 - k, (c + 48) - (k * c) / 8);
  }
}

constexpr PoemScript script = {5, 0, 1, prepare, draw};

}  // namespace

PoemScene clock_scene = {&script, {}, 0, {}, {}, {}, nullptr};

void clock_dial_point(int i, int* x, int* y) {
  const int a = (i * 1024 / 60) & 1023;
  *x = 160 + ((84 * SineTable[a]) >> 16);
  *y = 100 - ((84 * SineTable[a + 256]) >> 16);
}

void scene05_clock() { poem_scene_entry(clock_scene); }
