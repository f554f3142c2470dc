#include "tests/pc/sb16_qemu.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// The casts to uint8_t keep bytes of 0x80 and up from sign-extending over the others. The caller
// guarantees that at + 3 is inside the string.
uint32_t le32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
                               static_cast<uint8_t>(b[at + 2]) << 16 |
                               static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24);
}

int16_t le16s(const std::string& b, size_t at) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint8_t>(b[at]) |
                                                    static_cast<uint8_t>(b[at + 1]) << 8));
}

}  // namespace

void sb16_sleep_ms(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

std::string sb16_read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Sb16Qemu::Sb16Qemu(const Sb16QemuOptions& o) {
  char pattern[] = "/tmp/sb16-qemu-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return;
  dir_ = pattern;
  QemuBoot b;
  b.working_dir = dir_;
  if (!o.cdrom.empty()) {
    b.cdrom = o.cdrom;
  } else {
    b.kernel = DEMO_PC_KERNEL;
  }
  // The fifteen tracks, named as the show asks for them, and the playlist.
  for (int n = 1; n <= 15 && o.cdrom.empty(); n++) {
    char name[32];
    std::snprintf(name, sizeof name, "audios/M%02d.WAV", n);
    b.modules.push_back(std::string(DEMO_BINARY_DIR) + "/" + name + " " + name);
  }
  if (!o.playlist.empty() && o.cdrom.empty()) {
    std::ofstream(dir_ + "/DEMO.TXT") << o.playlist;
    b.modules.push_back("DEMO.TXT");
  }
  if (o.cdrom.empty()) b.command_line = o.command_line;
  // The machine's time is its own: QEMU counts instructions (4 ns each, a machine of 250 MIPS)
  // and jumps over its halts, and the card's capture takes frames by that clock. On the host's
  // clock a busy host starved the emulated processor and the guest missed its refills, an
  // underrun that was the host's doing (seen once in a full test run).
  b.extra_args = {"-audiodev",
                  "wav,id=snd0,path=" + dir_ + "/out.wav,out.frequency=22050,out.channels=2",
                  "-icount", "shift=2,sleep=off", "-rtc", "clock=vm"};
  if (o.sound_card) {
    b.extra_args.push_back("-device");
    b.extra_args.push_back("sb16,audiodev=snd0" + o.card_settings);
  }
  started_ = run_.start(b);
}

Sb16Qemu::~Sb16Qemu() {
  run_.stop();
  if (!dir_.empty() && std::getenv("SB16_QEMU_KEEP") == nullptr) {
    std::remove((dir_ + "/out.wav").c_str());
    std::remove((dir_ + "/DEMO.TXT").c_str());
    // Removes only an empty directory: any other file left there keeps it.
    rmdir(dir_.c_str());
  }
}

std::vector<int16_t> Sb16Qemu::captured_left(bool* left_equals_right) const {
  // The data chunk runs to the end of the file: QEMU writes its size only when it closes it.
  const std::string b = sb16_read_file(dir_ + "/out.wav");
  std::vector<int16_t> left;
  bool same = true;
  // Chunks start after the 12-byte RIFF header. Without a data chunk the walk ends past the last
  // frame and the result is empty.
  size_t at = 12;
  while (at + 8 <= b.size() && b.compare(at, 4, "data") != 0) at += 8 + le32(b, at + 4);
  // Four bytes a frame, left then right; a frame still half written is left out.
  for (size_t i = at + 8; i + 4 <= b.size(); i += 4) {
    left.push_back(le16s(b, i));
    same = same && le16s(b, i) == le16s(b, i + 2);
  }
  // An empty capture also reports true.
  if (left_equals_right != nullptr) *left_equals_right = same;
  return left;
}

long Sb16Qemu::irq_count(int irq) {
  const std::string text = run_.monitor("info irq");
  const size_t pic = text.find("isa-i8259");
  if (pic == std::string::npos) return -1;
  char key[16];  // " 5: 331", "10: 52"
  // The leading newline and the width of two keep IRQ 5 from matching inside "15: ".
  std::snprintf(key, sizeof key, "\n%2d: ", irq);
  const size_t at = text.find(key, pic);
  if (at == std::string::npos) return 0;  // a line that never interrupted is not listed
  return std::strtol(text.c_str() + at + std::strlen(key), nullptr, 10);
}

long Sb16Qemu::tick() {
  const std::string console = debug_console();
  const size_t at = console.find("compteur a 0x");
  if (at == std::string::npos) return -1;
  // 13 is the length of "compteur a 0x", so parsing starts at the first hex digit.
  const unsigned long address = std::strtoul(console.c_str() + at + 13, nullptr, 16);
  return static_cast<long>(run_.read_word(static_cast<uint32_t>(address)));
}

std::vector<int16_t> sb16_avi_audio(const std::string& path) {
  const std::string b = sb16_read_file(path);
  std::vector<int16_t> audio;
  size_t at = b.find("movi");
  if (at == std::string::npos) return audio;
  at += 4;
  while (at + 8 <= b.size()) {
    const uint32_t n = le32(b, at + 4);
    if (b.compare(at, 4, "idx1") == 0) break;
    if (b.compare(at, 4, "01wb") == 0) {
      // Stops at the chunk's end or the file's, whichever comes first, so a truncated recording
      // yields the samples it has.
      for (size_t i = 0; i + 1 < n && at + 8 + i + 1 < b.size(); i += 2) {
        audio.push_back(le16s(b, at + 8 + i));
      }
    }
    // Chunks are padded to an even length: n = 5 advances 8 + 5 + 1 = 14 bytes.
    at += 8 + n + (n & 1);
  }
  return audio;
}

size_t sb16_first_not(const std::vector<int16_t>& s, int16_t silence) {
  size_t i = 0;
  while (i < s.size() && s[i] == silence) i++;
  return i;
}
