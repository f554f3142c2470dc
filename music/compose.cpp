// compose: writes the suite's tracks as 22050 Hz 16-bit mono WAV files.
//
//   compose <directory> [M01 ...]     all fifteen tracks, or the named ones
#include <cstdio>
#include <cstring>
#include <string>

#include "music/scores.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: compose <directory> [M01 ...]\n");
    return 2;
  }
  int failed = 0;
  for (const Score& s : scores) {
    bool wanted = argc == 2;
    for (int i = 2; i < argc; i++) wanted = wanted || std::strcmp(argv[i], s.name) == 0;
    if (!wanted) continue;
    Track t(s.seconds, s.fade);
    s.write(t);
    const std::string path = std::string(argv[1]) + "/" + s.name + ".WAV";
    if (write_wav(path.c_str(), master(t)) != 0) {
      std::fprintf(stderr, "compose: cannot write %s\n", path.c_str());
      failed = 1;
    }
  }
  return failed;
}
