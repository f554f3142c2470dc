/*
 * Runs the whole program on the headless display with its show call wrapped, so that the chosen
 * frame's screen and DAC are copied out and a stop is then requested.
 */
#include "tests/pc/headless_frame.h"

#include <cstring>

#include "audio/output.h"
#include "core/clock.h"
#include "core/sequencer.h"
#include "platform/headless/headless.h"
#include "program/program.h"
#include "scenes/scene_table.h"

namespace {

uint32_t frozen_at = 0;
uint32_t shows = 0;
HeadlessFrame* kept = nullptr;
DisplayBackend counting;

void counting_show(const uint8_t* pixels) {
  headless_display()->show(pixels);
  // Counts from 1: with frozen_at 3, the third show is kept, after the back-end has received it.
  if (++shows == frozen_at) {
    std::memcpy(kept->screen, headless_screen(), SCREEN_BYTES);
    std::memcpy(kept->dac, headless_dac(), PALETTE_BYTES);
    stop_requested = 1;
  }
}

}  // namespace

uint32_t headless_frame(uint32_t frame, HeadlessFrame* out) {
  headless_use();
  // Copied, because patching the headless table itself would make counting_show call itself
  // without end.
  counting = *headless_display();
  counting.show = counting_show;
  display_use_backend(&counting);
  audio_use_output(nullptr);
  sequencer_set_table(scene_table);
  frozen_at = frame;
  shows = 0;
  kept = out;
  stop_requested = 0;
  const char* args[] = {"demo", "/REC", "OUT.AVI", "/FAST", "/PLAY", "p.txt"};
  program_main(6, args);
  return shows;
}
