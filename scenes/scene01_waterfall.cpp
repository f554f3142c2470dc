// Scene 1, band waterfall: "blancheBLANCHE", audios\M02.WAV.
//
// The screen holds the last 200 band frames (four seconds), newest at the top, each drawn as
// the eight band levels mirrored about the centre line: lowest band in the middle, highest at
// both edges.
#include <cstring>

#include "fx/picture.h"
#include "scenes/first_poems.h"
#include "video/display.h"
#include "video/framebuffer.h"

WaterfallState waterfall;

namespace {

// At most this many new lines per drawn frame; a longer gap skips its older lines.
constexpr int CATCH_UP_LINES = 8;

void prepare(PoemScene&) { waterfall.last_row = -1; }

void draw(PoemScene& s, uint32_t, int32_t t) {
  if (s.work == nullptr) {
    framebuffer_clear(0);
    return;
  }
  const int fps = s.track.fps;
  const int row = static_cast<int>(static_cast<int64_t>(t) * fps / 1000);
  if (row - waterfall.last_row > CATCH_UP_LINES) waterfall.last_row = row - CATCH_UP_LINES;
  while (waterfall.last_row < row) {
    waterfall.last_row++;
    std::memmove(s.work + SCREEN_W, s.work, SCREEN_BYTES - SCREEN_W);
    const int32_t ms = static_cast<int32_t>(static_cast<int64_t>(waterfall.last_row) * 1000 / fps);
    waterfall_line(band_frame_at(&s.track, ms), s.work);
  }
  picture_restore(s.work);
}

constexpr PoemScript script = {1, 1, 0, prepare, draw};

}  // namespace

PoemScene waterfall_scene = {&script, {}, 0, {}, {}, {}, nullptr};

void waterfall_line(const BandFrame* f, uint8_t* row) {
  for (int x = 0; x < SCREEN_W; x++) {
    const int d = x >= 160 ? (x - 160) * 2 : (159 - x) * 2;
    const int v = band_curve(f, d, SCREEN_W);
    int pixel = 0;
    if (v > 95) {
      const int q = (v - 95) * 31 / 160;
      if (q > 0) pixel = q + 16;
    }
    row[x] = static_cast<uint8_t>(pixel);
  }
}

void scene01_waterfall() { poem_scene_entry(waterfall_scene); }
