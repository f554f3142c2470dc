// The program's main in the page: installs the web back-end under the three contracts and runs
// the show; the page hears of its end (and of the scene playing) through the exports below.
#include <emscripten.h>

#include "audio/mixer.h"
#include "core/sequencer.h"
#include "platform/web/web_platform.h"
#include "program/program.h"
#include "record/recorder.h"
#include "scenes/scene_table.h"

namespace {

EM_JS(void, web_page_ended, (int code), {
  if (Module.demoPage && Module.demoPage.ended) Module.demoPage.ended(code);
});

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int web_current_scene() { return current_scene; }
EMSCRIPTEN_KEEPALIVE uint32_t web_frames() { return web_frames_drawn(); }
EMSCRIPTEN_KEEPALIVE uint32_t web_underruns() { return audio_underrun_count(); }
EMSCRIPTEN_KEEPALIVE double web_busy() { return web_busy_ms(); }
EMSCRIPTEN_KEEPALIVE uint32_t web_recorded() { return recorder_frame_count(); }

}  // extern "C"

int main(int argc, char** argv) {
  clock_use_backend(web_clock());
  display_use_backend(web_display());
  audio_use_output(web_audio_output());
  audio_use_input(web_audio_input());
  sequencer_set_table(scene_table);
  const int code = program_main(argc, argv);
  web_page_ended(code);
  return code;
}
