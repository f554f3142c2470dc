// Scene 7, fading pen: "effacerEFFACER", audios\M06.WAV.
//
// While the music is loud a pen circles along an ellipse whose size follows the loudness and
// whose centre slides with the band frame's third value. Every stroke starts at full
// brightness and fades one palette step per drawn frame until it is gone: the drawing erases
// itself.
#include <cstdlib>

#include "fx/fixed.h"
#include "fx/picture.h"
#include "scenes/poems_06_08.h"
#include "video/display.h"
#include "video/framebuffer.h"

FadingPenState fading_pen;

namespace {

constexpr int QUIET_LEVEL = 90;  // at or below this the pen lifts
constexpr int FADE_FLOOR = 16;   // a stroke vanishes when it would fall below this index
constexpr int STROKE_COLOUR = 63;

void prepare(PoemScene&) {
  fading_pen.previous_x = 160;
  fading_pen.previous_y = 100;
  fading_pen.pen_down = 0;
}

void draw(PoemScene& s, uint32_t, int32_t t) {
  if (s.work == nullptr) {
    framebuffer_clear(0);
    return;
  }
  pen_fade(s.work);
  const BandFrame* f = band_frame_at(&s.track, t);
  const int level = f->v[BAND_LEVEL];
  if (level <= QUIET_LEVEL) {
    fading_pen.pen_down = 0;
  } else {
    const int r = (level - QUIET_LEVEL) * 80 / 165;
    const int a = (t / 3) & 1023;  // one turn per 3.072 s of music
    const int x = (((r / 2) * SineTable[a + 256]) >> 16) + f->v[BAND_BRIGHT] * 280 / 255 + 20;
    const int y = ((r * SineTable[a]) >> 16) + 100;
    // The first loud frame after a pause only places the pen.
    if (fading_pen.pen_down) {
      pen_stroke(s.work, fading_pen.previous_x, fading_pen.previous_y, x, y, STROKE_COLOUR);
    }
    fading_pen.pen_down = 1;
    fading_pen.previous_x = x;
    fading_pen.previous_y = y;
  }
  picture_restore(s.work);
}

constexpr PoemScript script = {7, 1, 0, prepare, draw};

}  // namespace

PoemScene fading_pen_scene = {&script, {}, 0, {}, {}, {}, nullptr};

void pen_fade(uint8_t* work) { picture_fade(work, FADE_FLOOR); }

void pen_stroke(uint8_t* work, int x0, int y0, int x1, int y1, int c) {
  const int dx = x1 - x0, dy = y1 - y0;
  int n = std::abs(dx) > std::abs(dy) ? std::abs(dx) : std::abs(dy);
  if (n == 0) n = 1;
  const uint8_t colour = static_cast<uint8_t>(c);
  for (int i = 0; i <= n; i++) {
    const int px = x0 + i * dx / n;
    const int py = y0 + i * dy / n;
    // The stroke is three pixels: the point, its right and its lower neighbour, all on screen.
    if (px < 0 || px > SCREEN_W - 2 || py < 0 || py > SCREEN_H - 2) continue;
    uint8_t* p = work + py * SCREEN_W + px;
    p[0] = colour;
    p[1] = colour;
    p[SCREEN_W] = colour;
  }
}

void scene07_fading_pen() { poem_scene_entry(fading_pen_scene); }
