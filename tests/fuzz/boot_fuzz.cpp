// The PC build's boot command line and module names on arbitrary text. The input's 0 bytes
// cut it into pieces: the first is the command line (cut to what the boot copy keeps), the
// others name the boot modules; every piece and every argument is then looked up as a module.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/pc/boot.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

FuzzInput pieces(std::initializer_list<const char*> list) {
  FuzzInput b;
  for (const char* p : list) b.insert(b.end(), p, p + std::strlen(p) + 1);
  return b;
}

}  // namespace

std::vector<FuzzInput> fuzz_seeds() {
  std::string many = "k";
  for (int i = 0; i < 70; i++) many += i % 2 ? " a" : " B=1";
  return {
      pieces({"/boot/demo-pc.elf /REC BLASTER=A220,I5,D1,H5,T6 OUT.AVI onexit=QEMU /FAST",
              "audios/M01.WAV", "/DEMO.TXT", "dir\\\\list.txt"}),
      pieces({"k BLASTER=\"A220 I5 D1 H5 T6\" /FAST", "audios\\M01.WAV", "AUDIOS/m01.wav",
              "..\\DEMO.TXT", "audios\\M01.WAV\\x", ""}),
      pieces({"k \"BLASTER=A220 I5\" say=\\\"x\\\" \"a b", "/", "\\\\", "a//b"}),
      pieces({"  a\t b  _a1= 1A=x A-B=c =x A.B=c", "M01.WAV"}),
      pieces({"BLASTER=A220,I5,D1 /PLAY DEMO.TXT"}),
      pieces({""}),
      fuzz_text(many),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; i++) {
    if (data[i] == 0) {
      parts.emplace_back();
    } else {
      parts.back() += static_cast<char>(data[i]);
    }
  }

  BootInfo& b = boot_info;
  std::memset(&b, 0, sizeof b);
  std::strncpy(b.command_line, parts[0].c_str(), sizeof b.command_line - 1);
  b.word_count = boot_split_words(b.command_line, b.words, BOOT_MAX_WORDS);
  if (b.word_count < 0 || b.word_count > BOOT_MAX_WORDS) std::abort();
  for (size_t i = 1; i < parts.size() && b.module_count < BOOT_MAX_MODULES; i++) {
    BootModule& m = b.modules[b.module_count++];
    std::strncpy(m.name, parts[i].c_str(), sizeof m.name - 1);
  }

  boot_sort_words();
  const CommandLine& c = command_line;
  if (c.argc < 1 || c.argv[c.argc] != nullptr) std::abort();
  if (c.argc + c.variable_count != b.word_count + 1) std::abort();
  for (int i = 0; i < c.variable_count; i++) {
    if (!boot_is_variable(c.variables[i])) std::abort();
  }
  (void)boot_variable("BLASTER");
  for (const std::string& p : parts) (void)boot_module(p.c_str());
  for (int i = 0; i < c.argc; i++) (void)boot_module(c.argv[i]);
  return 0;
}
