#include "tests/pc/sb16_qemu.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

std::string read_whole(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

uint32_t le32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
                               static_cast<uint8_t>(b[at + 2]) << 16 |
                               static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24);
}

int16_t le16s(const std::string& b, size_t at) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint8_t>(b[at]) |
                                                    static_cast<uint8_t>(b[at + 1]) << 8));
}

bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

void sb16_sleep_ms(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

std::string sb16_qemu_program() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin");
  std::string d;
  while (std::getline(dirs, d, ':')) {
    const std::string p = d + "/qemu-system-i386";
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

std::string sb16_kernel_path() {
  const std::string p = std::string(DEMO_BINARY_DIR) + "/demo-pc.elf";
  return file_exists(p) ? p : "";
}

Sb16Qemu::Sb16Qemu(const Sb16QemuOptions& o) {
  char pattern[] = "/tmp/sb16-qemu-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return;
  dir_ = pattern;
  // The fifteen tracks and the playlist as boot modules, each named by its last word.
  std::string modules;
  for (int n = 1; n <= 15; n++) {
    char name[32];
    std::snprintf(name, sizeof name, "audios/M%02d.WAV", n);
    modules += std::string(DEMO_BINARY_DIR) + "/" + name + " " + name + ",";
  }
  if (!o.playlist.empty()) {
    std::ofstream(dir_ + "/DEMO.TXT") << o.playlist;
    modules += dir_ + "/DEMO.TXT DEMO.TXT,";
  }
  modules.pop_back();
  std::vector<std::string> args = {
      sb16_qemu_program(), "-m", "64", "-kernel", sb16_kernel_path(), "-initrd", modules,
      "-append", o.command_line, "-display", "none", "-no-reboot",
      "-debugcon", "file:" + dir_ + "/debug.txt",
      "-qmp", "unix:" + dir_ + "/qmp.sock,server=on,wait=off",
      "-audiodev",
      "wav,id=snd0,path=" + dir_ + "/out.wav,out.frequency=22050,out.channels=2"};
  if (o.sound_card) {
    args.push_back("-device");
    args.push_back("sb16,audiodev=snd0" + o.card_settings);
  }
  pid_ = fork();
  if (pid_ == 0) {
    const int log = open((dir_ + "/qemu.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(log, 1);
    dup2(log, 2);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // QEMU makes the socket as it starts.
  for (int i = 0; i < 100 && qmp_ < 0; i++) {
    sb16_sleep_ms(100);
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s/qmp.sock", dir_.c_str());
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      qmp_ = s;
    } else {
      close(s);
    }
  }
  if (qmp_ >= 0) execute("{\"execute\":\"qmp_capabilities\"}");
}

Sb16Qemu::~Sb16Qemu() {
  quit();
  if (!dir_.empty() && std::getenv("SB16_QEMU_KEEP") == nullptr) {
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
}

std::string Sb16Qemu::execute(const std::string& command) {
  if (qmp_ < 0) return "";
  const std::string line = command + "\n";
  if (write(qmp_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
  for (;;) {
    // Events and the greeting come on their own lines; the reply has "return" or "error".
    size_t nl;
    while ((nl = pending_.find('\n')) != std::string::npos) {
      const std::string reply = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      if (reply.find("\"return\"") != std::string::npos ||
          reply.find("\"error\"") != std::string::npos) {
        return reply;
      }
    }
    pollfd p = {qmp_, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) return "";
    char buffer[65536];
    const ssize_t n = read(qmp_, buffer, sizeof buffer);
    if (n <= 0) return "";
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

std::string Sb16Qemu::human(const std::string& command_line) {
  std::string r = execute(
      "{\"execute\":\"human-monitor-command\",\"arguments\":{\"command-line\":\"" +
      command_line + "\"}}");
  std::string out;
  for (size_t i = 0; i < r.size(); i++) {
    if (r[i] == '\\' && i + 1 < r.size()) {
      i++;
      if (r[i] == 'n') out += '\n';
      if (r[i] != 'n' && r[i] != 'r') out += r[i];
    } else {
      out += r[i];
    }
  }
  return out;
}

std::string Sb16Qemu::debug_console() const { return read_whole(dir_ + "/debug.txt"); }

std::vector<int16_t> Sb16Qemu::captured_left(bool* left_equals_right) const {
  // The data chunk runs to the end of the file: QEMU writes its size only when it closes it.
  const std::string b = read_whole(dir_ + "/out.wav");
  std::vector<int16_t> left;
  bool same = true;
  size_t at = 12;
  while (at + 8 <= b.size() && b.compare(at, 4, "data") != 0) at += 8 + le32(b, at + 4);
  for (size_t i = at + 8; i + 4 <= b.size(); i += 4) {
    left.push_back(le16s(b, i));
    same = same && le16s(b, i) == le16s(b, i + 2);
  }
  if (left_equals_right != nullptr) *left_equals_right = same;
  return left;
}

long Sb16Qemu::irq_count(int irq) {
  const std::string text = human("info irq");
  const size_t pic = text.find("isa-i8259");
  if (pic == std::string::npos) return -1;
  char key[16];  // " 5: 331", "10: 52"
  std::snprintf(key, sizeof key, "\n%2d: ", irq);
  const size_t at = text.find(key, pic);
  if (at == std::string::npos) return 0;  // a line that never interrupted is not listed
  return std::strtol(text.c_str() + at + std::strlen(key), nullptr, 10);
}

long Sb16Qemu::tick() {
  const std::string console = debug_console();
  const size_t at = console.find("compteur a 0x");
  if (at == std::string::npos) return -1;
  const unsigned long address = std::strtoul(console.c_str() + at + 13, nullptr, 16);
  char command[64];
  std::snprintf(command, sizeof command, "xp /1wu 0x%lx", address);
  const std::string text = human(command);
  // {"return": "000000000019ec14: 1234\r\n"}
  const size_t value = text.find("\"return\": \"");
  if (value == std::string::npos) return -1;
  const size_t colon = text.find(": ", value + 11);
  if (colon == std::string::npos) return -1;
  return std::strtol(text.c_str() + colon + 2, nullptr, 10);
}

void Sb16Qemu::press_escape() {
  execute("{\"execute\":\"send-key\",\"arguments\":"
          "{\"keys\":[{\"type\":\"qcode\",\"data\":\"esc\"}]}}");
}

void Sb16Qemu::quit() {
  if (qmp_ >= 0) {
    execute("{\"execute\":\"quit\"}");
    close(qmp_);
    qmp_ = -1;
  }
  if (pid_ > 0) {
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; i++) sb16_sleep_ms(100);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
}

std::vector<int16_t> sb16_avi_audio(const std::string& path) {
  const std::string b = read_whole(path);
  std::vector<int16_t> audio;
  size_t at = b.find("movi");
  if (at == std::string::npos) return audio;
  at += 4;
  while (at + 8 <= b.size()) {
    const uint32_t n = le32(b, at + 4);
    if (b.compare(at, 4, "idx1") == 0) break;
    if (b.compare(at, 4, "01wb") == 0) {
      for (size_t i = 0; i + 1 < n && at + 8 + i + 1 < b.size(); i += 2) {
        audio.push_back(le16s(b, at + 8 + i));
      }
    }
    at += 8 + n + (n & 1);
  }
  return audio;
}

size_t sb16_first_not(const std::vector<int16_t>& s, int16_t silence) {
  size_t i = 0;
  while (i < s.size() && s[i] == silence) i++;
  return i;
}
