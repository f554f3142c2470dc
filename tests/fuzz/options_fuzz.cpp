// The command line and its time values on arbitrary arguments: the input is split at its 0
// bytes into argv[1..].
#include <cstdlib>
#include <cstring>

#include "program/program.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

FuzzInput args(std::initializer_list<const char*> list) {
  FuzzInput b;
  for (const char* a : list) b.insert(b.end(), a, a + std::strlen(a) + 1);
  return b;
}

}  // namespace

std::vector<FuzzInput> fuzz_seeds() {
  return {
      args({"/rec"}),
      args({"/REC", "/FAST"}),
      args({"/REC", "out.avi"}),
      args({"/REC", "/tmp/x.avi", "/TIME", "1:30", "/FADE", "0"}),
      args({"/PLAY", "/REC"}),
      args({"/Time", "90"}),
      args({"/TIME", "90s"}),
      args({"/TIME", ":30", "/FADE", "2:"}),
      args({"/TIME", "1:2:3", "/FADE", "-1", "/NOIDLE"}),
      args({"/TIME", "4294967296", "/FADE", "99999999:99999999"}),
      args({"/TIME"}),
      args({"/PLAY"}),
      args({"", "x", "/", "/noidle"}),
      args({"/REC", "x.avi", "/FAS", "-x", "--x", "/show.avi"}),
      args({"/TIME", "0:01.5", "/FADE", "", "/PLAY", "1,5,9", "--list"}),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy with a final 0, so that every argument ends inside the heap block ASan watches.
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  std::vector<const char*> argv = {"demo"};
  for (size_t at = 0; at < size; at += std::strlen(&text[at]) + 1) argv.push_back(&text[at]);

  const Options o = options_parse(static_cast<int>(argv.size()), argv.data());
  if ((o.recording != 0 && o.recording != 1) || (o.record_flags & ~1) != 0) std::abort();
  if (o.idle != 0 && o.idle != 1) std::abort();
  // The notes are whole lines.
  if (!o.warnings.empty() && o.warnings.back() != '\n') std::abort();
  for (size_t i = 1; i < argv.size(); i++) (void)parse_time_value(argv[i]);
  return 0;
}
