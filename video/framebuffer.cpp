/*
 * Keeps the picture in zero-filled heap memory between create and release, and presents it through
 * the installed back-end, paced by the clock's tick while synced.
 */
#include "video/framebuffer.h"

#include <cstdlib>
#include <cstring>

#include "core/clock.h"

uint8_t* frame_pixels = nullptr;

namespace {
PresentHook prehook = nullptr;
PresentHook posthook = nullptr;
}  // namespace

int framebuffer_create() {
  frame_pixels = static_cast<uint8_t*>(std::calloc(SCREEN_BYTES, 1));
  return frame_pixels != nullptr ? 1 : 0;
}

void framebuffer_release() {
  std::free(frame_pixels);
  // A repeated release then frees null, which does nothing.
  frame_pixels = nullptr;
}

void framebuffer_clear(int colour) {
  std::memset(frame_pixels, colour & 0xFF, SCREEN_BYTES);
}

void present_frame() {
  if (clock_is_synced()) {
    if (prehook != nullptr) prehook();
    // The tick is read after the hook has run, so one that passes during the hook does not end the
    // wait.
    clock_wait_change(clock_raw_tick());
  }
  display_backend().show(frame_pixels);
  if (posthook != nullptr) posthook();
}

void set_present_prehook(PresentHook hook) { prehook = hook; }
void set_present_posthook(PresentHook hook) { posthook = hook; }

void set_screen_mode(int mode) { display_backend().set_mode(mode); }

void wait_vertical_retrace() {
  if (clock_is_synced()) {
    clock_wait_change(clock_raw_tick());
  } else {
    display_backend().wait_retrace();
  }
}
