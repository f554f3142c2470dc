// The program's main: chooses the back-end (a desktop window when a display can be opened,
// headless otherwise), installs it under the three contracts, and runs the show.
#include <csignal>
#include <cstdio>

#include "audio/output.h"
#include "core/file_open.h"
#include "core/sequencer.h"
#include "platform/headless/headless.h"
#include "platform/headless/headless_audio.h"
#include "platform/headless/host_progress.h"
#include "platform/headless/host_workers.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_platform.h"
#include "program/program.h"
#include "scenes/cards.h"
#include "scenes/mosaic.h"
#include "scenes/scene_table.h"

namespace {

// "demo - 2 : nuage, lune, étoile": the scene's number and its words, each once in lower case
// (a word is stored as its lower-case then its upper-case spelling, of as many characters).
void scene_title(int scene, char* out, int size) {
  int n = std::snprintf(out, static_cast<size_t>(size), "demo - %d", scene);
  const SceneWords words = scene_words(scene);
  const char* name = scene == 0 ? "noir" : scene == 18 ? "le nom" : scene == 19 ? "la date" : "";
  if (*name != '\0') n += std::snprintf(out + n, static_cast<size_t>(size - n), " : %s", name);
  for (int i = 0; i < words.count && n < size; i++) {
    const char* w = words.ranges[i].word;
    int characters = 0;
    for (const char* c = w; *c != '\0'; c++) characters += (*c & 0xC0) != 0x80;
    const char* half = w;
    for (int k = 0; k < characters / 2; half++) {
      if ((half[1] & 0xC0) != 0x80) k++;
    }
    n += std::snprintf(out + n, static_cast<size_t>(size - n), "%s%.*s", i == 0 ? " : " : ", ",
                       static_cast<int>(half - w), w);
  }
}

}  // namespace

int main(int argc, char** argv) {
  char built[DATE_TEXT_BYTES];
  date_text_format(build_date, build_time, built);
  char version[96];
  std::snprintf(version, sizeof version, "demo %s (compile le %s)\n", DEMO_VERSION, built);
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
    audio_use_output(sdl_audio_output());
  } else {
    headless_use();
    audio_use_output(headless_audio_output());
  }
  sequencer_set_table(scene_table);
  host_progress_install();
  host_workers_install();
  const int code = program_main(argc, argv);
  if (desktop) sdl_platform_close();
  return code;
}
