#include "program/program.h"

#include <cstdio>
#include <cstring>

#include "audio/file_lookup.h"
#include "audio/mixer.h"
#include "core/clock.h"
#include "core/sequencer.h"
#include "program/controls.h"
#include "program/live.h"
#include "record/recorder.h"
#include "scenes/mosaic.h"
#include "scenes/poem_scene.h"
#include "scenes/scene_lifecycle.h"
#include "video/framebuffer.h"
#include "video/glyphs.h"
#include "video/palette.h"

int recording = 0;
int time_limited = 0;

namespace {

const char* const record_status_text[5] = {
    "termine",
    "impossible de creer le fichier",
    "memoire insuffisante",
    "erreur d'ecriture (disque plein ?)",
    "limite de 2 Go atteinte, fichier ferme",
};

// Only A-Z fold: option names are plain ASCII, and the locale must not change what matches.
bool same_option(const char* a, const char* b) {
  for (;; a++, b++) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

// The argument after /REC names the file unless it begins with "/", the mark of an option.
// On this host an absolute path begins with "/" too (/tmp/show.avi): one with a further "/"
// is a path, since no option has one; so a mistyped option (/FASTT) still records to DEMO.AVI.
bool is_file_argument(const char* a) {
  if (a[0] != '/') return true;
  for (const char* c = a + 1; *c != '\0'; c++) {
    if (*c == '/') return true;
  }
  return false;
}

// The requests program_print_info answers before the show; the show takes them for its own.
bool is_info_request(const char* a) {
  return same_option(a, "-h") || same_option(a, "--help") || same_option(a, "/?") ||
         same_option(a, "--version") || same_option(a, "--list");
}

// /X, -x, --x: what a user means as an option. A path (/tmp/x) is none.
bool looks_like_option(const char* a) {
  if ((a[0] != '/' && a[0] != '-') || a[1] == '\0') return false;
  return std::strchr(a + 1, '/') == nullptr;
}

// The value of /TIME or /FADE, with a line for the user when it reads as 0 by mistake: a
// typo there would record for as long as the sequence lasts, or end it without a fade.
uint32_t read_time_value(Options& o, const char* option, const char* text) {
  if (time_value_unreadable(text)) {
    o.warnings += std::string(option) + " " + text +
                  " : duree illisible, lue comme 0 (secondes, ou minutes:secondes)\n";
  }
  return parse_time_value(text);
}

// What start-up brought up, so that shutdown takes down exactly that, from any point.
struct Installed {
  bool screen = false;
  bool clock = false;
  bool keyboard = false;
  bool audio = false;
};
Installed installed;
ProgressHook progress_hook = nullptr;

}  // namespace

uint32_t parse_time_value(const char* text) {
  // Digits add up in 64 bits and stop growing past 32: a value too large to hold stays too
  // large instead of wrapping to a small one.
  constexpr uint64_t PAST_32_BITS = uint64_t(1) << 32;
  const auto number = [](const char*& c) {
    uint64_t v = 0;
    while (*c >= '0' && *c <= '9') {
      v = v * 10 + static_cast<uint64_t>(*c++ - '0');
      if (v > PAST_32_BITS) v = PAST_32_BITS;
    }
    return v;
  };
  const auto held = [](uint64_t v) {
    return static_cast<uint32_t>(v < PAST_32_BITS ? v : PAST_32_BITS - 1);
  };
  const char* c = text;
  const uint64_t first = number(c);
  if (*c == '\0') return held(first);
  if (*c != ':') return 0;
  c++;
  const uint64_t seconds = number(c);
  if (*c != '\0') return 0;
  return held(first * 60 + seconds);
}

int time_value_unreadable(const char* text) {
  // Anything outside digits and one ":" makes the whole value 0.
  int digits = 0;
  int colons = 0;
  for (const char* c = text; *c != '\0'; c++) {
    if (*c >= '0' && *c <= '9') {
      digits++;
    } else if (*c != ':' || ++colons > 1) {
      return 1;
    }
  }
  return digits == 0;
}

int32_t parse_sync_value(const char* text) {
  const char* c = text;
  const bool negative = *c == '-';
  if (*c == '-' || *c == '+') c++;
  if (*c < '0' || *c > '9') return 0;
  int64_t v = 0;
  while (*c >= '0' && *c <= '9') {
    v = v * 10 + (*c++ - '0');
    if (v > AUDIO_SYNC_MAX_MS - AUDIO_SYNC_MIN_MS) v = AUDIO_SYNC_MAX_MS - AUDIO_SYNC_MIN_MS;
  }
  if (*c != '\0') return 0;
  if (negative) v = -v;
  // A sound path later than a second is no sound path to keep a picture in step with.
  return static_cast<int32_t>(v < AUDIO_SYNC_MIN_MS ? AUDIO_SYNC_MIN_MS
                              : v > AUDIO_SYNC_MAX_MS ? AUDIO_SYNC_MAX_MS
                                                      : v);
}

Options options_parse(int argc, const char* const* argv) {
  Options o;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    const bool has_next = i + 1 < argc;
    if (same_option(a, "/REC")) {
      o.recording = 1;
      o.record_file = "DEMO.AVI";
      if (has_next && is_file_argument(argv[i + 1])) o.record_file = argv[++i];
    } else if (same_option(a, "/FAST")) {
      o.record_flags |= 1;
    } else if (same_option(a, "/TIME")) {
      if (has_next) o.time_limit = read_time_value(o, a, argv[++i]);
    } else if (same_option(a, "/FADE")) {
      if (has_next) o.fade_length = static_cast<int>(read_time_value(o, a, argv[++i]));
    } else if (same_option(a, "/NOIDLE")) {
      o.idle = 0;
    } else if (same_option(a, "/PLAY")) {
      if (has_next) {
        o.playlist_file = argv[++i];
        o.playlist_given = 1;
      }
    } else if (same_option(a, "/FULLSCREEN")) {
      o.fullscreen = 1;
    } else if (same_option(a, "/SYNC")) {
      if (has_next) o.sync_ms = parse_sync_value(argv[++i]);
    } else if (same_option(a, "/LIVE")) {
      // A source name never begins with "/": what does is the next option.
      o.live = 1;
      o.live_source.clear();
      if (has_next && argv[i + 1][0] != '/') o.live_source = argv[++i];
      if (same_option(o.live_source.c_str(), "monitor")) o.live_source = "monitor";
    } else if (looks_like_option(a) && !is_info_request(a)) {
      o.warnings += std::string("Option inconnue ignoree : ") + a + "\n";
    }
  }
  return o;
}

const char program_usage[] =
    "demo : spectacle de poesie audiovisuelle (20 scenes, 320 x 200, 70 images par seconde)\n"
    "Usage : demo [options]\n"
    "  /REC [fichier]  enregistre dans le fichier (DEMO.AVI par defaut) au lieu de jouer\n"
    "  /FAST           avec /REC : aussi vite que la machine le permet\n"
    "  /TIME duree     duree du spectacle ou de l'enregistrement (secondes, ou\n"
    "                  minutes:secondes)\n"
    "  /FADE duree     avec /TIME : fondu de fin au noir (3 s par defaut, 0 sans)\n"
    "  /NOIDLE         attend l'image suivante sans dormir\n"
    "  /PLAY fichier   ordre des scenes (DEMO.TXT par defaut) ; sans fichier de ce nom,\n"
    "                  les numeros des scenes : /PLAY 1,5,9\n"
    "  /FULLSCREEN     plein ecran (F11 ou Alt+Entree bascule)\n"
    "  /SYNC ms        image en retard de ms sur le son (negatif : en avance), -1000..1000,\n"
    "                  pour une sortie son qui cache sa latence (HDMI, Bluetooth)\n"
    "  /LIVE [source]  les images suivent le son en direct : l'entree par defaut (micro,\n"
    "                  entree ligne), monitor (ce que joue l'ordinateur) ou une source nommee\n"
    "  --list          les scenes : numero, piste, duree et nom\n"
    "  -h, --help, /?  cette aide ; --version : version et date de compilation\n"
    "Echap arrete le spectacle ou l'enregistrement ; en direct, Espace met en pause et reprend,\n"
    "Droite et Gauche passent a la scene suivante ou precedente.\n";

int program_print_info(int argc, const char* const* argv, const char* version_line) {
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (same_option(a, "-h") || same_option(a, "--help") || same_option(a, "/?")) {
      std::fputs(program_usage, stdout);
      std::fflush(stdout);
      return 1;
    }
    if (same_option(a, "--version")) {
      std::fputs(version_line, stdout);
      std::fflush(stdout);
      return 1;
    }
    if (same_option(a, "--list")) {
      std::fputs(scene_list_text().c_str(), stdout);
      std::fflush(stdout);
      return 1;
    }
  }
  return 0;
}

std::string scene_list_text() {
  std::string text = "scene  piste      duree  nom\n";
  for (int scene = 0; scene < scene_table_size(); scene++) {
    const char* track = "aucune";
    if (const char* wav = poem_wav_name(scene)) {
      const char* folder_end = std::strrchr(wav, '\\');
      track = folder_end != nullptr ? folder_end + 1 : wav;
    }
    const unsigned long ticks = scene_timing(scene).total;
    char name[128];
    scene_name(scene, name, sizeof name);
    char line[192];
    std::snprintf(line, sizeof line, "%5d  %-7s  %2lu,%02lu s  %s\n", scene, track, ticks / 70,
                  (ticks % 70) * 100 / 70, name);
    text += line;
  }
  return text;
}

std::string report_frames_line(unsigned long n) {
  char line[96];
  std::snprintf(line, sizeof line, "%lu images, %lu,%02lu s\n", n, n / 70, (n % 70) * 100 / 70);
  return line;
}

void on_scene_finished(int) {
  if (sequence_position + 1 < sequence_length()) {
    sequence_goto(sequence_position + 1);
  } else if (recording && !time_limited) {
    stop_requested = 1;  // the last scene stays current; this pass is still recorded
  } else {
    sequence_goto(0);
  }
}

void program_shutdown() {
  recorder_stop();
  recorder_set_sound_source(nullptr);
  live_stop();
  if (installed.audio) audio_stop();
  installed.audio = false;
  set_present_prehook(nullptr);
  if (installed.clock) clock_set_tick_hook(nullptr);
  if (installed.keyboard) keyboard_remove();
  installed.keyboard = false;
  if (installed.clock) clock_remove();
  installed.clock = false;
  if (installed.screen) set_screen_mode(MODE_TEXT);
  installed.screen = false;
  framebuffer_release();
}

void program_set_progress_hook(ProgressHook hook) { progress_hook = hook; }

int program_main(int argc, const char* const* argv) {
  const Options o = options_parse(argc, argv);
  std::fputs(o.warnings.c_str(), stderr);
  recording = o.recording;
  time_limited = 0;
  if (!o.idle) clock_set_idle(0);

  // The playlist is found whatever the letter case of its name, as the WAV files are: the
  // exact spelling first. Names that are not looked up (absolute paths) are used as given.
  // A /PLAY value that names no file is read as the order itself (1,5,9): a file of that name
  // wins.
  std::string playlist_path = o.playlist_file;
  file_lookup_below(".", o.playlist_file.c_str(), &playlist_path);
  const char* const play = o.playlist_file.c_str();
  int entries = playlist_load(playlist_path.c_str(), scene_table_size());
  if (o.playlist_given && playlist_file_missing()) {
    if (playlist_is_list(play)) {
      entries = playlist_load_list(play, scene_table_size());
    } else {
      std::fprintf(stderr, "%s : introuvable, et pas une liste de scenes (1,5,9) : "
                           "l'ordre par defaut se joue\n", play);
    }
  }
  if (playlist_cut()) {
    std::fprintf(stderr, "%s : plus de %d scenes : les %d premieres se jouent, la suite est "
                         "ignoree\n", play, PLAYLIST_MAX, PLAYLIST_MAX);
  }
  playlist_set_present(entries > 0);
  const int ignored = playlist_ignored_lines();

  // Live sound comes at its own pace: a recording of it cannot run faster than real time.
  if (o.live && (o.record_flags & RECORD_FAST)) {
    std::fprintf(stderr, "/LIVE et /FAST ne vont pas ensemble : le son en direct arrive en temps reel\n");
    return 1;
  }
  // Without sound to follow nothing else comes up.
  if (o.live && live_start(o.live_source.c_str()) != 0) return 1;

  // A glyph set that cannot be allocated ends the program through the normal shutdown.
  glyph_set_alloc_failure_handler(program_shutdown);
  if (!framebuffer_create()) {
    live_stop();
    return 1;
  }
  set_screen_mode(MODE_GRAPHICS);
  installed.screen = true;
  uint8_t dac[768];
  palette_read_hardware(dac);
  clock_install();
  installed.clock = true;
  clock_set_tick_hook(palette_upload_pending);
  keyboard_install();
  installed.keyboard = true;
  if (recording) {
    audio_start_recording();
  } else {
    audio_set_sync_ms(o.sync_ms);
    audio_start();
  }
  installed.audio = true;
  set_present_prehook(audio_pump);

  RecordStatus start_status = 0;
  uint32_t limit_frames = 0;
  if (recording) {
    if (o.time_limit != 0) {
      time_limited = 1;
      // A limit whose frames do not fit 32 bits is no limit: the sequence repeats until the
      // file's size limit. A fade too long to hold covers the whole limit.
      if (o.time_limit <= MAX_TIME_SECONDS) {
        const uint32_t fade = static_cast<uint32_t>(o.fade_length);
        limit_frames = o.time_limit * 70;
        recorder_set_limits(limit_frames, fade <= MAX_TIME_SECONDS ? fade * 70 : UINT32_MAX);
      }
    }
    if (live_active()) recorder_set_sound_source(live_record_sound);
    start_status = recorder_start(o.record_file.c_str(), o.record_flags);
    if (start_status != 0) stop_requested = 1;
  }
  sequencer_set_completion(on_scene_finished);
  sequence_goto(0);
  // Live, /TIME bounds the show's own time (pauses left out); too large a value is no limit.
  controls_start(!recording && o.time_limit <= MAX_TIME_SECONDS ? o.time_limit * 70 : 0);

  while (!stop_requested.load(std::memory_order_relaxed)) {
    live_pump();
    if (recording) {
      scene_step();
      recorder_frame();
      if (progress_hook != nullptr) progress_hook(recorder_frame_count(), limit_frames, 0);
      continue;
    }
    const uint32_t tick = clock_raw_tick();
    controls_pass();
    if (stop_requested.load(std::memory_order_relaxed)) break;
    scene_step();
    audio_pump();
    if (stop_requested.load(std::memory_order_relaxed)) break;
    if (clock_raw_tick() == tick) clock_wait_change(tick);
  }

  const uint32_t underruns = audio_underrun_count();
  program_shutdown();
  if (recording && progress_hook != nullptr) progress_hook(recorder_frame_count(), limit_frames, 1);

  std::printf("Trous de son (sous-alimentations) : %lu\n", static_cast<unsigned long>(underruns));
  if (ignored > 0) {
    std::printf("%s : %d ligne(s) ignoree(s) (scene absente de demo.exe)\n",
                o.playlist_file.c_str(), ignored);
  }
  if (!recording) {
    std::fflush(stdout);
    return 0;
  }
  RecordStatus status = start_status != 0 ? start_status : recorder_status();
  if (status < 0 || status > 4) status = 3;
  std::printf("Enregistrement %s : %s\n", o.record_file.c_str(), record_status_text[status]);
  std::fputs(report_frames_line(recorder_frame_count()).c_str(), stdout);
  std::fflush(stdout);
  return status == 0 ? 0 : 1;
}
