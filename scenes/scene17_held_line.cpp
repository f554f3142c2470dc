// Scene 17, held line and three knocks: "retenirRETENIR", "tocTOC", "heureHEURE",
// audios\M15.WAV.
//
// One line across the middle, as long as the last half second is loud, undulating with the
// low bands; after the first 3 s it is held as a short dash and never vanishes. The first
// three onsets each leave a dot below it, and no more. A loud fourth band shows a short line
// above.
#include "fx/draw.h"
#include "fx/fixed.h"
#include "scenes/poems_15_17.h"
#include "video/framebuffer.h"

HeldLineState held_line;

namespace {

constexpr int KNOCK_ONSET = 60;  // onsets above this knock
constexpr int KNOCKS = 3;
constexpr int LEVEL_FLOOR = 50;  // the averaged level must pass this for a line of its own
constexpr int HOLD_AFTER_MS = 3000;
constexpr int WAVE_LOW = 80;    // low bands above this make the line undulate
constexpr int HOUR_BAND = 100;  // the fourth band above this may show the upper line

constexpr int LINE_BASE = 16;
constexpr int KNOCK_COLOUR = 63;
constexpr int HOUR_BASE = 64;

void prepare(PoemScene&) {
  held_line.previous_ms = -1;
  held_line.knock_count = 0;
}

void draw(PoemScene& s, uint32_t, int32_t t) {
  const int peak = band_peak_onset(&s.track, held_line.previous_ms, t);
  held_line.previous_ms = t;
  if (peak > KNOCK_ONSET && held_line.knock_count < KNOCKS) {
    held_line.knock_x[held_line.knock_count] = 136 + 24 * held_line.knock_count;
    held_line.knock_count++;
  }
  // The level of the last half second: five frames 100 ms apart.
  int sum = 0;
  for (int back = 0; back <= 400; back += 100) {
    sum += band_frame_at(&s.track, t - back)->v[BAND_LEVEL];
  }
  const int a = sum / 5;
  const BandFrame* f = band_frame_at(&s.track, t);
  const int low = (f->v[3] + f->v[4] + f->v[5]) / 3;
  const int b = f->v[6];

  framebuffer_clear(0);
  int half = 0, bright = 0;
  if (a > LEVEL_FLOOR) {
    half = (a - LEVEL_FLOOR) * 150 / 205;
    bright = (a - LEVEL_FLOOR) * 21 / 205 + 10;
  }
  if (half < 2 && t > HOLD_AFTER_MS) {
    half = 2;
    bright = 12;
  }

  if (bright > 0) {
    const int colour = LINE_BASE + bright;
    const int wave = (low - WAVE_LOW) / 20;
    int index = 7 * (160 - half) + t / 5;
    int previous_y = 0;
    for (int x = 160 - half; x <= 160 + half; x += 2, index += 14) {
      const int y = low > WAVE_LOW
                        ? 100 + ((wave * SineTable[static_cast<uint32_t>(index) & 1023]) >> 16)
                        : 100;
      if (x > 160 - half) {
        draw_line(x - 2, previous_y, x, y, colour);
        draw_line(x - 2, previous_y + 1, x, y + 1, colour);
      }
      previous_y = y;
    }
  }

  if (b > HOUR_BAND) {
    const int c = (b - HOUR_BAND) * 15 / 155;
    if (c > 0) draw_line(160 - half / 2, 76, 160 + half / 2, 76, HOUR_BASE + c);
  }

  for (int j = 0; j < held_line.knock_count; j++) {
    fill_circle(held_line.knock_x[j], 130, 3, KNOCK_COLOUR);
  }
}

constexpr PoemScript script = {17, 0, 1, prepare, draw};

}  // namespace

PoemScene held_line_scene = {&script, {}, 0, {}, {}, {}, nullptr};

void scene17_held_line() { poem_scene_entry(held_line_scene); }
