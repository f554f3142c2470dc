// The program's main: chooses the back-end (a desktop window when a display can be opened,
// headless otherwise), installs it under the three contracts, and runs the show.
#include <csignal>

#include "audio/output.h"
#include "core/host_file.h"
#include "core/program.h"
#include "core/sequencer.h"
#include "platform/headless/headless.h"
#include "platform/headless/headless_audio.h"
#include "platform/headless/host_file.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_platform.h"
#include "scenes/scene_table.h"

int main(int argc, char** argv) {
  // Past a file size limit a write then fails, and the recorder reports it and finishes the
  // file as a full disk, instead of the program being killed.
  std::signal(SIGXFSZ, SIG_IGN);
  file_use_reader(host_open_regular);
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
