#include "core/clock.h"
#include "core/sequencer.h"
#include "scenes/scene_table.h"
#include "video/framebuffer.h"

namespace {
int active = 0;
}

// One second on a screen cleared to colour 0; the palette is left as it is, so colour 0 of
// the scene before (black after its fade-out) stays on the screen.
void blank_scene() {
  const uint32_t now = clock_now();
  if (scene_end_requested()) {
    active = 0;
    scene_finished();
    return;
  }
  if (!active) {
    active = 1;
    scene_start_tick = now;
    framebuffer_clear(0);
    present_frame();
    return;
  }
  if (clock_elapsed(scene_start_tick, now) >= 70) {
    active = 0;
    scene_finished();
  }
}
