/*
 * Compares each requested palette with a shadow copy to find the changed span. While synced with
 * the upload hook installed, that span is parked for the tick to write; otherwise it is written
 * after a retrace wait. Fades and private copies take the same path.
 */
#include "video/palette.h"

#include <cstring>

#include "core/clock.h"
#include "video/display.h"
#include "video/framebuffer.h"

namespace {

uint8_t shadow[PALETTE_BYTES];
uint8_t private_copy[PALETTE_BYTES];

// Shared with the tick hook: written only inside clock_guard_begin/end.
uint8_t deferred[PALETTE_BYTES];
volatile int pending = 0;
volatile int pending_start = 0;
volatile int pending_end = 0;

}  // namespace

void palette_set(const uint8_t* p) {
  int i = 0;
  while (i < PALETTE_BYTES && p[i] == shadow[i]) i++;
  if (i == PALETTE_BYTES) return;  // unchanged: no wait, no DAC access
  // A difference at i is certain here, so the backward scan stops there at the latest.
  int e = PALETTE_BYTES;
  while (p[e - 1] == shadow[e - 1]) e--;
  // Whole entries: the DAC is addressed by entry, three components each.
  const int start = i - i % 3;
  // If bytes 7 to 10 changed, e is 11, start 6 and end 12: entries 2 and 3.
  const int end = (e + 2) / 3 * 3;
  std::memcpy(shadow, p, PALETTE_BYTES);

  if (clock_is_synced() && clock_tick_hook() == palette_upload_pending) {
    clock_guard_begin();
    // The copy lets the caller's buffer, such as the fade's stack array, go away before the tick.
    std::memcpy(deferred + start, p + start, static_cast<size_t>(end - start));
    int s = start, t = end;
    if (pending) {
      if (pending_start < s) s = pending_start;
      if (pending_end > t) t = pending_end;
    }
    pending_start = s;
    pending_end = t;
    pending = 1;
    clock_guard_end();
    return;
  }
  wait_vertical_retrace();
  display_backend().dac_write(start / 3, p + start, end - start);
}

void palette_set_copy(const uint8_t* p) {
  std::memcpy(private_copy, p, PALETTE_BYTES);
  palette_set(private_copy);
}

void palette_fade(const uint8_t* p, float factor) {
  uint8_t q[PALETTE_BYTES];
  const double f = factor;  // the float times a small integer is exact in double
  for (int k = 0; k < PALETTE_BYTES; k++) {
    // A component of 63 at factor 0.5 gives 31.5, stored as 31.
    q[k] = static_cast<uint8_t>(static_cast<int>(f * p[k]) & 0xFF);
  }
  palette_set(q);
}

void palette_read_hardware(uint8_t* d) {
  display_backend().dac_read(d);
  // The next palette_set then compares against the colours just read.
  std::memcpy(shadow, d, PALETTE_BYTES);
}

const uint8_t* palette_current() { return shadow; }

void palette_upload_pending() {
  if (!pending) return;
  const int s = pending_start;
  display_backend().dac_write(s / 3, deferred + s, pending_end - s);
  pending = 0;
}
