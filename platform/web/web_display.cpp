// The screen of the page: each presented frame is converted through the DAC as it stands and
// put into the page's 320 x 200 canvas, which the page scales to 4:3 without smoothing. A
// recording worker has no canvas and skips the conversion.
#include <emscripten.h>

#include <cstring>

#include "platform/web/web_platform.h"

namespace {

uint8_t dac[PALETTE_BYTES];
uint32_t colours[256];            // the DAC as the canvas takes it: bytes R, G, B, 255
uint32_t converted[SCREEN_BYTES];
int has_screen = 0;
uint32_t frames = 0;

EM_JS(int, web_page_has_screen, (), {
  return Module.demoPage && Module.demoPage.present ? 1 : 0;
});
EM_JS(void, web_page_set_mode, (int mode), {
  if (Module.demoPage && Module.demoPage.setMode) Module.demoPage.setMode(mode);
});
EM_JS(void, web_page_present, (const uint32_t* rgba), {
  Module.demoPage.present(HEAPU8.subarray(rgba, rgba + 256000));
});
// Without a screen (a recording worker), the page hears every 70th frame drawn.
EM_JS(void, web_page_drawn, (uint32_t count), {
  if (Module.demoPage && Module.demoPage.drawn) Module.demoPage.drawn(count);
});

// A 6-bit component v becomes (v << 2) | (v >> 4): 0 stays 0 and 63 becomes 255.
uint32_t colour_of(const uint8_t* rgb) {
  const auto c = [](uint8_t v) { return static_cast<uint32_t>(((v & 63) << 2) | ((v & 63) >> 4)); };
  return 0xFF000000u | c(rgb[2]) << 16 | c(rgb[1]) << 8 | c(rgb[0]);
}

void set_mode(int mode) {
  std::memset(dac, 0, sizeof dac);
  for (uint32_t& c : colours) c = 0xFF000000u;
  std::memset(converted, 0, sizeof converted);
  has_screen = web_page_has_screen();
  web_page_set_mode(mode);
}

void show(const uint8_t* pixels) {
  frames++;
  if (!has_screen) {
    if (frames % 70 == 0) web_page_drawn(frames);
    return;
  }
  for (int i = 0; i < SCREEN_BYTES; i++) converted[i] = colours[pixels[i]];
  web_page_present(converted);
}

void dac_write(int first, const uint8_t* rgb, int count) {
  const int offset = first * 3;
  if (offset < 0 || count < 0 || offset + count > PALETTE_BYTES) return;
  std::memcpy(dac + offset, rgb, static_cast<size_t>(count));
  for (int e = first; e < first + (count + 2) / 3; e++) colours[e] = colour_of(dac + e * 3);
}

void dac_read(uint8_t* rgb) { std::memcpy(rgb, dac, sizeof dac); }

// The DAC is applied when a whole frame is converted, so a palette change cannot tear.
void wait_retrace() {}

const DisplayBackend display = {set_mode, show, dac_write, dac_read, wait_retrace};

}  // namespace

const DisplayBackend* web_display() { return &display; }

uint32_t web_frames_drawn() { return frames; }
