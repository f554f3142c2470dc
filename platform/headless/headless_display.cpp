#include <cstring>

#include "platform/headless/headless.h"
#include "platform/headless/host_clock.h"

namespace {

uint8_t screen[SCREEN_BYTES];
uint8_t dac[PALETTE_BYTES];
int mode = 0;
uint32_t presents = 0;
uint32_t dac_writes = 0;
int last_first = 0;
int last_count = 0;
bool keep_screen = true;

void set_mode(int m) {
  mode = m;
  // A mode switch blanks the screen and loads a black DAC.
  std::memset(screen, 0, sizeof screen);
  std::memset(dac, 0, sizeof dac);
}

void show(const uint8_t* pixels) {
  if (keep_screen) std::memcpy(screen, pixels, sizeof screen);
  presents++;
  host_poll_terminal();  // a recording without waits still hears Escape
}

void dac_write(int first, const uint8_t* rgb, int count) {
  const int offset = first * 3;
  if (offset < 0 || count < 0 || offset + count > PALETTE_BYTES) return;
  std::memcpy(dac + offset, rgb, static_cast<size_t>(count));
  dac_writes++;
  last_first = first;
  last_count = count / 3;
}

void dac_read(uint8_t* rgb) { std::memcpy(rgb, dac, sizeof dac); }

// Colours are applied when a frame is converted, so a palette change cannot tear.
void wait_retrace() {}

const DisplayBackend backend = {set_mode, show, dac_write, dac_read, wait_retrace};

}  // namespace

const DisplayBackend* headless_display() { return &backend; }

void headless_use() {
  clock_use_backend(host_clock_backend());
  display_use_backend(&backend);
}

void headless_keep_screen(int keep) { keep_screen = keep != 0; }

const uint8_t* headless_screen() { return screen; }
const uint8_t* headless_dac() { return dac; }
int headless_mode() { return mode; }
uint32_t headless_present_count() { return presents; }
uint32_t headless_dac_write_count() { return dac_writes; }
int headless_last_dac_first() { return last_first; }
int headless_last_dac_count() { return last_count; }
