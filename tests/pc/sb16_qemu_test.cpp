// The Sound Blaster 16 driver heard through QEMU's emulated card: the kernel plays a poem
// scene live and QEMU captures what the card played into a WAV file, which must hold the
// mixer's own output for that scene as the headless back-end's recording holds it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/pc/sb16_qemu.h"
#include "tests/platform/run_demo.h"

namespace {

// Scene 3 is the shortest poem: 24.5 s.
constexpr const char* PLAYLIST = "3\n";
constexpr const char* BLASTER_16 = "BLASTER=A220,I5,D1,H5,T6";
constexpr size_t RATE = 22050;

// The headless back-end's recording of the playlist with the given options: its sound.
std::vector<int16_t> headless_recording(const std::string& name,
                                        const std::vector<std::string>& options,
                                        std::string* file = nullptr) {
  const std::string dir = fresh_dir(name);
  std::ofstream(dir + "/DEMO.TXT") << PLAYLIST;
  std::vector<std::string> args = {"/REC", "h.avi", "/FAST"};
  args.insert(args.end(), options.begin(), options.end());
  const DemoRun run = run_demo(args, dir, {}, -1);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  if (file != nullptr) *file = dir + "/h.avi";
  return sb16_avi_audio(dir + "/h.avi");
}

Sb16QemuOptions kernel_run(const std::string& command_line, bool card,
                           const std::string& card_settings = "") {
  Sb16QemuOptions o;
  o.command_line = command_line;
  o.sound_card = card;
  o.playlist = PLAYLIST;
  o.card_settings = card_settings;
  return o;
}

class Sb16InQemu : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qemu_binary().empty()) GTEST_SKIP() << "qemu-system-i386 is not installed";
  }
  // Escape, then the end of the program on the debug console.
  static void stop_show(Sb16Qemu& q) {
    q.run().send_key("esc");
    ASSERT_TRUE(q.wait_until(
        [&] { return q.debug_console().find("fin, code") != std::string::npos; },
        "the end of the show after Escape"))
        << q.debug_console();
  }
};

TEST_F(Sb16InQemu, PoemSceneHeardWholeAt16BitWithOneInterruptPerBlock) {
  const std::vector<int16_t> recorded = headless_recording("sb16_qemu_16bit", {});
  const size_t music = sb16_first_not(recorded, 0);
  ASSERT_LT(music, recorded.size());
  const size_t length = recorded.size() - music;

  Sb16Qemu q(kernel_run(BLASTER_16, true));
  ASSERT_TRUE(q.started());
  // Frames captured from the first sound on.
  auto heard = [&] {
    const std::vector<int16_t> c = q.captured_left();
    const size_t first = sb16_first_not(c, 0);
    return first < c.size() ? c.size() - first : 0;
  };
  ASSERT_TRUE(q.wait_until([&] { return heard() >= 2 * RATE; }, "two seconds of sound"))
      << q.debug_console();
  // Frames heard and interrupts counted at one moment of the machine's: it is stopped
  // between the two readings, however long the host takes over them.
  auto sample = [&](size_t* frames, long* irqs) {
    q.run().monitor("stop");
    *frames = q.captured_left().size();
    *irqs = q.irq_count(5);
    q.run().monitor("cont");
  };
  size_t frames1 = 0, frames2 = 0;
  long irq1 = 0, irq2 = 0;
  sample(&frames1, &irq1);
  ASSERT_TRUE(q.wait_until([&] { return heard() >= length + RATE / 5; }, "the whole scene"));
  sample(&frames2, &irq2);
  stop_show(q);
  EXPECT_NE(q.debug_console().find("Trous de son (sous-alimentations) : 0\n"), std::string::npos)
      << q.debug_console();

  bool stereo_same = false;
  const std::vector<int16_t> captured = q.captured_left(&stereo_same);
  EXPECT_TRUE(stereo_same);
  const size_t first = sb16_first_not(captured, 0);
  ASSERT_GE(captured.size(), first + length);
  size_t differ = 0, first_difference = length;
  for (size_t i = 0; i < length; i++) {
    if (captured[first + i] != recorded[music + i]) {
      if (differ++ == 0) first_difference = i;
    }
  }
  EXPECT_EQ(differ, 0u) << "first at sample " << first_difference << " of " << length;

  // One interrupt per 2048 frames played, within the capture's own buffering.
  const double blocks = static_cast<double>(frames2 - frames1) / 2048.0;
  std::printf("%zu frames compared; %ld interrupts while %zu frames (%.2f blocks) were heard\n",
              length, irq2 - irq1, frames2 - frames1, blocks);
  EXPECT_GT(blocks, 100.0);
  EXPECT_NEAR(static_cast<double>(irq2 - irq1), blocks, 3.0);
}

TEST_F(Sb16InQemu, EightBitOutputPlaysWithoutHOnASlaveIrq) {
  const std::vector<int16_t> recorded = headless_recording("sb16_qemu_8bit", {});
  // The card plays the mixer's byte b = (v + 32768) >> 8; QEMU widens an unsigned 8-bit
  // sample to (b - 127) * 256, so silence (0x80) is heard as 256.
  std::vector<int16_t> expected;
  for (int16_t v : recorded) {
    const int wide = (((v + 32768) >> 8) - 127) * 256;
    expected.push_back(static_cast<int16_t>(wide > 32767 ? 32767 : wide));
  }
  const size_t music = sb16_first_not(expected, 256);
  const size_t length = 4 * RATE;
  ASSERT_GE(expected.size(), music + length);

  // On the second interrupt controller and another 8-bit channel, to take those roads too.
  Sb16Qemu q(kernel_run("BLASTER=A220,I10,D3", true, ",irq=10,dma=3"));
  ASSERT_TRUE(q.started());
  ASSERT_TRUE(q.wait_until(
      [&] {
        const std::vector<int16_t> c = q.captured_left();
        return sb16_first_not(c, 256) + length + RATE / 5 <= c.size();
      },
      "a second of the music"))
      << q.debug_console();
  stop_show(q);
  EXPECT_NE(q.debug_console().find("Trous de son (sous-alimentations) : 0\n"), std::string::npos);
  const std::vector<int16_t> captured = q.captured_left();
  const size_t first = sb16_first_not(captured, 256);
  size_t differ = 0;
  for (size_t i = 0; i < length; i++) differ += captured[first + i] != expected[music + i];
  EXPECT_EQ(differ, 0u);
  EXPECT_GT(q.irq_count(10), 40) << q.run().monitor("info irq");
}

// BLASTER naming a high channel the card does not use (QEMU's card: 220h, IRQ 5, DMA 1 and
// 5): the card's own registers win, the music plays through channel 5 and the report says so.
TEST_F(Sb16InQemu, ABlasterThatDisagreesWithTheCardPlaysOnTheCardsChannel) {
  const std::vector<int16_t> recorded = headless_recording("sb16_qemu_h7", {});
  const size_t music = sb16_first_not(recorded, 0);
  const size_t length = RATE;
  ASSERT_GE(recorded.size(), music + length);
  Sb16Qemu q(kernel_run("BLASTER=A220,I5,D1,H7", true));
  ASSERT_TRUE(q.started());
  ASSERT_TRUE(q.wait_until(
      [&] {
        const std::vector<int16_t> c = q.captured_left();
        return sb16_first_not(c, 0) + length + RATE / 5 <= c.size();
      },
      "a second of the music"))
      << q.debug_console();
  stop_show(q);
  const std::string out = q.debug_console();
  EXPECT_NE(out.find("Son : la carte est sur l'IRQ 5, DMA 1 et 5 ; BLASTER dit I5 D1 H7 : les "
                     "reglages de la carte sont pris\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Son arrete"), std::string::npos) << out;
  const std::vector<int16_t> captured = q.captured_left();
  const size_t first = sb16_first_not(captured, 0);
  size_t differ = 0;
  for (size_t i = 0; i < length; i++) differ += captured[first + i] != recorded[music + i];
  EXPECT_EQ(differ, 0u);
}

TEST_F(Sb16InQemu, WithoutTheCardTheShowRunsSilent) {
  Sb16Qemu q(kernel_run(BLASTER_16, false));
  ASSERT_TRUE(q.started());
  // Three seconds of the show's own time.
  ASSERT_TRUE(q.wait_until([&] { return q.tick() >= 210; }, "tick 210")) << q.debug_console();
  stop_show(q);
  EXPECT_NE(q.debug_console().find("Trous de son (sous-alimentations) : 0\n"), std::string::npos)
      << q.debug_console();
  const std::vector<int16_t> captured = q.captured_left();
  EXPECT_EQ(sb16_first_not(captured, 0), captured.size());
  EXPECT_EQ(q.irq_count(5), 0);
}

TEST_F(Sb16InQemu, RecordingOnTheCardEqualsTheHeadlessOne) {
  std::string headless;
  headless_recording("sb16_qemu_rec", {"/TIME", "5", "/FADE", "1"}, &headless);
  const std::string expected = sb16_read_file(headless);
  ASSERT_GT(expected.size(), 100000u);

  // Paced by the card (it plays the recording as it is made), and as fast as it goes.
  for (const char* options :
       {"/REC DEMO.AVI /TIME 5 /FADE 1", "/REC DEMO.AVI /FAST /TIME 5 /FADE 1"}) {
    SCOPED_TRACE(options);
    const bool paced = std::string(options).find("/FAST") == std::string::npos;
    Sb16Qemu q(kernel_run(std::string(options) + " " + BLASTER_16, true));
    ASSERT_TRUE(q.started());
    ASSERT_TRUE(q.wait_until(
        [&] { return q.debug_console().find("fin, code 0") != std::string::npos; },
        "the end of the recording"))
        << q.debug_console();
    // The RAM file: "demo-pc: fichier DEMO.AVI : 0x01482420 2801344 octets".
    const std::string console = q.debug_console();
    const size_t at = console.find("fichier DEMO.AVI : 0x");
    ASSERT_NE(at, std::string::npos) << console;
    char* end = nullptr;
    const unsigned long address = std::strtoul(console.c_str() + at + 21, &end, 16);
    const unsigned long bytes = std::strtoul(end, nullptr, 10);
    std::vector<uint8_t> saved;
    ASSERT_TRUE(q.run().read_memory(static_cast<uint32_t>(address), static_cast<uint32_t>(bytes),
                                    &saved));
    // A block per 2048 of the 110250 frames, when the card set the pace.
    if (paced) {
      EXPECT_GE(q.irq_count(5), 50);
    }
    EXPECT_EQ(saved.size(), expected.size());
    EXPECT_TRUE(std::string(saved.begin(), saved.end()) == expected) << "the recordings differ";
  }
}

#ifdef DEMO_PC_ISO
// The CD's boot menu: its second entry passes BLASTER=A220,I5,D1,H5,T6 through GRUB.
TEST_F(Sb16InQemu, CdMenuEntryWithTheCardPlays) {
  Sb16QemuOptions o;
  o.cdrom = DEMO_PC_ISO;
  Sb16Qemu q(o);
  ASSERT_TRUE(q.started());
  // The menu is up when the first entry's highlight bar is drawn (a long light run of pixels
  // in the rows of the first entry); GRUB waits 3 s there.
  auto menu_up = [&] {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    if (!q.run().screendump(&w, &h, &rgb) || h < 100) return false;
    for (int y = 60; y < 100; y++) {
      int light = 0;
      for (int x = 0; x < w; x++) {
        const uint8_t* p = &rgb[3 * (static_cast<size_t>(y) * w + x)];
        light += p[0] > 150 && p[1] > 150 && p[2] > 150;
      }
      if (light > w / 2) return true;
    }
    return false;
  };
  ASSERT_TRUE(q.wait_until(menu_up, "GRUB's menu"));
  q.run().send_key("down");
  q.run().send_key("ret");
  // The built-in order opens with a second of pause, then a poem with its music, read from
  // the modules GRUB loaded.
  ASSERT_TRUE(q.wait_until([&] { return q.tick() >= 350; }, "tick 350")) << q.debug_console();
  EXPECT_GT(q.irq_count(5), 10);
  stop_show(q);
  EXPECT_NE(q.debug_console().find("Trous de son (sous-alimentations) : 0\n"), std::string::npos)
      << q.debug_console();
  const std::vector<int16_t> captured = q.captured_left();
  EXPECT_LT(sb16_first_not(captured, 0), captured.size());
}
#endif

}  // namespace
