// The Sound Blaster 16 driver on the scripted ports: a model of the card's DSP, of the two DMA
// controllers' count registers and of the interrupt masks answers its accesses, and the exact
// writes are compared with tables. The mixer runs on top of it unchanged.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "audio/output.h"
#include "platform/pc/blaster.h"
#include "platform/pc/lowmem.h"
#include "platform/pc/sb16.h"
#include "platform/pcsim/port_script.h"
#include "tests/audio/wav_bytes.h"

// The kernel's low-memory region, as the test sets it.
LowMemory test_region = {0, 0};
LowMemory lowmem_region() { return test_region; }

namespace {

// Real memory at a low fixed address, so that the ring's pointer is also its "physical"
// address below 16 MB, as in the kernel.
constexpr uintptr_t LOW_MAP = 0x00F00000;
constexpr size_t LOW_MAP_BYTES = 0x40000;

bool map_low_memory() {
  static bool tried = false, mapped = false;
  if (!tried) {
    tried = true;
    void* p = mmap(reinterpret_cast<void*>(LOW_MAP), LOW_MAP_BYTES, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    mapped = p == reinterpret_cast<void*>(LOW_MAP);
  }
  return mapped;
}

// The card and what the driver reaches around it.
struct Machine {
  uint16_t base = 0x220;
  bool card = true;
  uint8_t reset_answer = 0xAA;
  uint8_t major = 4, minor = 5;
  int reset_state = 0;  // 1 after a 1 was written to the reset port
  std::deque<uint8_t> dsp_out;
  uint8_t pic1_mask = 0xFF, pic2_mask = 0xFF;
  // Count registers, by channel, and the two flip-flops.
  uint16_t count[8] = {};
  int flipflop[2] = {};
  // Subtracted from a channel's count after each byte read from its count port: a
  // controller at work.
  uint16_t count_step = 0;
  // The high byte added after each whole reading: a count that never holds still.
  bool jitter = false;
  // Accesses that must be made with interrupts off, made with them on.
  int unguarded = 0;
  // The mixer's index and its interrupt and DMA select registers (0xFF: a card that does not
  // decode them, as the tests before those registers assumed).
  uint8_t mixer_index = 0;
  uint8_t irq_select = 0xFF, dma_select = 0xFF;
};
Machine machine;

const uint16_t COUNT_PORT[8] = {0x01, 0x03, 0x05, 0x07, 0xC2, 0xC6, 0xCA, 0xCE};

uint16_t model_in(void*, uint16_t port, int) {
  Machine& m = machine;
  for (int ch = 0; ch < 8; ch++) {
    if (port != COUNT_PORT[ch]) continue;
    m.unguarded += port_script_interrupts_enabled();  // the flip-flop could change between
    int& ff = m.flipflop[ch >= 4];
    const uint16_t v = m.count[ch];
    const uint8_t byte = static_cast<uint8_t>(ff ? v >> 8 : v & 0xFF);
    ff = !ff;
    m.count[ch] = static_cast<uint16_t>(v - m.count_step);
    if (m.jitter && !ff) m.count[ch] = static_cast<uint16_t>(m.count[ch] + 0x100);
    return byte;
  }
  if (port == 0x21) return m.pic1_mask;
  if (port == 0xA1) return m.pic2_mask;
  if (!m.card) return 0xFF;  // nothing on the bus
  const uint16_t off = static_cast<uint16_t>(port - m.base);
  if (off == 0xC) return 0x00;  // never busy
  if (off == 0x5 && m.mixer_index == 0x80) return m.irq_select;
  if (off == 0x5 && m.mixer_index == 0x81) return m.dma_select;
  if (off == 0xE) return m.dsp_out.empty() ? 0x00 : 0x80;
  if (off == 0xA) {
    if (m.dsp_out.empty()) return 0xFF;
    const uint8_t b = m.dsp_out.front();
    m.dsp_out.pop_front();
    return b;
  }
  return 0xFF;
}

void model_out(void*, uint16_t port, uint16_t value, int) {
  Machine& m = machine;
  if (port == 0x0C) m.flipflop[0] = 0;
  if (port == 0xD8) m.flipflop[1] = 0;
  if (port == 0x21) m.pic1_mask = static_cast<uint8_t>(value);
  if (port == 0xA1) m.pic2_mask = static_cast<uint8_t>(value);
  if (port == 0x21 || port == 0xA1) m.unguarded += port_script_interrupts_enabled();
  if (!m.card) return;
  const uint16_t off = static_cast<uint16_t>(port - m.base);
  if (off == 0x4) m.mixer_index = static_cast<uint8_t>(value);
  if (off == 0x6) {
    if (value == 1) m.reset_state = 1;
    if (value == 0 && m.reset_state == 1) {
      m.reset_state = 0;
      m.dsp_out.clear();
      m.dsp_out.push_back(m.reset_answer);
    }
  }
  if (off == 0xC && value == 0xE1) {
    m.dsp_out.push_back(m.major);
    m.dsp_out.push_back(m.minor);
  }
}

const PortModel model = {nullptr, model_in, model_out, nullptr};

const AudioOutput& sb() { return *sb16_audio_output(); }

std::vector<PortAccess> writes_to(std::initializer_list<std::pair<uint16_t, uint8_t>> list) {
  std::vector<PortAccess> w;
  for (const auto& [port, value] : list) w.push_back({'o', 8, port, value});
  return w;
}

class Sb16 : public ::testing::Test {
 protected:
  void SetUp() override {
    machine = Machine();
    port_script_use(&model);
    unsetenv("BLASTER");
    test_region = {0, 0};
  }
  void TearDown() override {
    sb().output_stop();
    sb().output_remove_irq();
    sb().output_free_ring();
    audio_stop();
    audio_use_output(nullptr);
    port_script_use(nullptr);
    unsetenv("BLASTER");
  }
  static int open_with(const char* blaster) {
    setenv("BLASTER", blaster, 1);
    return sb().output_open();
  }
  // The region starts 4 KB below a 64 KB boundary.
  static bool use_low_region() {
    if (!map_low_memory()) return false;
    test_region = {static_cast<uint32_t>(LOW_MAP + 0xF000), 0x20000};
    return true;
  }
};

// ---- The BLASTER value ------------------------------------------------------------------------

struct BlasterCase {
  const char* text;
  int result;
  uint16_t base;
  int irq, dma8, dma16;
};

TEST(Blaster, ValuesAreReadOrRefusedNeverMisread) {
  const BlasterCase cases[] = {
      {"A220 I5 D1 H5 T6", 0, 0x220, 5, 1, 5},
      {"A220 I7 D1", 0, 0x220, 7, 1, -1},
      {"A220 I10 D1 H5", 0, 0x220, 10, 1, 5},
      {"a220 i5 d1 h5", 0, 0x220, 5, 1, 5},
      {"A220 I5 D1 H4", 0, 0x220, 5, 1, -1},
      {"A220 I5 D1 H8", 0, 0x220, 5, 1, -1},
      {"I15 A2e0 D3 H7 P330 M220", 0, 0x2E0, 15, 3, 7},
      {"  A220   I5  D1  H6  ", 0, 0x220, 5, 1, 6},
      {"A220 I5 D1 I7", 0, 0x220, 7, 1, -1},       // a later item overrides
      {"A240 A220 I5 D1 H5 H", 0, 0x220, 5, 1, -1},  // H without digits: no 16-bit channel
      {"A220 I005 D01 H05", 0, 0x220, 5, 1, 5},      // leading zeros within the digit limits
      {"A220 I5", 1, 0, 0, 0, 0},                    // no D
      {"A220 I16 D1", 1, 0, 0, 0, 0},                // IRQ out of range
      {"A220 I5 D4", 1, 0, 0, 0, 0},                 // 8-bit channel out of range
      {"", 1, 0, 0, 0, 0},
      {"   ", 1, 0, 0, 0, 0},
      {"A I5 D1", 1, 0, 0, 0, 0},         // an A without digits is no A
      {"T6 A220I5 D1", 1, 0, 0, 0, 0},    // the I runs into the A's number
      {"A220 I0005 D1", 1, 0, 0, 0, 0},   // cut at three digits it would read IRQ 0
      {"A10000 I5 D1", 1, 0, 0, 0, 0},    // cut at four digits it would read port 0x1000
      {"A220 I5x D1", 1, 0, 0, 0, 0},     // trailing garbage in an item
      {"A220 I5 D1 H5junk", 1, 0, 0, 0, 0},
      {"A22G I5 D1", 1, 0, 0, 0, 0},
      {"A220 I5 D1 H9999", 1, 0, 0, 0, 0},
      {"A220 I5 D1 HX", 1, 0, 0, 0, 0},
      // Lines wired on the motherboard (timer, keyboard, clock chip, FPU): taking one would
      // stop the show's clock or keyboard.
      {"A220 I0 D1 H5", 1, 0, 0, 0, 0},
      {"A220 I1 D1 H5", 1, 0, 0, 0, 0},
      {"A220 I8 D1 H5", 1, 0, 0, 0, 0},
      {"A220 I13 D1 H5", 1, 0, 0, 0, 0},
      {"A220 I00 D1", 1, 0, 0, 0, 0},
      {"A220 I9 D1 H5", 0, 0x220, 9, 1, 5},
      {"A220 I2 D1", 0, 0x220, 2, 1, -1},  // the driver takes it as 9
  };
  for (const BlasterCase& c : cases) {
    SCOPED_TRACE(c.text);
    BlasterSettings s = {0x1234, -7, -7, -7};
    ASSERT_EQ(blaster_parse(c.text, &s), c.result);
    if (c.result != 0) {
      EXPECT_EQ(s.base, 0x1234);  // a refused value leaves the settings alone
      continue;
    }
    EXPECT_EQ(s.base, c.base);
    EXPECT_EQ(s.irq, c.irq);
    EXPECT_EQ(s.dma8, c.dma8);
    EXPECT_EQ(s.dma16, c.dma16);
  }
  BlasterSettings s;
  EXPECT_EQ(blaster_parse(nullptr, &s), 1);
}

// ---- Opening the card -------------------------------------------------------------------------

TEST_F(Sb16, OpenResetsReadsTheVersionAndSetsBothVolumes) {
  ASSERT_EQ(open_with("A220 I5 D1 H5 T6"), 0);
  EXPECT_EQ(port_script_writes(), writes_to({{0x226, 1},
                                             {0x226, 0},
                                             {0x22C, 0xE1},
                                             {0x224, 0x80},  // the card's IRQ, read
                                             {0x224, 0x81},  // its channels, read
                                             {0x224, 0x22},
                                             {0x225, 0xFF},
                                             {0x224, 0x04},
                                             {0x225, 0xFF}}));
  // The reset pulse is held over 32 reads of the reset port.
  int reads = 0;
  for (const PortAccess& a : port_script_log()) reads += a.dir == 'i' && a.port == 0x226;
  EXPECT_EQ(reads, 32);
  EXPECT_EQ(sb().output_has_16bit(), 1);
}

struct OpenCase {
  const char* name;
  const char* blaster;  // null: no BLASTER at all
  bool card;
  uint8_t answer, major;
  int result;
  int has_16bit;
};

TEST_F(Sb16, OpenResults) {
  const OpenCase cases[] = {
      {"16-bit card", "A220 I5 D1 H5 T6", true, 0xAA, 4, 0, 1},
      {"no H", "A220 I7 D1", true, 0xAA, 4, 0, 0},
      {"H4", "A220 I5 D1 H4", true, 0xAA, 4, 0, 0},
      {"H8", "A220 I5 D1 H8", true, 0xAA, 4, 0, 0},
      {"no D", "A220 I5", true, 0xAA, 4, 1, 0},
      {"IRQ 16", "A220 I16 D1", true, 0xAA, 4, 1, 0},
      {"no BLASTER", nullptr, true, 0xAA, 4, 1, 0},
      {"no card at the port", "A220 I5 D1 H5", false, 0xAA, 4, 1, 0},
      {"another port", "A240 I5 D1 H5", true, 0xAA, 4, 1, 0},
      {"wrong answer to the reset", "A220 I5 D1 H5", true, 0x55, 4, 1, 0},
      {"DSP 3.02", "A220 I5 D1 H5", true, 0xAA, 3, 5, 0},
      {"the timer's IRQ", "A220 I0 D1 H5", true, 0xAA, 4, 1, 0},
      {"the keyboard's IRQ", "A220 I1 D1 H5", true, 0xAA, 4, 1, 0},
      {"the clock chip's IRQ", "A220 I8 D1 H5", true, 0xAA, 4, 1, 0},
      {"the FPU's IRQ", "A220 I13 D1 H5", true, 0xAA, 4, 1, 0},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    machine = Machine();
    machine.card = c.card;
    machine.reset_answer = c.answer;
    machine.major = c.major;
    if (c.blaster != nullptr) {
      setenv("BLASTER", c.blaster, 1);
    } else {
      unsetenv("BLASTER");
    }
    port_script_clear_log();
    EXPECT_EQ(sb().output_open(), c.result);
    // A refused value is refused before the card is touched.
    BlasterSettings parsed;
    if (c.blaster == nullptr || blaster_parse(c.blaster, &parsed) != 0) {
      EXPECT_TRUE(port_script_log().empty());
    }
    if (c.result == 0) {
      EXPECT_EQ(sb().output_has_16bit(), c.has_16bit);
    }
  }
}

// ---- The card's own set-up against BLASTER -----------------------------------------------------

TEST_F(Sb16, TheCardsOwnIrqAndChannelsWinOverBlaster) {
  struct Case {
    const char* name;
    const char* blaster;
    uint8_t irq_select, dma_select;
    int vector;              // where the handler goes
    int has_16bit;
    uint16_t mask_port;      // the first write of the start: the channel masked
    uint8_t mask_value;
    bool note;               // the disagreement is told
  } cases[] = {
      {"BLASTER names a high channel the card does not use", "A220 I5 D1 H7", 0x02, 0x22, 0x0D,
       1, 0xD4, 0x05, true},
      {"the card has no high channel (Bochs)", "A220 I5 D1 H5", 0x02, 0x02, 0x0D, 0, 0x0A, 0x05,
       true},
      {"BLASTER without H on a card with one: 8-bit as asked", "A220 I5 D1", 0x02, 0x22, 0x0D,
       0, 0x0A, 0x05, false},
      {"BLASTER without H, the card's 8-bit channel", "A220 I5 D3", 0x02, 0x22, 0x0D, 0, 0x0A,
       0x05, true},
      {"another IRQ and 8-bit channel", "A220 I7 D3 H5", 0x08, 0x22, 0x72, 1, 0xD4, 0x05, true},
      {"the card on IRQ 2 is IRQ 9", "A220 I5 D1", 0x01, 0x02, 0x71, 0, 0x0A, 0x05, true},
      {"agreement", "A220 I5 D1 H5", 0x02, 0x22, 0x0D, 1, 0xD4, 0x05, false},
      {"registers not decoded", "A220 I7 D3 H6", 0xFF, 0xFF, 0x0F, 1, 0xD4, 0x06, false},
      {"registers reading 0", "A220 I7 D3", 0x00, 0x00, 0x0F, 0, 0x0A, 0x07, false},
      {"two IRQs selected: BLASTER's kept", "A220 I7 D1 H5", 0x06, 0x22, 0x0F, 1, 0xD4, 0x05,
       false},
      {"two high channels: BLASTER's kept", "A220 I5 D1 H6", 0x02, 0x62, 0x0D, 1, 0xD4, 0x06,
       false},
  };
  if (!use_low_region()) GTEST_SKIP() << "no low memory to map at 0xF00000";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine = Machine();
    machine.irq_select = c.irq_select;
    machine.dma_select = c.dma_select;
    port_script_use(&model);
    ASSERT_EQ(open_with(c.blaster), 0);
    EXPECT_EQ(sb().output_has_16bit(), c.has_16bit);
    EXPECT_EQ(sb16_note_set_up() != nullptr, c.note);
    sb().output_install_irq();
    EXPECT_NE(port_script_vector(c.vector), nullptr);
    const unsigned bytes = c.has_16bit ? 16384 : 8192;
    void* ring = sb().output_alloc_ring(bytes);
    port_script_clear_log();
    sb().output_start(ring, bytes, bytes / 4, c.has_16bit);
    ASSERT_FALSE(port_script_writes().empty());
    EXPECT_EQ(port_script_writes()[0], (PortAccess{'o', 8, c.mask_port, c.mask_value}));
    sb().output_stop();
    sb().output_remove_irq();
    sb().output_free_ring();
  }
  machine = Machine();
  machine.irq_select = 0x02;
  machine.dma_select = 0x22;
  ASSERT_EQ(open_with("A220 I5 D1 H7"), 0);
  ASSERT_NE(sb16_note_set_up(), nullptr);
  EXPECT_STREQ(sb16_note_set_up(),
               "Son : la carte est sur l'IRQ 5, DMA 1 et 5 ; BLASTER dit I5 D1 H7 : les reglages "
               "de la carte sont pris\n");
  // A card older than DSP 4 has no such registers: they are not read.
  machine = Machine();
  machine.major = 3;
  port_script_clear_log();
  EXPECT_EQ(open_with("A220 I5 D1 H5"), 5);
  for (const PortAccess& a : port_script_writes()) EXPECT_NE(a.port, 0x224);
}

// ---- A card that does not play ----------------------------------------------------------------

uint32_t fake_ms = 0;
uint32_t fake_time() { return fake_ms; }

class Sb16Watchdog : public Sb16 {
 protected:
  void SetUp() override {
    Sb16::SetUp();
    fake_ms = 1000;
    sb16_set_time_source(fake_time);
  }
  void TearDown() override {
    Sb16::TearDown();
    sb16_set_time_source(nullptr);
  }
  // Starts the mixer on the card with a looping tone; the count as programmed.
  int start_playing(bool recording) {
    setenv("BLASTER", "A220 I5 D1 H5", 1);
    audio_use_output(sb16_audio_output());
    machine.count[5] = 8191;
    if (recording) {
      if (audio_start_recording() != 0) return -1;
    } else if (audio_start() != 0) {
      return -1;
    }
    const int slot = load_bytes(wav16(std::vector<int16_t>(20000, 1000), 22050));
    if (slot < 0) return -1;
    return play_sample(slot, VOICE_KEEP | VOICE_LOOP, 256);
  }
};

TEST_F(Sb16Watchdog, APositionThatNeverMovesDropsTheCardAfter100ms) {
  if (!use_low_region()) GTEST_SKIP() << "no low memory to map at 0xF00000";
  ASSERT_EQ(start_playing(false), AUDIO_OK);
  const InterruptHandler card_handler = port_script_vector(0x0D);
  ASSERT_NE(card_handler, nullptr);
  for (uint32_t t : {0u, 40u, 99u}) {
    fake_ms = 1000 + t;
    audio_pump();
    ASSERT_EQ(audio_sound_on(), 1) << t;
  }
  EXPECT_EQ(sb16_note_lost(), nullptr);
  port_script_clear_log();
  fake_ms = 1100;
  audio_pump();
  EXPECT_EQ(audio_sound_on(), 0);  // the scenes go on their own clock, without a voice
  EXPECT_EQ(is_sample_playing(0), 0);
  ASSERT_NE(sb16_note_lost(), nullptr);
  EXPECT_STREQ(sb16_note_lost(),
               "Son arrete : la carte ne joue pas (position immobile depuis le depart)\n");
  // The card was paused, reset and masked, its handler removed.
  const std::vector<PortAccess> w = port_script_writes();
  EXPECT_NE(std::find(w.begin(), w.end(), PortAccess{'o', 8, 0x22C, 0xD5}), w.end());
  EXPECT_NE(std::find(w.begin(), w.end(), PortAccess{'o', 8, 0xD4, 0x05}), w.end());
  EXPECT_NE(port_script_vector(0x0D), card_handler);
  EXPECT_EQ(machine.pic1_mask & 0x20, 0x20);
  EXPECT_EQ(play_sample(0, 0, 256), AUDIO_OFF);
  audio_pump();  // nothing more is asked of the card
  audio_stop();
}

TEST_F(Sb16Watchdog, APositionThatStallsMidPlayDropsTheCardAfterABlock) {
  if (!use_low_region()) GTEST_SKIP() << "no low memory to map at 0xF00000";
  ASSERT_EQ(start_playing(false), AUDIO_OK);
  // Playing: the count moves between pumps; an interrupt alone also counts as movement (a
  // pass read at the same count).
  struct Step {
    uint32_t ms;
    int frame;   // -1: the count holds
    int blocks;  // interrupts before the pump
    int sound_on;
  } steps[] = {{10, 220, 0, 1},  {50, 1100, 0, 1}, {90, 2000, 1, 1},  {180, -1, 0, 1},
               {183, -1, 1, 1},  {270, -1, 0, 1},  {276, -1, 0, 1},   {277, -1, 0, 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.ms);
    fake_ms = 1000 + s.ms;
    if (s.frame >= 0) machine.count[5] = static_cast<uint16_t>(8191 - s.frame);
    for (int i = 0; i < s.blocks; i++) port_script_raise(0x0D);
    audio_pump();
    EXPECT_EQ(audio_sound_on(), s.sound_on);
  }
  ASSERT_NE(sb16_note_lost(), nullptr);
  EXPECT_NE(std::strstr(sb16_note_lost(), "en cours de lecture"), nullptr);
  audio_stop();
}

TEST_F(Sb16Watchdog, ARecordingGoesOnWithoutTheCardItDrops) {
  if (!use_low_region()) GTEST_SKIP() << "no low memory to map at 0xF00000";
  ASSERT_EQ(start_playing(true), AUDIO_OK);
  std::vector<int16_t> before(315), after(315);
  audio_render(before.data(), 315);
  EXPECT_EQ(audio_card_live(), 1);
  fake_ms = 1200;
  audio_render(after.data(), 315);
  EXPECT_EQ(audio_card_live(), 0);
  EXPECT_EQ(audio_sound_on(), 1);  // the recording's sound is mixed as before
  EXPECT_EQ(after, before);
  EXPECT_EQ(after[0], 1000);
  EXPECT_NE(sb16_note_lost(), nullptr);
  audio_stop();
}

TEST_F(Sb16Watchdog, ACardThatPlaysIsNeverDropped) {
  if (!use_low_region()) GTEST_SKIP() << "no low memory to map at 0xF00000";
  ASSERT_EQ(start_playing(false), AUDIO_OK);
  // Ten seconds of pumps every 14 ms, the card 309 frames further each time; and a long
  // pause of the main loop (a scene's set-up) after which the count is elsewhere.
  uint32_t frame = 0;
  for (int i = 1; i <= 700; i++) {
    fake_ms = 1000 + static_cast<uint32_t>(i) * 14;
    frame = (frame + 309) % 8192;
    machine.count[5] = static_cast<uint16_t>(8191 - frame);
    if (i % 7 == 0) port_script_raise(0x0D);
    audio_pump();
    ASSERT_EQ(audio_sound_on(), 1) << i;
  }
  fake_ms += 2000;
  machine.count[5] = static_cast<uint16_t>(8191 - (frame + 17) % 8192);
  audio_pump();
  EXPECT_EQ(audio_sound_on(), 1);
  EXPECT_EQ(sb16_note_lost(), nullptr);
  audio_stop();
}

// ---- The ring ---------------------------------------------------------------------------------

TEST(Sb16Ring, PlacementKeepsTheRingInsideOne64KPage) {
  struct Case {
    uint32_t block, bytes, ring;
  } cases[] = {
      {0xF000, 16384, 0x13000},    // 4 KB below a boundary: the second half, 12 KB past it
      {0x10000, 16384, 0x10000},   // on a boundary
      {0x1C000, 16384, 0x1C000},   // ends on the last byte of the page
      {0x1C001, 16384, 0x20001},   // one byte over
      {0x18000, 32768, 0x18000},
      {0x18010, 32768, 0x20010},
      {0x9FFFF, 1, 0x9FFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    const uint32_t ring = sb16_ring_start(c.block, c.bytes);
    EXPECT_EQ(ring, c.ring);
    EXPECT_EQ(ring / 65536, (ring + c.bytes - 1) / 65536);
    EXPECT_LE(ring + c.bytes, c.block + 2 * c.bytes);
  }
}

TEST_F(Sb16, RingComesFromTheLowRegionOrNotAtAll) {
  test_region = {0x90000, 0x20000};
  EXPECT_EQ(sb().output_alloc_ring(0), nullptr);
  EXPECT_EQ(sb().output_alloc_ring(32769), nullptr);
  test_region = {0x90000, 0x7FFF};  // smaller than two rings
  EXPECT_EQ(sb().output_alloc_ring(16384), nullptr);
  test_region = {0xFF9000, 0x20000};  // would reach past 16 MB
  EXPECT_EQ(sb().output_alloc_ring(16384), nullptr);
  test_region = {0xFF0000, 0x10000};  // ends exactly at 16 MB
  EXPECT_EQ(sb().output_alloc_ring(32768), reinterpret_cast<void*>(0xFF0000));
  sb().output_free_ring();
  test_region = {0x8F000, 0x20000};
  EXPECT_EQ(sb().output_alloc_ring(16384), reinterpret_cast<void*>(0x93000));
  sb().output_free_ring();
}

// ---- Programming the transfer -----------------------------------------------------------------

TEST_F(Sb16, StartProgramsDmaAndDspFor16BitAnd8BitOutput) {
  struct Case {
    const char* blaster;
    unsigned ring_bytes;
    uint32_t ring;  // where the region 4 KB below a 64 KB boundary puts it
    std::vector<PortAccess> writes;
  } cases[] = {
      {"A220 I5 D1 H5",
       16384,
       0xF13000,
       writes_to({{0x22C, 0x41}, {0x22C, 0x56}, {0x22C, 0x22},  // 22050 Hz
                  {0xD4, 0x05},                                 // mask channel 5
                  {0xD8, 0x00},                                 // clear the flip-flop
                  {0xD6, 0x59},                                 // single, auto-init, read, ch 1
                  {0xC4, 0x00}, {0xC4, 0x98},                   // word address 0x789800
                  {0x8B, 0xF1},                                 // page
                  {0xC6, 0xFF}, {0xC6, 0x1F},                   // 8192 words - 1
                  {0xD4, 0x01},                                 // unmask
                  {0x22C, 0xB6}, {0x22C, 0x10},                 // 16-bit auto-init, mono signed
                  {0x22C, 0xFF}, {0x22C, 0x07}})},              // 2048 frames - 1
      {"A220 I7 D3 H4",
       8192,
       0xF11000,
       writes_to({{0x22C, 0x41}, {0x22C, 0x56}, {0x22C, 0x22},
                  {0x0A, 0x07},                  // mask channel 3
                  {0x0C, 0x00},                  // clear the flip-flop
                  {0x0B, 0x5B},                  // single, auto-init, read, channel 3
                  {0x06, 0x00}, {0x06, 0x10},    // address bits 0..15
                  {0x82, 0xF1},                  // page
                  {0x07, 0xFF}, {0x07, 0x1F},    // 8192 bytes - 1
                  {0x0A, 0x03},                  // unmask
                  {0x22C, 0xC6}, {0x22C, 0x00},  // 8-bit auto-init, mono unsigned
                  {0x22C, 0xFF}, {0x22C, 0x07}})},
      // The usual 8-bit channel: its page register is 0x83 (0x87 is channel 0's).
      {"A220 I5 D1",
       8192,
       0xF11000,
       writes_to({{0x22C, 0x41}, {0x22C, 0x56}, {0x22C, 0x22},
                  {0x0A, 0x05},                  // mask channel 1
                  {0x0C, 0x00},                  // clear the flip-flop
                  {0x0B, 0x59},                  // single, auto-init, read, channel 1
                  {0x02, 0x00}, {0x02, 0x10},    // address bits 0..15
                  {0x83, 0xF1},                  // page
                  {0x03, 0xFF}, {0x03, 0x1F},    // 8192 bytes - 1
                  {0x0A, 0x01},                  // unmask
                  {0x22C, 0xC6}, {0x22C, 0x00},  // 8-bit auto-init, mono unsigned
                  {0x22C, 0xFF}, {0x22C, 0x07}})},
  };
  if (!use_low_region()) GTEST_SKIP() << "no low memory to map at 0xF00000";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blaster);
    ASSERT_EQ(open_with(c.blaster), 0);
    const unsigned bytes = sb().output_has_16bit() ? 16384 : 8192;
    ASSERT_EQ(bytes, c.ring_bytes);
    void* ring = sb().output_alloc_ring(bytes);
    ASSERT_EQ(ring, reinterpret_cast<void*>(uintptr_t{c.ring}));
    port_script_clear_log();
    sb().output_set_rate(22050);
    sb().output_start(ring, bytes, bytes / 4, sb().output_has_16bit());
    EXPECT_EQ(port_script_writes(), c.writes);
    sb().output_stop();
    sb().output_free_ring();
  }
}

TEST_F(Sb16, StopPausesResetsAndMasks) {
  if (!use_low_region()) GTEST_SKIP() << "no low memory to map at 0xF00000";
  struct Case {
    const char* blaster;
    std::vector<PortAccess> writes;
  } cases[] = {
      {"A220 I5 D1 H6", writes_to({{0x22C, 0xD5}, {0x226, 1}, {0x226, 0}, {0x22C, 0xE1},
                                   {0xD4, 0x06}})},
      {"A220 I5 D1", writes_to({{0x22C, 0xD0}, {0x226, 1}, {0x226, 0}, {0x22C, 0xE1},
                                {0x0A, 0x05}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blaster);
    ASSERT_EQ(open_with(c.blaster), 0);
    const unsigned bytes = sb().output_has_16bit() ? 16384 : 8192;
    void* ring = sb().output_alloc_ring(bytes);
    sb().output_start(ring, bytes, bytes / 4, sb().output_has_16bit());
    port_script_clear_log();
    sb().output_stop();
    EXPECT_EQ(port_script_writes(), c.writes);
    EXPECT_EQ(sb().output_position(), 0u);  // nothing plays
    sb().output_free_ring();
  }
}

// ---- The interrupt ----------------------------------------------------------------------------

TEST_F(Sb16, InterruptIsAcknowledgedEndedAndCounted) {
  struct Case {
    const char* blaster;
    int vector;
    uint8_t pic1_after, pic2_after;  // masks after install, from 0xFF
    uint16_t ack_port;
    std::vector<PortAccess> eoi;
    uint8_t pic1_removed, pic2_removed;
    int irq0_vector = 0x08, irq8_vector = 0x70;  // where the controllers deliver IRQ 0 and 8
  } cases[] = {
      {"A220 I5 D1 H5 T6", 0x0D, 0xDF, 0xFF, 0x22F, writes_to({{0x20, 0x20}}), 0xFF, 0xFF},
      {"A220 I7 D1", 0x0F, 0x7F, 0xFF, 0x22E, writes_to({{0x20, 0x20}}), 0xFF, 0xFF},
      {"A220 I10 D1 H5", 0x72, 0xFB, 0xFB, 0x22F, writes_to({{0xA0, 0x20}, {0x20, 0x20}}), 0xFB,
       0xFF},
      {"A220 I15 D1", 0x77, 0xFB, 0x7F, 0x22E, writes_to({{0xA0, 0x20}, {0x20, 0x20}}), 0xFB,
       0xFF},
      // IRQ 2 is the cascade on an AT: the card's line arrives as IRQ 9.
      {"A220 I2 D1", 0x71, 0xFB, 0xFD, 0x22E, writes_to({{0xA0, 0x20}, {0x20, 0x20}}), 0xFB,
       0xFF},
      // Controllers moved clear of the processor's exceptions, as the kernel programs them.
      {"A220 I5 D1 H5", 0x25, 0xDF, 0xFF, 0x22F, writes_to({{0x20, 0x20}}), 0xFF, 0xFF, 0x20,
       0x28},
      {"A220 I10 D1 H5", 0x2A, 0xFB, 0xFB, 0x22F, writes_to({{0xA0, 0x20}, {0x20, 0x20}}), 0xFB,
       0xFF, 0x20, 0x28},
  };
  if (!use_low_region()) GTEST_SKIP() << "no low memory to map at 0xF00000";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blaster);
    machine = Machine();
    port_script_use(&model);
    const InterruptHandler before = [] {};
    cpu_set_vector(c.vector, before);
    sb16_set_irq_vectors(c.irq0_vector, c.irq8_vector);
    ASSERT_EQ(open_with(c.blaster), 0);
    sb().output_install_irq();
    EXPECT_NE(port_script_vector(c.vector), before);
    EXPECT_EQ(machine.pic1_mask, c.pic1_after);
    EXPECT_EQ(machine.pic2_mask, c.pic2_after);
    EXPECT_EQ(port_script_interrupts_enabled(), 1);

    const unsigned bytes = sb().output_has_16bit() ? 16384 : 8192;
    void* ring = sb().output_alloc_ring(bytes);
    sb().output_start(ring, bytes, bytes / 4, sb().output_has_16bit());
    const unsigned blocks = sb().output_blocks();
    port_script_clear_log();
    ASSERT_EQ(port_script_raise(c.vector), 1);
    const std::vector<PortAccess> expect_log = [&] {
      std::vector<PortAccess> v = {{'i', 8, c.ack_port, 0}};
      for (const PortAccess& w : c.eoi) v.push_back(w);
      return v;
    }();
    std::vector<PortAccess> got = port_script_log();
    for (PortAccess& a : got) {
      if (a.dir == 'i') a.value = 0;  // what the acknowledgement read is of no interest
    }
    EXPECT_EQ(got, expect_log);
    EXPECT_EQ(sb().output_blocks(), blocks + 1);
    port_script_raise(c.vector);
    port_script_raise(c.vector);
    EXPECT_EQ(sb().output_blocks(), blocks + 3);

    sb().output_stop();
    sb().output_remove_irq();
    EXPECT_EQ(port_script_vector(c.vector), before);
    EXPECT_EQ(machine.pic1_mask, c.pic1_removed);
    EXPECT_EQ(machine.pic2_mask, c.pic2_removed);
    sb().output_remove_irq();  // a second remove changes nothing
    EXPECT_EQ(port_script_vector(c.vector), before);
    EXPECT_EQ(machine.unguarded, 0);
    sb().output_free_ring();
  }
  sb16_set_irq_vectors(0x08, 0x70);
}

// ---- The play position ------------------------------------------------------------------------

TEST_F(Sb16, PositionFromTheCountRegister) {
  struct Case {
    const char* name;
    const char* blaster;
    int channel;
    uint16_t count;
    uint16_t step;
    bool jitter;
    unsigned position;
  } cases[] = {
      {"16-bit start of the ring", "A220 I5 D1 H5", 5, 8191, 0, false, 0},
      {"16-bit last word", "A220 I5 D1 H5", 5, 0, 0, false, 16382},
      {"16-bit middle", "A220 I5 D1 H5", 5, 0x1000, 0, false, 2 * (8191 - 0x1000)},
      {"16-bit reload moment", "A220 I5 D1 H5", 5, 0xFFFF, 0, false, 16384},
      {"16-bit beyond the ring", "A220 I5 D1 H5", 5, 8192, 0, false, 16384},
      {"8-bit middle", "A220 I5 D1", 1, 0x0123, 0, false, 8191 - 0x0123},
      {"8-bit reload moment", "A220 I5 D1", 1, 0xFFFF, 0, false, 8192},
      // Low byte 0x00 is read at 0x0100, the high byte after the borrow: a torn 0x0000 would
      // say 8191. The second reading, 0x00FE, has the high byte of the first.
      {"count running over a byte borrow", "A220 I5 D1", 1, 0x0100, 1, false, 8191 - 0x00FE},
      {"count that never holds still", "A220 I5 D1", 1, 0x0800, 0, true, 8192},
  };
  if (!use_low_region()) GTEST_SKIP() << "no low memory to map at 0xF00000";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    machine = Machine();
    ASSERT_EQ(open_with(c.blaster), 0);
    const unsigned bytes = sb().output_has_16bit() ? 16384 : 8192;
    EXPECT_EQ(sb().output_position(), 0u);  // before start
    void* ring = sb().output_alloc_ring(bytes);
    sb().output_start(ring, bytes, bytes / 4, sb().output_has_16bit());
    machine.count[c.channel] = c.count;
    machine.count_step = c.step;
    machine.jitter = c.jitter;
    port_script_clear_log();
    EXPECT_EQ(sb().output_position(), c.position);
    // Each pair of reads starts at a cleared flip-flop, with interrupts off around it.
    const uint16_t clear = c.channel >= 4 ? 0xD8 : 0x0C;
    const std::vector<PortAccess>& log = port_script_log();
    ASSERT_GE(log.size(), 6u);
    for (size_t i = 0; i + 2 < log.size(); i += 3) {
      EXPECT_EQ(log[i].dir, 'o');
      EXPECT_EQ(log[i].port, clear);
      EXPECT_EQ(log[i + 1].port, COUNT_PORT[c.channel]);
      EXPECT_EQ(log[i + 2].port, COUNT_PORT[c.channel]);
    }
    EXPECT_EQ(port_script_interrupts_enabled(), 1);
    EXPECT_EQ(machine.unguarded, 0);
    machine.count_step = 0;
    machine.jitter = false;
    sb().output_stop();
    sb().output_free_ring();
  }
}

// ---- The mixer on the card --------------------------------------------------------------------

class Sb16Mixer : public Sb16 {
 protected:
  static int16_t ring_frame(uint32_t frame) {
    int16_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(uintptr_t{0xF13000}) + (frame % 8192) * 2, 2);
    return v;
  }
  static void at_frame(uint32_t frame) {
    machine.count[5] = static_cast<uint16_t>(8191 - frame);
  }
};

TEST_F(Sb16Mixer, CountOf0xFFFFIsSkippedByTheMixer) {
  if (!use_low_region()) GTEST_SKIP() << "no low memory to map at 0xF00000";
  setenv("BLASTER", "A220 I5 D1 H5 T6", 1);
  audio_use_output(sb16_audio_output());
  at_frame(0);
  ASSERT_EQ(audio_start(), 0);
  // The loader pumps while it decodes; with the controller reloading all the time those pumps
  // must do nothing, or the writer would already stand 3307 frames ahead, full of silence.
  machine.count[5] = 0xFFFF;
  const int slot = load_bytes(wav16(std::vector<int16_t>(20000, 1000), 22050));
  ASSERT_GE(slot, 0);
  ASSERT_EQ(play_sample(slot, VOICE_KEEP, 256), AUDIO_OK);
  at_frame(0);
  audio_pump();
  EXPECT_EQ(ring_frame(0), 1000);
  EXPECT_EQ(ring_frame(3306), 1000);
  EXPECT_EQ(ring_frame(3307), 0);

  struct Step {
    uint16_t count;  // 0xFFFF, or the frame the card is at
    int blocks;      // interrupts before the pump
    uint32_t heard;  // the frames the ring holds afterwards: heard .. heard + 3306
  } steps[] = {{0xFFFF, 0, 0}, {100, 0, 100}, {0xFFFF, 0, 100}, {2000, 1, 2000},
               {0xFFFF, 0, 2000}, {4100, 0, 4100}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.count);
    if (s.count == 0xFFFF) {
      machine.count[5] = 0xFFFF;
    } else {
      at_frame(s.count);
    }
    for (int i = 0; i < s.blocks; i++) port_script_raise(0x0D);
    audio_pump();
    for (uint32_t f = 0; f < 8192; f++) {
      const bool held = (f + 8192 - s.heard) % 8192 < 3307;
      ASSERT_EQ(ring_frame(f), held ? 1000 : 0) << f;
    }
  }
  EXPECT_EQ(audio_underrun_count(), 0u);
}

}  // namespace
