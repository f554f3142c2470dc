// The program's main in the page: installs the web back-end under the three contracts and runs
// the show; the page hears of its end (and of the scene playing) through the exports below.
#include <emscripten.h>

#include "audio/mixer.h"
#include "core/sequencer.h"
#include "platform/web/web_platform.h"
#include "program/program.h"
#include "record/recorder.h"
#include "scenes/mosaic.h"
#include "scenes/scene_lifecycle.h"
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

// For the page's scene list and title: a scene's name in UTF-8 (valid until the next call).
EMSCRIPTEN_KEEPALIVE const char* web_scene_name(int scene) {
  static char name[128];
  scene_name(scene, name, sizeof name);
  return name;
}
// For the recording's share done: a scene's length in ticks, and the built-in order.
EMSCRIPTEN_KEEPALIVE uint32_t web_scene_ticks(int scene) {
  return scene >= 0 && scene < SCENE_COUNT ? scene_timing(scene).total : 0;
}
EMSCRIPTEN_KEEPALIVE int web_default_order(int position) { return default_order_entry(position); }
EMSCRIPTEN_KEEPALIVE int web_default_order_length() { return DEFAULT_ORDER_LENGTH; }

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
