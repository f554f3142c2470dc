// import_track: turns a user's own sound file into the show's WAV.
//
//   import_track <file> <out.wav> <name shown> <track> <seconds needed> <scenes>
//
// <name shown> is the file as the user placed it (audios/m02.flac), <track> the track it
// stands for (M02), <scenes> the scenes that play it ("scene 1"). A refused file is named in
// one line on stderr with the reason and what to do, and the exit code is 1; a track shorter
// than its scenes, or a silent one, is a warning.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "music/import.h"

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(
        stderr,
        "usage: import_track <file> <out.wav> <name shown> <track> <seconds needed> <scenes>\n");
    return 2;
  }
  const char* shown = argv[3];
  const char* track = argv[4];
  const double needed = std::atof(argv[5]);
  const auto refuse = [&](const std::string& why) {
    std::fprintf(stderr, "error: %s cannot be used as %s: %s\n", shown, track, why.c_str());
    return 1;
  };
  struct stat st;
  if (stat(argv[1], &st) != 0) return refuse("it cannot be found");
  if (!S_ISREG(st.st_mode)) return refuse("it is not a regular file: put a sound file there");
  if (size_t(st.st_size) > IMPORT_MAX_FILE_BYTES)
    return refuse("the file is larger than 1 GiB: keep only the first minute of it");
  FILE* f = std::fopen(argv[1], "rb");
  if (!f) return refuse("it cannot be opened for reading: check its permissions");
  std::vector<uint8_t> bytes(size_t(st.st_size));
  const size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  if (got != bytes.size()) return refuse("it cannot be read whole");

  ImportResult r;
  if (!import_audio(bytes.data(), bytes.size(), &r)) return refuse(r.error);
  if (!write_show_wav(argv[2], r.samples)) {
    std::fprintf(stderr, "error: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf(
      "Imported %s as %s: %.1f s, %.1f LUFS%s\n", shown, track, r.seconds, r.loudness_out,
      r.peak_limited ? " (kept below -1 dBFS peaks, quieter than the composed tracks' -20)" : "");
  std::fflush(stdout);  // before the warnings about it, where both go to one log
  const char* plays = std::string(argv[6]).find(" and ") == std::string::npos ? "plays" : "play";
  if (r.seconds + 1e-9 < needed)
    std::fprintf(stderr,
                 "warning: %s lasts %.1f s, but %s %s %s for %.1f s: the rest stays silent; "
                 "give it at least %.1f s\n",
                 shown, r.seconds, argv[6], plays, track, needed, needed);
  // No loudness to measure: every 400 ms of it lies below -70 LUFS, the gate of EBU R128.
  if (!std::isfinite(r.loudness_in))
    std::fprintf(stderr,
                 "warning: %s is silent: %s %s %s without a sound; check that it is the file you "
                 "meant\n",
                 shown, argv[6], plays, track);
  return 0;
}
