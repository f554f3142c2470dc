// The program entry: options, start-up, main loop, shutdown and report.
#pragma once

#include <cstdint>
#include <string>

struct Options {
  int recording = 0;
  std::string record_file = "DEMO.AVI";
  int record_flags = 0;          // bit 0: RECORD_FAST
  uint32_t time_limit = 0;       // seconds, 0 = no limit
  int fade_length = 3;           // seconds
  int idle = 1;                  // 0 after /NOIDLE
  std::string playlist_file = "DEMO.TXT";
  int playlist_given = 0;        // 1 after /PLAY with a value
  int fullscreen = 0;            // 1 after /FULLSCREEN: the desktop window starts fullscreen
  int32_t sync_ms = 0;           // /SYNC: the picture this much later than the sound (live)
  int live = 0;                  // 1 after /LIVE: the pictures follow live sound
  std::string live_source;       // its source: "" the default input, "monitor", or a name
  // One line each, for standard error: the arguments that look like options (/X, -x, --x)
  // and are none, and the time values that read as 0 without being written so.
  std::string warnings;
};

// Reads the command line (argv[1..argc-1]); unknown arguments are ignored, and noted in
// warnings when they look like options. Prints nothing.
Options options_parse(int argc, const char* const* argv);

// Decimal seconds, or minutes:seconds; either part may be empty; anything else gives 0. A
// value past 32 bits gives 4294967295.
uint32_t parse_time_value(const char* text);
// 1 when a time value reads as 0 by mistake: a character outside that syntax (90s, 0:01.5), or
// no digit at all. A 0 written as such (0, 0:00) is meant.
int time_value_unreadable(const char* text);

// /SYNC's value: whole ms with an optional sign, held to -1000..1000; anything else gives 0.
int32_t parse_sync_value(const char* text);

// The largest /TIME (and /FADE) whose frames, 70 a second, fit 32 bits: 61356675 s, about
// 710 days. A larger time limit records until the file's size limit.
constexpr uint32_t MAX_TIME_SECONDS = 0xFFFFFFFFu / 70;

// -h, --help and /? ask for the usage, --version for the version line, --list for the scene
// list; anything else is the show's. Returns 1 (and prints on standard output) when argv holds
// such a request, so that the platform's main prints and exits with 0 before it opens a window
// or a sound device.
int program_print_info(int argc, const char* const* argv, const char* version_line);
// The usage, as -h prints it.
extern const char program_usage[];
// The scene list, as --list prints it: a heading, then per scene its number, its track's file
// name (M02.WAV, or "aucune"), its length as the report writes seconds, and its name.
std::string scene_list_text();

// Called after every recorded frame with the frames recorded so far and the time limit in
// frames (0: none), and once more with finished = 1 before the report is printed. The platform
// installs one that shows progress where it can; none by default.
using ProgressHook = void (*)(uint32_t frames, uint32_t limit_frames, int finished);
void program_set_progress_hook(ProgressHook hook);

// The whole run: start-up, main loop, shutdown, report on standard output. Returns the exit
// code. The platform's main installs the back-ends and the scene table, then calls this.
int program_main(int argc, const char* const* argv);

// The recording report's second line: "%lu images, %lu,%02lu s\n" for n frames.
std::string report_frames_line(unsigned long frames);

// Program-wide flags read by the sequencer's completion routine.
extern int recording;
extern int time_limited;

// The end-of-scene policy installed as the sequencer's completion routine.
void on_scene_finished(int scene);

// Everything after the main loop and before the report, in order. Also the exit path of a
// failed glyph-set allocation.
void program_shutdown();
