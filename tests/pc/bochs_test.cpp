// The PC kernel on a second device model: Bochs, with its own BIOS, VGA and SB16. It boots the
// CD image, draws the same picture as the headless back-end (read back from Bochs's VGA, whose
// screen a test cannot read otherwise), keeps 70 ticks to each second of the machine's own
// clock (the CMOS clock, on Bochs's virtual time), ends on Escape with its report on port
// 0xE9, and Bochs's card plays the scene's music, 8-bit since its SB16 has no high DMA channel.
//
// Bochs runs on its virtual clock (sync=none): guest time does not follow the host's, so a busy
// machine makes a run slower, never different. Its terminal display (term) stands in for a
// screen; with the debugger Debian builds in, that display opens a pseudo-terminal of its own,
// named on standard error, which takes the keys (Escape).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/output.h"
#include "core/sequencer.h"
#include "platform/headless/headless.h"
#include "program/program.h"
#include "scenes/scene_table.h"
#include "tests/pc/headless_frame.h"
#include "tests/pc/sb16_qemu.h"
#include "tests/platform/run_demo.h"
#include "video/display.h"

namespace {

const std::string binary_dir = DEMO_BINARY_DIR;

std::string in_path(const char* program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string d;
  while (std::getline(dirs, d, ':')) {
    const std::string p = d + "/" + program;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

std::string read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

#define SKIP_WITHOUT_BOCHS()                                                                 \
  if (in_path("bochs-bin").empty() || access("/usr/share/bochs/BIOS-bochs-latest", R_OK) != 0 || \
      access("/usr/share/bochs/VGABIOS-lgpl-latest", R_OK) != 0) {                           \
    GTEST_SKIP() << "bochs, bochsbios or vgabios is not installed "                         \
                    "(scripts/install-deps.sh --pc): the kernel is not tried on Bochs";     \
  }                                                                                          \
  if (access(DEMO_PC_ISO, R_OK) != 0) GTEST_SKIP() << "no demo-pc.iso to boot";

// A CD image like the show's, whose one menu entry boots at once with the given options and
// the playlist p.txt.
bool make_test_iso(const std::string& dir, const std::string& options, const std::string& playlist,
                   std::string* iso) {
  const std::string tree = dir + "/iso";
  const std::string mkrescue = in_path("grub-mkrescue");
  if (mkrescue.empty()) return false;
  if (std::system(("cp -r '" + std::string(DEMO_PC_ISO_TREE) + "' '" + tree + "'").c_str()) != 0) {
    return false;
  }
  std::ofstream(tree + "/p.txt") << playlist;
  std::ofstream cfg(tree + "/boot/grub/grub.cfg");
  cfg << "set timeout=0\nmenuentry t {\n  multiboot /boot/demo-pc.elf " << options << "\n";
  for (int i = 1; i <= 15; i++) {
    char line[80];
    std::snprintf(line, sizeof line, "  module /audios/M%02d.WAV audios/M%02d.WAV\n", i, i);
    cfg << line;
  }
  cfg << "  module /p.txt p.txt\n  boot\n}\n";
  cfg.close();
  *iso = dir + "/t.iso";
  const std::string cmd = "'" + mkrescue + "' -o '" + *iso + "' '" + tree +
                          "' --directory=/usr/lib/grub/i386-pc >'" + dir + "/mkrescue.txt' 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// The longest wait for the guest, in seconds of the host's clock: generous, since a busy host
// slows Bochs down (ctest's own limit per test is 600 s).
constexpr int BOCHS_WAIT_LIMIT_S = 280;

class BochsRun {
 public:
  ~BochsRun() { stop(); }

  // Boots the CD image; Bochs's CPU runs ips instructions per second of virtual time.
  bool start(const std::string& dir, const std::string& iso, long ips) {
    dir_ = dir;
    std::ofstream rc(dir + "/bochsrc");
    rc << "megs: 64\n"
          "romimage: file=/usr/share/bochs/BIOS-bochs-latest\n"
          "vgaromimage: file=/usr/share/bochs/VGABIOS-lgpl-latest\n"
          "ata0-master: type=cdrom, path=\""
       << iso
       << "\", status=inserted\n"
          "boot: cdrom\n"
          "display_library: term\n"
          "port_e9_hack: enabled=1\n"
          "clock: sync=none, time0=1\n"
          "cpu: ips="
       << ips
       << "\n"
          // The card's sound goes through Bochs's mixer to its file driver (44.1 kHz stereo
          // 16-bit). The card's own wave file (wavemode=2) crashes Bochs 2.7 in its
          // resampler thread. dmatimer 1000000: the card takes its data at the rate it
          // plays (a smaller value makes Bochs's DMA run faster than the sound).
          "sound: waveoutdrv=file, waveout=\""
       << dir
       << "/out.wav\"\n"
          "sb16: enabled=1, midimode=0, wavemode=1, dmatimer=1000000\n"
          "log: \""
       << dir
       << "/bochs.log\"\n"
          "panic: action=fatal\n"
          "error: action=ignore\n"
          "info: action=ignore\n";
    rc.close();
    std::ofstream(dir + "/cmds") << "c\n";  // the debugger's first prompt: continue
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      const int in = open("/dev/null", O_RDONLY);
      const int out = open("e9.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      setenv("TERM", "xterm", 1);
      execlp("bochs-bin", "bochs-bin", "-q", "-f", "bochsrc", "-rc", "cmds",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    drain_ = std::thread([this] { drain_screen(); });
    return true;
  }

  std::string output() const { return read_all(dir_ + "/e9.txt"); }
  std::string errors() const { return read_all(dir_ + "/err.txt"); }

  // Waits for text on port 0xE9; false after the limit (the reason is for the caller to print)
  // or when Bochs ended. The limit is on the host's clock: Bochs's machine keeps its own time
  // (clock sync=none), so a busy host only makes the wait longer.
  bool wait_for(const std::string& text) {
    const auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(BOCHS_WAIT_LIMIT_S)) {
      if (output().find(text) != std::string::npos) return true;
      if (exited()) return output().find(text) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return output().find(text) != std::string::npos;
  }

  bool send_escape() { return screen_ >= 0 && write(screen_, "\x1b", 1) == 1; }

  void stop() {
    if (pid_ > 0) {
      // SIGHUP ends the simulation through Bochs's own exit, which closes its files.
      kill(pid_, SIGHUP);
      for (int i = 0; i < 50 && !exited(); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (!exited()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
      pid_ = -1;
    }
    done_ = true;
    if (drain_.joinable()) drain_.join();
    if (screen_ >= 0) close(screen_);
    screen_ = -1;
  }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int screen_ = -1;
  std::atomic<bool> done_{false};
  std::thread drain_;

  bool exited() {
    if (pid_ <= 0) return true;
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return true;
    }
    return false;
  }

  // The terminal display writes the text screen to its pseudo-terminal; unread, the terminal
  // would fill and stop Bochs. Its name comes on standard error.
  void drain_screen() {
    const std::string key = "connected to screen \"";
    while (!done_ && screen_ < 0) {
      const std::string e = errors();
      const size_t at = e.find(key);
      if (at != std::string::npos) {
        const size_t end = e.find('"', at + key.size());
        if (end != std::string::npos) {
          const std::string name = e.substr(at + key.size(), end - at - key.size());
          screen_ = open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    char buffer[65536];
    while (!done_) {
      if (read(screen_, buffer, sizeof buffer) <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }
};

// Instructions per second of Bochs's virtual CPU: a fast 486 or a Pentium, which the show
// keeps up with.
constexpr long IPS = 100000000;

TEST(Bochs, BootsTheCdImageAndEndsOnEscapeWithTheReport) {
  SKIP_WITHOUT_BOCHS();
  const std::string dir = fresh_dir("bochs-cd");
  BochsRun b;
  ASSERT_TRUE(b.start(dir, DEMO_PC_ISO, IPS));
  ASSERT_TRUE(b.wait_for("demo-pc: compteur a 0x"))
      << "the show did not start within " << BOCHS_WAIT_LIMIT_S << " s:\n"
      << b.output() << b.errors();
  EXPECT_NE(b.output().find("15 modules"), std::string::npos) << b.output();
  // The menu's first entry: no sound card named, the show silent.
  ASSERT_TRUE(b.send_escape());
  ASSERT_TRUE(b.wait_for("demo-pc: fin, code 0"))
      << "Escape did not end the show within " << BOCHS_WAIT_LIMIT_S << " s:\n" << b.output();
  EXPECT_NE(b.output().find("Trous de son (sous-alimentations) : 0\n"), std::string::npos)
      << b.output();
  EXPECT_EQ(b.output().find("Pistes non chargees"), std::string::npos) << b.output();
}

TEST(Bochs, Scene3PlaysOnBochssCardAt70TicksAMachineSecond) {
  SKIP_WITHOUT_BOCHS();
  const std::string dir = fresh_dir("bochs-sound");
  std::string iso;
  // The CD menu's second entry's card: Bochs's SB16 has no 16-bit channel, so H5 is wrong.
  ASSERT_TRUE(make_test_iso(dir, "BLASTER=A220,I5,D1,H5,T6 /PLAY p.txt RTCTICKS=3", "3\n", &iso))
      << read_all(dir + "/mkrescue.txt");
  BochsRun b;
  ASSERT_TRUE(b.start(dir, iso, IPS));
  ASSERT_TRUE(b.wait_for("tics par seconde CMOS :"))
      << "no three seconds of the machine's clock within " << BOCHS_WAIT_LIMIT_S << " s:\n"
      << b.output() << b.errors();
  // "demo-pc: tics par seconde CMOS : 70 70 70"
  const std::string out = b.output();
  std::stringstream counts(out.substr(out.find("CMOS :") + 6));
  // The kernel reads the CMOS clock at each presented frame, every second tick in a poem: each
  // count is exact to two ticks, and since the seconds follow one another their sum is too.
  int seconds = 0, total = 0;
  for (int ticks; counts >> ticks && seconds < 3; seconds++) {
    EXPECT_GE(ticks, 68) << out;
    EXPECT_LE(ticks, 72) << out;
    total += ticks;
  }
  EXPECT_EQ(seconds, 3) << out;
  EXPECT_GE(total, 208) << out;
  EXPECT_LE(total, 212) << out;

  // Bochs's card output, resampled by Bochs's mixer: 16-bit stereo at the rate in the header.
  // Its mixer runs on the host's time, so a busy host can leave the music's start later in the
  // file than three seconds of the machine's clock: the show goes on until a second of music
  // is there.
  const auto word = [](const std::string& w, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(w[at]) |
                                 static_cast<uint8_t>(w[at + 1]) << 8);
  };
  const auto heard_in = [&](const std::string& w) {
    std::vector<int16_t> heard;
    if (w.size() < 44) return heard;
    const size_t step = std::max<uint32_t>(1, word(w, 24) / 22050);
    for (size_t at = 44; at + 4 * step <= w.size(); at += 4 * step) {
      heard.push_back(static_cast<int16_t>(word(w, at)));
    }
    return heard;
  };
  // The music starts where the sound first rises clearly above the resampler's ripple.
  const auto start = [](const std::vector<int16_t>& s) {
    size_t i = 0;
    while (i < s.size() && std::abs(s[i]) < 1024) i++;
    return i;
  };
  const size_t length = 22050;
  const auto enough = [&](const std::vector<int16_t>& s) {
    const size_t first = start(s);
    return first < s.size() && s.size() >= first + length + 64;
  };
  {
    const auto t0 = std::chrono::steady_clock::now();
    while (!enough(heard_in(read_all(dir + "/out.wav"))) &&
           std::chrono::steady_clock::now() - t0 < std::chrono::seconds(BOCHS_WAIT_LIMIT_S)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  ASSERT_TRUE(b.send_escape());
  ASSERT_TRUE(b.wait_for("demo-pc: fin, code 0"))
      << "Escape did not end the show within " << BOCHS_WAIT_LIMIT_S << " s:\n" << b.output();
  const std::string report = b.output();
  EXPECT_NE(report.find("Son : la carte est sur l'IRQ 5, DMA 1 ; BLASTER dit I5 D1 H5 : "
                        "les reglages de la carte sont pris\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("Son arrete"), std::string::npos) << report;
  b.stop();

  // The card played the mixer's byte (v + 32768) >> 8 of the headless recording's sample v;
  // the resampling keeps the music, not its samples, so a second of it is compared by
  // correlation, at the best alignment.
  const std::string wav = read_all(dir + "/out.wav");
  ASSERT_GT(wav.size(), 44u + 4u * 44100u) << "Bochs's card wrote no second of sound";
  const uint32_t channels = word(wav, 22), rate = word(wav, 24);
  ASSERT_EQ(channels, 2u);
  ASSERT_EQ(rate % 22050, 0u) << rate;
  const std::vector<int16_t> heard = heard_in(wav);
  const std::string hdir = fresh_dir("bochs-sound-headless");
  std::ofstream(hdir + "/DEMO.TXT") << "3\n";
  const DemoRun host = run_demo({"/REC", "h.avi", "/FAST", "/TIME", "10"}, hdir, {}, -1);
  ASSERT_EQ(host.exit_code, 0) << host.err;
  std::vector<int16_t> expected;
  for (int16_t v : sb16_avi_audio(hdir + "/h.avi")) {
    expected.push_back(static_cast<int16_t>((((v + 32768) >> 8) - 128) * 256));
  }
  const size_t first_heard = start(heard), first_expected = start(expected);
  ASSERT_GE(heard.size(), first_heard + length + 64) << "less than a second of music heard";
  ASSERT_GE(expected.size(), first_expected + length);
  double best = -1;
  for (int shift = -32; shift <= 32; shift++) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 0; i < length; i++) {
      const long at = static_cast<long>(first_heard + i) + shift;
      if (at < 0) continue;
      const double x = heard[static_cast<size_t>(at)], y = expected[first_expected + i];
      xy += x * y;
      xx += x * x;
      yy += y * y;
    }
    if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
  }
  std::printf("correlation of Bochs's card output with the headless music: %.4f\n", best);
  EXPECT_GT(best, 0.95);
}

// ---- the picture ----

// The bytes of the lines "prefix <hex>" in order.
std::vector<uint8_t> dumped(const std::string& out, const std::string& prefix) {
  std::vector<uint8_t> bytes;
  size_t at = 0;
  while ((at = out.find(prefix, at)) != std::string::npos) {
    at += prefix.size();
    const size_t end = out.find('\n', at);
    if (end == std::string::npos) break;
    for (size_t i = at; i + 1 < end; i += 2) {
      bytes.push_back(static_cast<uint8_t>(std::strtoul(out.substr(i, 2).c_str(), nullptr, 16)));
    }
  }
  return bytes;
}

TEST(Bochs, PictureOfScene1EqualsTheHeadlessFrame) {
  SKIP_WITHOUT_BOCHS();
  const std::string dir = fresh_dir("bochs-screen");
  constexpr uint32_t frame = 140;  // two seconds in: the scene's picture is up
  std::string iso;
  ASSERT_TRUE(make_test_iso(dir, "/REC OUT.AVI /FAST /PLAY p.txt FREEZE=140 DUMP=1", "1\n", &iso))
      << read_all(dir + "/mkrescue.txt");
  BochsRun b;
  ASSERT_TRUE(b.start(dir, iso, IPS));
  ASSERT_TRUE(b.wait_for("image 140 figee"))
      << "frame 140 not reached within " << BOCHS_WAIT_LIMIT_S << " s:\n"
      << b.output() << b.errors();
  // The read-back follows the note; the last line's hash ends it.
  std::vector<uint8_t> dac;
  std::vector<uint32_t> lines(SCREEN_H);
  const bool complete = b.wait_for("demo-pc: ligne 199 ");
  if (complete) {
    const std::string out = b.output();
    dac = dumped(out, "demo-pc: dac ");
    for (int y = 0; y < SCREEN_H; y++) {
      const std::string key = "demo-pc: ligne " + std::to_string(y) + " ";
      const size_t at = out.find(key);
      ASSERT_NE(at, std::string::npos) << key;
      lines[y] = static_cast<uint32_t>(std::strtoul(out.c_str() + at + key.size(), nullptr, 16));
    }
  }
  b.stop();
  ASSERT_TRUE(complete) << "no read-back of the picture within " << BOCHS_WAIT_LIMIT_S << " s";
  ASSERT_EQ(dac.size(), static_cast<size_t>(PALETTE_BYTES));

  ASSERT_EQ(std::system(("ln -s '" + binary_dir + "/audios' '" + dir + "/audios'").c_str()), 0);
  ASSERT_EQ(std::system(("cp '" + dir + "/iso/p.txt' '" + dir + "/p.txt'").c_str()), 0);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  static HeadlessFrame twin;
  ASSERT_EQ(headless_frame(frame, &twin), frame);
  const uint8_t* frozen_screen = twin.screen;
  const uint8_t* frozen_dac = twin.dac;

  // The DAC holds 6-bit values; the pixels' indices, line by line.
  int differing_dac = 0, differing_lines = 0;
  for (int i = 0; i < PALETTE_BYTES; i++) differing_dac += (dac[i] & 0x3F) != (frozen_dac[i] & 0x3F);
  for (int y = 0; y < SCREEN_H; y++) {
    uint32_t h = 2166136261u;
    for (int x = 0; x < SCREEN_W; x++) h = (h ^ frozen_screen[y * SCREEN_W + x]) * 16777619u;
    differing_lines += h != lines[y];
  }
  EXPECT_EQ(differing_dac, 0);
  EXPECT_EQ(differing_lines, 0);
  int lit = 0;
  for (int i = 0; i < SCREEN_BYTES; i++) lit += frozen_screen[i] != 0;
  EXPECT_GT(lit, 1000);
}

}  // namespace
