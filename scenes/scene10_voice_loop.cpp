// Scene 10, voice loop: "voixVOIX", "ferFER", audios\M09.WAV.
//
// The spectrum as a closed loop round a point below the centre: its radius in each direction
// follows one band, the lowest at the bottom, the highest at the top, mirrored left and right.
// Each loop stays as an echo that fades and slowly rises. After the first 15 s a strong onset
// with a loud fifth band sends out an expanding iron ring.
#include <cstring>

#include "fx/draw.h"
#include "fx/fixed.h"
#include "fx/picture.h"
#include "scenes/poems_09_11.h"
#include "video/display.h"
#include "video/framebuffer.h"

VoiceLoopState voice_loop;

namespace {

constexpr int RING_ONSET = 120;  // onsets above this ring
constexpr int RING_BAND = 150;   // ... when the fifth band is above this
constexpr int RING_AFTER_MS = 15000;
constexpr int RING_MS = 1800;
constexpr int NO_RING = -100000;
constexpr int LOOP_LEVEL = 60;  // levels above this draw a loop
constexpr int LOOP_STEPS = 48;
constexpr int CENTRE_X = 160, CENTRE_Y = 112;

void prepare(PoemScene&) {
  voice_loop.previous_ms = -1;
  voice_loop.ring_ms = NO_RING;
  voice_loop.frame_counter = 0;
}

// One index darker per frame; whatever falls below the range's first index is gone.
void fade_echo(uint8_t* echo) {
  for (int i = 0; i < SCREEN_BYTES; i++) {
    const uint8_t v = echo[i];
    echo[i] = static_cast<uint8_t>(v > 16 ? v - 1 : 0);
  }
}

void draw_loop(const BandFrame* f, int level) {
  const int colour = 63 - (255 - level) / 12;
  int x0 = 0, y0 = 0, px = 0, py = 0;
  for (int i = 0; i <= LOOP_STEPS; i++) {
    const int j = i <= LOOP_STEPS / 2 ? i : LOOP_STEPS - i;
    const int v = band_curve(f, j, 25);
    const int r = v > 70 ? (v - 70) * 70 / 185 + 6 : 6;
    int x = 0, y = 0;
    voice_loop_point(i, r, &x, &y);
    if (i == 0) {
      x0 = x;
      y0 = y;
    } else {
      draw_line(px, py, x, y, colour);
    }
    px = x;
    py = y;
  }
  draw_line(px, py, x0, y0, colour);
}

void draw(PoemScene& s, uint32_t, int32_t t) {
  const BandFrame* f = band_frame_at(&s.track, t);
  const int peak = band_peak_onset(&s.track, voice_loop.previous_ms, t);
  voice_loop.previous_ms = t;
  if (peak > RING_ONSET && f->v[7] > RING_BAND && t > RING_AFTER_MS) voice_loop.ring_ms = t;

  uint8_t* echo = s.work;
  if (echo != nullptr) {
    fade_echo(echo);
    voice_loop.frame_counter++;
    if (voice_loop.frame_counter % 3 == 0) {
      std::memmove(echo, echo + SCREEN_W, SCREEN_BYTES - SCREEN_W);
      std::memset(echo + SCREEN_BYTES - SCREEN_W, 0, SCREEN_W);
    }
    picture_restore(echo);
  } else {
    framebuffer_clear(0);
  }

  const int level = f->v[BAND_LEVEL];
  if (level > LOOP_LEVEL) {
    draw_loop(f, level);
    if (echo != nullptr) picture_save(echo);
  }

  // The ring is drawn after the save: it leaves no echo.
  const int age = t - voice_loop.ring_ms;
  if (age >= 0 && age < RING_MS) {
    const int b = (RING_MS - age) * 15 / RING_MS;
    if (b > 0) {
      const int r = age * 140 / RING_MS + 20;
      draw_circle(CENTRE_X, CENTRE_Y, r, 64 + b);
      draw_circle(CENTRE_X, CENTRE_Y, r + 1, 64 + b);
    }
  }
}

// The echo buffer is the scene's work buffer: allocated and zeroed after the palette upload.
constexpr PoemScript script = {10, 1, 1, prepare, draw};

}  // namespace

PoemScene voice_loop_scene = {&script, {}, 0, {}, {}, {}, nullptr};

void voice_loop_point(int step, int r, int* x, int* y) {
  const int a = ((step * 1024) / LOOP_STEPS + 512) & 1023;
  *x = CENTRE_X + ((r * SineTable[a]) >> 16);
  *y = CENTRE_Y - ((r * SineTable[a + 256]) >> 16);
}

void scene10_voice_loop() { poem_scene_entry(voice_loop_scene); }
