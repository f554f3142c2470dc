// The playlist reader on arbitrary files: each input is written to a temporary file that
// playlist_load then reads as the program would; the same bytes, up to a first 0, are read as
// a list given on the command line.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/sequencer.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

std::string temp_path;
void remove_temp() { std::remove(temp_path.c_str()); }

// One file per process, so that parallel fuzzing jobs never share it; in memory (/dev/shm)
// where there is one, since rewriting a file on disk per input is a hundred times slower.
const char* playlist_path() {
  if (temp_path.empty()) {
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0') dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    temp_path = std::string(dir) + "/playlist_fuzz_XXXXXX";
    const int fd = mkstemp(&temp_path[0]);
    if (fd < 0) std::abort();
    close(fd);
    std::atexit(remove_temp);
  }
  return temp_path.c_str();
}

}  // namespace

std::vector<FuzzInput> fuzz_seeds() {
  std::string many;
  for (int i = 0; i < 258; i++) many += std::to_string(i % 20) + "\n";
  return {
      fuzz_text("5\n"),
      fuzz_text("3\n20\n3\n"),
      fuzz_text("7 8\n"),
      fuzz_text("   #4\nx\n"),
      fuzz_text("12\nscene 12\n-12\n1 2\n12 # comment\n"),
      fuzz_text("\t19\r\n0\r\n\r\n"),
      fuzz_text(std::string(149, 'a') + "4" + std::string(50, 'b') + "\n"),
      fuzz_text("99999999999999999999\n"),
      fuzz_text("1\n2"),  // no line feed at the end
      fuzz_text("3\n4\x1a\n5\nx\n"),
      fuzz_text("7\x1a" "8\n9\n"),
      fuzz_text("# " + std::string(130, 'x') + " scene 7 is my favourite\n"),
      fuzz_text(std::string(127, ' ') + "5\r\n" + std::string(300, '9')),
      fuzz_text("1,5,9"),
      fuzz_text("19,20,,3,"),
      fuzz_text(many),
      {},
  };
}

namespace {

void check_entries(int count) {
  if (count < 0 || count > PLAYLIST_MAX || playlist_ignored_lines() < 0) std::abort();
  for (int i = 0; i < count; i++) {
    if (playlist_entry(i) < 0 || playlist_entry(i) >= scene_table_size()) std::abort();
  }
  if (playlist_entry(-1) != 0 || playlist_entry(count) != 0) std::abort();
  if (playlist_cut() && count != PLAYLIST_MAX) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* path = playlist_path();
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();

  const int count = playlist_load(path, scene_table_size());
  if (playlist_file_missing()) std::abort();
  check_entries(count);
  // Any text at all, list or not, is read without harm.
  check_entries(playlist_load_list(text.c_str(), scene_table_size()));
  return 0;
}
