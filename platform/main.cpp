// The program's main: chooses the back-end (a desktop window when a display can be opened,
// headless otherwise), installs it under the three contracts, and runs the show.
#include "audio/output.h"
#include "core/program.h"
#include "core/sequencer.h"
#include "platform/headless/headless.h"
#include "platform/headless/headless_audio.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_platform.h"
#include "scenes/scene_table.h"

int main(int argc, char** argv) {
  const int desktop = sdl_platform_open();
  if (desktop) {
    clock_use_backend(sdl_clock());
    display_use_backend(sdl_display());
    audio_use_output(sdl_audio_output());
  } else {
    headless_use();
    audio_use_output(headless_audio_output());
  }
  sequencer_set_table(scene_table);
  const int code = program_main(argc, argv);
  if (desktop) sdl_platform_close();
  return code;
}
