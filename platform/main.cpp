// The program's main: chooses the back-end (a desktop window when a display can be opened,
// headless otherwise), installs it under the three contracts, and runs the show.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "audio/input.h"
#include "audio/output.h"
#include "core/clock.h"
#include "core/file_open.h"
#include "core/sequencer.h"
#include "platform/capture/pulse_input.h"
#include "platform/headless/headless.h"
#include "platform/headless/headless_audio.h"
#include "platform/headless/host_progress.h"
#include "platform/headless/host_workers.h"
#include "platform/pulse/pulse_audio.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_platform.h"
#include "program/program.h"
#include "scenes/cards.h"
#include "scenes/mosaic.h"
#include "scenes/scene_table.h"
#include "video/framebuffer.h"

namespace {

// "demo - 2 : nuage, lune, étoile": the scene's number and its name; "(pause)" after them
// while the show is paused.
void scene_title(int scene, char* out, int size) {
  char name[128];
  scene_name(scene, name, sizeof name);
  const char* paused = clock_paused() ? " (pause)" : "";
  if (*name != '\0') {
    std::snprintf(out, static_cast<size_t>(size), "demo - %d : %s%s", scene, name, paused);
  } else {
    std::snprintf(out, static_cast<size_t>(size), "demo - %d%s", scene, paused);
  }
}

}  // namespace

int main(int argc, char** argv) {
  char built[DATE_TEXT_BYTES];
  date_text_format(build_date, build_time, built);
  char version[160];
  std::snprintf(version, sizeof version, "demo %s (compile le %s : %s)\n", DEMO_VERSION, built,
                build_source);
  if (program_print_info(argc, argv, version)) return 0;

  // Past a file size limit a write then fails, and the recorder reports it and finishes the
  // file as a full disk, instead of the program being killed.
  std::signal(SIGXFSZ, SIG_IGN);

  sdl_set_start_fullscreen(options_parse(argc, argv).fullscreen);
  sdl_set_title_source(scene_title);
  const int desktop = sdl_platform_open();
  if (desktop) {
    clock_use_backend(sdl_clock());
    display_use_backend(sdl_display());
    // A sound server that answers tells when its sound is heard; SDL's audio cannot. One of
    // SDL's drivers asked for by name (SDL_AUDIODRIVER) is used as asked.
    const bool sdl_asked = std::getenv("SDL_AUDIODRIVER") != nullptr;
    audio_use_output(!sdl_asked && pulse_audio_connect() ? pulse_audio_output()
                                                         : sdl_audio_output());
  } else {
    headless_use();
    headless_keep_screen(0);  // only tests read it
    // Nothing shows the picture: a recording may make its letters away from this thread.
    framebuffer_allow_deferred_finish(1);
    audio_use_output(headless_audio_output());
  }
  audio_use_input(pulse_audio_input());
  sequencer_set_table(scene_table);
  host_progress_install();
  host_workers_install();
  const int code = program_main(argc, argv);
  pulse_audio_disconnect();
  if (desktop) sdl_platform_close();
  return code;
}
