// Handles -write_seeds=DIR before libFuzzer reads its own flags: writes the target's seeds to
// DIR/seed_NNN and exits.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/fuzz/fuzz_seeds.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static const char flag[] = "-write_seeds=";
  for (int i = 1; i < *argc; i++) {
    const char* a = (*argv)[i];
    // The size less the final 0 makes this a prefix match, and the directory starts right after
    // it.
    if (std::strncmp(a, flag, sizeof flag - 1) != 0) continue;
    const std::vector<FuzzInput> seeds = fuzz_seeds();
    for (size_t n = 0; n < seeds.size(); n++) {
      char path[4096];
      std::snprintf(path, sizeof path, "%s/seed_%03zu", a + sizeof flag - 1, n);
      std::FILE* f = std::fopen(path, "wb");
      // An empty seed passes, as 0 bytes written equals its size. The directory must exist
      // already, because fopen does not create it.
      if (f == nullptr || std::fwrite(seeds[n].data(), 1, seeds[n].size(), f) != seeds[n].size()) {
        std::fprintf(stderr, "cannot write %s\n", path);
        std::exit(1);
      }
      std::fclose(f);
    }
    std::printf("%zu seeds written\n", seeds.size());
    // Leaves before any fuzzing starts.
    std::exit(0);
  }
  return 0;
}
