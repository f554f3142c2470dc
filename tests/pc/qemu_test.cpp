// The PC kernel on QEMU's emulated PC: it boots from the kernel file and from the CD image,
// shows the same picture and writes the same recording as the headless back-end, keeps its
// free-running 70 Hz tick where the retrace cannot be trusted, and stops on Escape with its
// report on the text screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "audio/output.h"
#include "core/clock.h"
#include "core/sequencer.h"
#include "platform/headless/headless.h"
#include "program/program.h"
#include "scenes/scene_table.h"
#include "tests/pc/headless_frame.h"
#include "tests/pc/qemu_run.h"
#include "tests/platform/run_demo.h"
#include "video/display.h"

namespace {

#define SKIP_WITHOUT_QEMU()                                                          \
  if (qemu_binary().empty()) {                                                       \
    GTEST_SKIP() << "qemu-system-i386 is not installed: the PC kernel is not tested"; \
  }

const std::string binary_dir = DEMO_BINARY_DIR;

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The kernel with the fifteen tracks as modules (named as the show asks for them), plus the
// playlist file of dir under its own name.
QemuBoot kernel_boot(const std::string& command_line, const std::string& playlist_dir = "") {
  QemuBoot b;
  b.kernel = DEMO_PC_KERNEL;
  b.working_dir = binary_dir;
  for (int i = 1; i <= 15; i++) {
    char name[32];
    std::snprintf(name, sizeof name, "audios/M%02d.WAV", i);
    b.modules.push_back(name);
  }
  if (!playlist_dir.empty()) b.modules.push_back(playlist_dir + "/p.txt p.txt");
  b.command_line = command_line;
  return b;
}

// The number after "prefix" in text, or 0.
uint32_t number_after(const std::string& text, const std::string& prefix, int base = 10) {
  const size_t at = text.find(prefix);
  if (at == std::string::npos) return 0;
  return static_cast<uint32_t>(std::strtoul(text.c_str() + at + prefix.size(), nullptr, base));
}

// The widening of a 6-bit DAC value in QEMU's VGA: the value shifted up two bits, its low bit
// copied into the two new ones.
uint8_t qemu_widen(uint8_t v) {
  v &= 0x3F;
  const uint8_t b = v & 1;
  return static_cast<uint8_t>(v << 2 | b << 1 | b);
}

TEST(PcKernel, BootsFromTheCdImage) {
  SKIP_WITHOUT_QEMU();
  if (access(DEMO_PC_ISO, R_OK) != 0) {
    GTEST_SKIP() << "no demo-pc.iso (grub-mkrescue, xorriso or grub-pc-bin missing)";
  }
  QemuBoot b;
  b.cdrom = DEMO_PC_ISO;
  QemuRun q;
  ASSERT_TRUE(q.start(b)) << q.error();
  // GRUB waits its menu's few seconds, loads the kernel and fifteen modules, and the show
  // starts its clock: seconds on an idle host, minutes on a busy one, which the wait allows.
  ASSERT_TRUE(q.wait_for_debug("demo-pc: horloge")) << q.error() << "\n" << q.debug_output();
  EXPECT_NE(q.debug_output().find("15 modules"), std::string::npos) << q.debug_output();
}

// The recording of scene 1, and the same playlist and options headless.
TEST(PcKernel, RecordingInRamEqualsTheHeadlessRecording) {
  SKIP_WITHOUT_QEMU();
  const std::string dir = fresh_dir("pc-record");
  write_file(dir + "/p.txt", "1\n");
  QemuRun q;
  const std::string line = "/REC BLASTER=A220,I5,D1,H5,T6 OUT.AVI /FAST /PLAY p.txt /TIME 4";
  ASSERT_TRUE(q.start(kernel_boot(line, dir))) << q.error();
  ASSERT_TRUE(q.wait_for_debug("demo-pc: fin")) << q.error() << "\n" << q.debug_output();
  const std::string out = q.debug_output();
  // The variable is no argument of the show: /REC still takes OUT.AVI.
  EXPECT_NE(out.find("demo-pc: BLASTER=A220 I5 D1 H5 T6\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Enregistrement OUT.AVI : termine\n280 images, 4,00 s\n"), std::string::npos)
      << out;
  // "demo-pc: fichier OUT.AVI : 0x<address> <bytes> octets"
  const size_t at = out.find("fichier OUT.AVI : 0x");
  ASSERT_NE(at, std::string::npos) << out;
  char* end = nullptr;
  const uint32_t address = static_cast<uint32_t>(std::strtoul(out.c_str() + at + 20, &end, 16));
  const uint32_t size = static_cast<uint32_t>(std::strtoul(end, nullptr, 10));
  ASSERT_GT(size, 0u);
  std::vector<uint8_t> guest;
  ASSERT_TRUE(q.read_memory(address, size, &guest));

  const DemoRun host =
      run_demo({"/REC", "OUT.AVI", "/FAST", "/PLAY", "p.txt", "/TIME", "4"}, dir, {}, -1);
  ASSERT_EQ(host.exit_code, 0) << host.err;
  const std::string expected = read_file(dir + "/OUT.AVI");
  ASSERT_EQ(guest.size(), expected.size());
  EXPECT_TRUE(std::memcmp(guest.data(), expected.data(), expected.size()) == 0);
}

// ---- the picture of one frame ----

// With the default VGA the clock runs free and the palette goes straight to the DAC; with
// retrace=precise it is locked, so the palette waits for the tick and each frame for its
// retrace.
class PcScreen : public ::testing::TestWithParam<const char*> {};

TEST_P(PcScreen, ScreenOfScene1EqualsTheHeadlessPicture) {
  SKIP_WITHOUT_QEMU();
  const bool precise = GetParam()[0] != '\0';
  const std::string dir = fresh_dir(std::string("pc-screen-") + (precise ? "precise" : "std"));
  write_file(dir + "/p.txt", "1\n");
  constexpr uint32_t frame = 400;  // in the body of the scene, past its fade-in
  QemuBoot b = kernel_boot("/REC OUT.AVI /FAST /PLAY p.txt FREEZE=400", dir);
  if (precise) b.extra_args = {"-vga", GetParam()};
  QemuRun q;
  ASSERT_TRUE(q.start(b)) << q.error();
  ASSERT_TRUE(q.wait_for_debug("image 400 figee")) << q.error() << "\n" << q.debug_output();
  if (!precise) {
    EXPECT_NE(q.debug_output().find("horloge libre"), std::string::npos);
  }
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(q.screendump(&w, &h, &rgb));
  // QEMU shows mode 0x13 with every pixel widened to two (640 columns); each dumped pixel
  // is compared with the pixel of the frame it shows.
  ASSERT_TRUE(w % SCREEN_W == 0 && h % SCREEN_H == 0 && w > 0 && h > 0) << w << " x " << h;

  // The same run in this process, on the headless back-end, kept at the same frame. The
  // tracks are found below the working directory, as QEMU's modules are.
  ASSERT_EQ(std::system(("ln -s '" + binary_dir + "/audios' '" + dir + "/audios'").c_str()), 0);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  static HeadlessFrame twin;
  ASSERT_EQ(headless_frame(frame, &twin), frame);
  const uint8_t* frozen_screen = twin.screen;
  const uint8_t* frozen_dac = twin.dac;

  int differing = 0;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      const uint8_t index = frozen_screen[(y * SCREEN_H / h) * SCREEN_W + x * SCREEN_W / w];
      const uint8_t* shown = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      for (int k = 0; k < 3; k++) differing += shown[k] != qemu_widen(frozen_dac[index * 3 + k]);
    }
  }
  EXPECT_EQ(differing, 0);
  // Not a trivial picture: several colours.
  int lit = 0;
  for (int i = 0; i < SCREEN_BYTES; i++) lit += frozen_screen[i] != 0;
  EXPECT_GT(lit, 1000);
}

INSTANTIATE_TEST_SUITE_P(Vga, PcScreen, ::testing::Values("", "std,retrace=precise"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param[0] ? "PreciseRetrace" : "DefaultVga");
                         });

// ---- the tick ----

class PcTickRate : public ::testing::TestWithParam<const char*> {};

// QEMU's default VGA flips its retrace bit at every read, which the measurement rejects, so
// the clock runs free at 1193182 / 17045 Hz. With retrace=precise the bit follows the CRTC
// timings on QEMU's virtual clock, steady enough to lock to: the tick then follows that
// retrace (1193182 / period Hz).
TEST_P(PcTickRate, TickRateOverTenSeconds) {
  SKIP_WITHOUT_QEMU();
  const bool precise = GetParam()[0] != '\0';
  const std::string dir = fresh_dir(std::string("pc-tick-") + (precise ? "precise" : "std"));
  write_file(dir + "/p.txt", "0\n");  // the black pause, again and again
  QemuBoot b = kernel_boot("/PLAY p.txt", dir);
  // The guest's time is its own: QEMU counts instructions (128 ns each) and, while the guest
  // halts, jumps to the next timer event, so a busy host slows the run down but never makes
  // the emulated machine lose a timer interrupt that a real PC would not lose.
  b.extra_args = {"-icount", "shift=7,sleep=off", "-rtc", "clock=vm"};
  if (precise) b.extra_args.insert(b.extra_args.end(), {"-vga", GetParam()});
  QemuRun q;
  ASSERT_TRUE(q.start(b)) << q.error();
  ASSERT_TRUE(q.wait_for_debug("compteur a 0x")) << q.error() << "\n" << q.debug_output();
  const std::string out = q.debug_output();
  const bool free_running = out.find("horloge libre") != std::string::npos;
  if (!precise) {
    EXPECT_TRUE(free_running) << out;
  }
  double expected = 1193182.0 / 17045;
  if (!free_running) {
    const uint32_t period = number_after(out, "retour de trame, periode ");
    ASSERT_GE(period, 12969u) << out;
    expected = 1193182.0 / period;
  }
  const uint32_t tick_address = number_after(out, "compteur a 0x", 16);
  ASSERT_NE(tick_address, 0u);

  // Timed on the machine's clock, never the host's. Each sample is taken with the machine
  // stopped: the tick, the ACPI power-management timer (3.579545 MHz, 24 bits, at port 0x608
  // where the BIOS puts it) and the CMOS clock's seconds and minutes (on the machine's time
  // through -rtc clock=vm), which tell how many times the 4.69 s timer wrapped between samples.
  constexpr double pm_hz = 3579545.0;
  constexpr double pm_wrap = 16777216.0 / pm_hz;
  auto port = [&](const char* command) {
    return number_after(q.monitor(command), "] = 0x", 16);
  };
  auto bcd = [](uint32_t v) { return (v >> 4 & 0xF) * 10 + (v & 0xF); };
  struct Sample {
    uint32_t tick, pm, cmos_seconds;
  };
  auto sample = [&]() {
    Sample s;
    q.monitor("stop");
    s.pm = port("i/w 0x608") & 0xFFFFFF;  // "w": 32 bits
    q.monitor("o/b 0x70 0x00");
    const uint32_t sec = bcd(port("i/b 0x71"));
    q.monitor("o/b 0x70 0x02");
    const uint32_t min = bcd(port("i/b 0x71"));
    s.cmos_seconds = min * 60 + sec;
    s.tick = q.read_word(tick_address);
    q.monitor("cont");
    return s;
  };
  const Sample first = sample();
  Sample last = first;
  double seconds = 0;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point h0 = Clock::now();
  while (seconds < 10) {
    // The guest's ten seconds take about one of the host's; a slow or busy host may need more.
    ASSERT_LT(Clock::now() - h0, std::chrono::seconds(300))
        << "the guest's clock advanced only " << seconds << " s in 300 s of the host's";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Sample s = sample();
    const double fine = static_cast<double>((s.pm - last.pm) & 0xFFFFFF) / pm_hz;
    const double coarse = static_cast<double>((s.cmos_seconds + 3600 - last.cmos_seconds) % 3600);
    // The CMOS seconds are whole: the true interval lies within one second of their difference.
    const double wraps = std::floor((coarse - fine) / pm_wrap + 0.5);
    seconds += fine + wraps * pm_wrap;
    last = s;
  }
  const double hz = (last.tick - first.tick) / seconds;
  RecordProperty("hz", std::to_string(hz));
  std::printf("%s: %u ticks in %.3f s of the guest's clock: %.3f Hz (%s)\n",
              precise ? "retrace=precise" : "default", last.tick - first.tick, seconds, hz,
              free_running ? "free-running" : "synced");
  EXPECT_NEAR(hz, expected, 0.2);
}

INSTANTIATE_TEST_SUITE_P(Vga, PcTickRate, ::testing::Values("", "std,retrace=precise"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param[0] ? "PreciseRetrace" : "DefaultVga");
                         });

// ---- Escape and the report ----

TEST(PcKernel, EscapeEndsTheShowWithTheReportOnTheTextScreen) {
  SKIP_WITHOUT_QEMU();
  const std::string dir = fresh_dir("pc-escape");
  write_file(dir + "/p.txt", "1\n25\n");  // scene 25 does not exist: one ignored line
  QemuRun q;
  ASSERT_TRUE(q.start(kernel_boot("/PLAY p.txt BLASTER=\"A220 I5 D1 H5 T6\"", dir))) << q.error();
  ASSERT_TRUE(q.wait_for_debug("compteur a 0x")) << q.error() << "\n" << q.debug_output();
  EXPECT_NE(q.debug_output().find("demo-pc: BLASTER=A220 I5 D1 H5 T6\n"), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  q.send_key("esc");
  ASSERT_TRUE(q.wait_for_debug("demo-pc: fin, code 0")) << q.error() << "\n" << q.debug_output();
  const std::string line1 = "Trous de son (sous-alimentations) : 0";
  const std::string line2 = "p.txt : 1 ligne(s) ignoree(s) (scene absente de demo.exe)";
  EXPECT_NE(q.debug_output().find(line1 + "\n" + line2 + "\n"), std::string::npos)
      << q.debug_output();

  // The text screen (80 x 25 cells of character and attribute at 0xB8000).
  std::vector<uint8_t> cells;
  ASSERT_TRUE(q.read_memory(0xB8000, 80 * 25 * 2, &cells));
  std::vector<std::string> rows(25);
  for (int r = 0; r < 25; r++) {
    for (int c = 0; c < 80; c++) rows[r] += static_cast<char>(cells[(r * 80 + c) * 2]);
    rows[r].erase(rows[r].find_last_not_of(' ') + 1);
  }
  EXPECT_EQ(rows[0], line1);
  EXPECT_EQ(rows[1], line2);
  EXPECT_EQ(rows[2], "");

  // Shown with the text colours of before the show (light grey is DAC entry 7, 42 of 63 in
  // each component) and with a font: the report's cells have lit pixels.
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(q.screendump(&w, &h, &rgb));
  // The blank cells below the report are black: the space glyph is empty, as in a font and
  // unlike in what a picture leaves in the font's memory.
  ASSERT_EQ(w, 720);
  ASSERT_EQ(h, 400);
  int lit = 0, lit_below = 0, other = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    const bool black = rgb[i] == 0 && rgb[i + 1] == 0 && rgb[i + 2] == 0;
    const uint8_t g = qemu_widen(42);
    const bool grey = rgb[i] == g && rgb[i + 1] == g && rgb[i + 2] == g;
    lit += grey;
    lit_below += !black && i / 3 >= 3 * 16 * 720;  // rows 3 to 24 of 16 lines
    other += !black && !grey;
  }
  EXPECT_EQ(other, 0);
  EXPECT_GT(lit, 500);
  EXPECT_EQ(lit_below, 0);
}

// ---- other machines ----

// The text screen's rows, trailing spaces cut.
std::vector<std::string> text_rows(QemuRun& q) {
  std::vector<uint8_t> cells;
  std::vector<std::string> rows(25);
  if (!q.read_memory(0xB8000, 80 * 25 * 2, &cells)) return rows;
  for (int r = 0; r < 25; r++) {
    for (int c = 0; c < 80; c++) rows[r] += static_cast<char>(cells[(r * 80 + c) * 2]);
    rows[r].erase(rows[r].find_last_not_of(' ') + 1);
  }
  return rows;
}

// The machine the show was made for and the first PCs after it: an i486 with its FPU (no
// CPUID on the earliest, none of the i686 instructions), a Pentium, and an ISA-only PC.
TEST(PcKernel, RecordsOnA486APentiumAndAnIsaPc) {
  SKIP_WITHOUT_QEMU();
  const std::vector<std::vector<std::string>> machines = {
      {"-cpu", "486"}, {"-cpu", "pentium"}, {"-machine", "isapc"}};
  for (const auto& m : machines) {
    SCOPED_TRACE(m[1]);
    const std::string dir = fresh_dir("pc-machine-" + m[1]);
    write_file(dir + "/p.txt", "1\n");
    QemuBoot b = kernel_boot("/REC OUT.AVI /FAST /PLAY p.txt /TIME 1", dir);
    b.extra_args = m;
    QemuRun q;
    ASSERT_TRUE(q.start(b)) << q.error();
    ASSERT_TRUE(q.wait_for_debug("demo-pc: fin")) << q.error() << "\n" << q.debug_output();
    EXPECT_NE(q.debug_output().find("Enregistrement OUT.AVI : termine\n70 images, 1,00 s\n"),
              std::string::npos)
        << q.debug_output();
  }
}

// The kernel reads its command line as the desktop program does: what is ignored is named on
// the debug console (and on the text screen, before the show), and /PLAY takes a list.
TEST(PcKernel, NamesWhatItIgnoresAndPlaysAListOfScenes) {
  SKIP_WITHOUT_QEMU();
  QemuRun q;
  ASSERT_TRUE(q.start(kernel_boot("/REC OUT.AVI /FAS /FAST /PLAY 0,0 /TIME 2x"))) << q.error();
  ASSERT_TRUE(q.wait_for_debug("demo-pc: fin")) << q.error() << "\n" << q.debug_output();
  const std::string out = q.debug_output();
  EXPECT_NE(out.find("Option inconnue ignoree : /FAS\n"
                     "/TIME 2x : duree illisible, lue comme 0 (secondes, ou minutes:secondes)\n"),
            std::string::npos)
      << out;
  // Two pauses, once: the sequence of the list without a time limit.
  EXPECT_NE(out.find("Enregistrement OUT.AVI : termine\n142 images, 2,02 s\n"), std::string::npos)
      << out;
}

// QEMU has no 386 model; a 486 whose CPUID says "no FPU" (a 486SX) stands for a machine that
// lacks what the kernel needs. It gets one line, on the screen and the debug console.
TEST(PcKernel, AMachineWithoutAnFpuIsToldSoAndHalts) {
  SKIP_WITHOUT_QEMU();
  QemuBoot b = kernel_boot("");
  b.extra_args = {"-cpu", "486,fpu=off"};
  QemuRun q;
  ASSERT_TRUE(q.start(b)) << q.error();
  const std::string line =
      "demo-pc: il faut un processeur avec FPU (486 DX ou plus recent) ; arret";
  ASSERT_TRUE(q.wait_for_debug(line + "\n")) << q.error() << "\n" << q.debug_output();
  EXPECT_EQ(q.debug_output(), line + "\n");  // nothing before it, nothing after
  EXPECT_EQ(text_rows(q)[0], line);
}

// An exception over the picture: the screen goes back to text and shows it with the
// registers, as the debug console does.
TEST(PcKernel, AnExceptionDuringTheShowIsShownOnTheTextScreen) {
  SKIP_WITHOUT_QEMU();
  const std::string dir = fresh_dir("pc-fault");
  write_file(dir + "/p.txt", "1\n");
  QemuRun q;
  ASSERT_TRUE(q.start(kernel_boot("/PLAY p.txt FAULT=20", dir))) << q.error();
  ASSERT_TRUE(q.wait_for_debug("EFLAGS=")) << q.error() << "\n" << q.debug_output();
  // The text screen is written after the debug console; then the guest halts for good.
  const auto t0 = std::chrono::steady_clock::now();
  while (q.monitor("info registers").find("HLT=1") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(QEMU_WAIT_LIMIT_MS))
        << "the guest did not halt after its report:\n" << q.debug_output();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string out = q.debug_output();
  const size_t at = out.find("demo-pc: exception 6 (opcode), code 0 at ");
  ASSERT_NE(at, std::string::npos) << out;
  const std::vector<std::string> rows = text_rows(q);
  EXPECT_EQ(rows[0].rfind("demo-pc: exception 6 (opcode), code 0 at ", 0), 0u) << rows[0];
  EXPECT_EQ(rows[1].rfind("EAX=", 0), 0u) << rows[1];
  EXPECT_EQ(rows[2].rfind("ESI=", 0), 0u) << rows[2];
  EXPECT_EQ(rows[3].rfind("EIP=", 0), 0u) << rows[3];
  // The same lines as on the debug console.
  EXPECT_NE(out.find(rows[0] + "\n" + rows[1] + "\n" + rows[2] + "\n" + rows[3] + "\n"),
            std::string::npos)
      << out;
  // And shown in text mode: QEMU's text screen is 720 x 400.
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(q.screendump(&w, &h, &rgb));
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 400);
}

// With 32 MB GRUB leaves some tracks out (12 of 15 load on QEMU's PC); the end names them.
TEST(PcKernel, TracksLeftOutByTheLoaderAreNamedAtTheEnd) {
  SKIP_WITHOUT_QEMU();
  if (access(DEMO_PC_ISO, R_OK) != 0) GTEST_SKIP() << "no demo-pc.iso";
  QemuBoot b;
  b.cdrom = DEMO_PC_ISO;
  b.memory_mb = 32;
  QemuRun q;
  ASSERT_TRUE(q.start(b)) << q.error();
  ASSERT_TRUE(q.wait_for_debug("demo-pc: compteur a 0x"))
      << q.error() << "\n" << q.debug_output();
  // "... 572 Ko, 12 modules"
  const std::string boot = q.debug_output();
  const size_t modules = boot.find(" modules\n");
  ASSERT_NE(modules, std::string::npos) << boot;
  const int loaded = std::atoi(boot.c_str() + boot.rfind(' ', modules - 1) + 1);
  q.send_key("esc");
  ASSERT_TRUE(q.wait_for_debug("demo-pc: fin, code 0")) << q.error() << "\n" << q.debug_output();
  const std::string out = q.debug_output();
  if (loaded == 15) GTEST_SKIP() << "this GRUB loaded all 15 tracks in 32 MB";
  const size_t at = out.find("Pistes non chargees (memoire trop petite ?) :");
  ASSERT_NE(at, std::string::npos) << out;
  const std::string line = out.substr(at, out.find('\n', at) - at);
  int named = 0;
  for (size_t p = 0; (p = line.find(".WAV", p)) != std::string::npos; p++) named++;
  EXPECT_EQ(named, 15 - loaded) << line;
  bool on_screen = false;
  for (const std::string& row : text_rows(q)) on_screen |= row == line;
  EXPECT_TRUE(on_screen) << line;
}

// The command's standard output and error, or "" when it could not run.
std::string command_output(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

// A recording longer than memory: the file takes all the heap but the show's reserve, in one
// piece that never moves, and ends as on a full disk, every frame of it readable.
TEST(PcKernel, ARecordingFillsTheMemoryAndStaysIntact) {
  SKIP_WITHOUT_QEMU();
  if (command_output("ffprobe -version").find("ffprobe version") == std::string::npos) {
    GTEST_SKIP() << "ffprobe (ffmpeg) is not installed";
  }
  const std::string dir = fresh_dir("pc-record-full");
  write_file(dir + "/p.txt", "1\n");
  QemuBoot b = kernel_boot("/REC OUT.AVI /FAST /PLAY p.txt", dir);
  b.memory_mb = 24;  // a 5 MB heap once the tracks are in
  QemuRun q;
  ASSERT_TRUE(q.start(b)) << q.error();
  ASSERT_TRUE(q.wait_for_debug("demo-pc: fin")) << q.error() << "\n" << q.debug_output();
  const std::string out = q.debug_output();
  EXPECT_NE(out.find("Enregistrement OUT.AVI : erreur d'ecriture (disque plein ?)\n"),
            std::string::npos)
      << out;
  const size_t report = out.find("(disque plein ?)\n");
  ASSERT_NE(report, std::string::npos) << out;
  const uint32_t frames = static_cast<uint32_t>(std::strtoul(out.c_str() + report + 17, nullptr, 10));
  // "demo-pc: tas 0x012d1000 5180 Ko, ..."
  const size_t heap = out.find("demo-pc: tas 0x");
  ASSERT_NE(heap, std::string::npos) << out;
  const uint32_t heap_kb =
      static_cast<uint32_t>(std::strtoul(out.c_str() + out.find(' ', heap + 15), nullptr, 10));
  const size_t at = out.find("fichier OUT.AVI : 0x");
  ASSERT_NE(at, std::string::npos) << out;
  char* end = nullptr;
  const uint32_t address = static_cast<uint32_t>(std::strtoul(out.c_str() + at + 20, &end, 16));
  const uint32_t size = static_cast<uint32_t>(std::strtoul(end, nullptr, 10));
  std::printf("%u frames, %u bytes of a %u KB heap\n", frames, size, heap_kb);
  // All of the heap but the 2 MB reserve and the show's own (its scene, a track of 1 MB).
  EXPECT_GT(uint64_t{size} + 4 * 1024 * 1024, uint64_t{heap_kb} * 1024);
  std::vector<uint8_t> guest;
  ASSERT_TRUE(q.read_memory(address, size, &guest));
  const std::string path = dir + "/OUT.AVI";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(guest.data()),
                                              static_cast<std::streamsize>(guest.size()));
  EXPECT_EQ(command_output("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                           "stream=nb_read_frames -of default=nw=1 '" + path + "'"),
            "nb_read_frames=" + std::to_string(frames) + "\n");
  EXPECT_EQ(command_output("ffmpeg -nostdin -v error -i '" + path + "' -f null -"), "");
}

}  // namespace
