#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/clock.h"
#include "platform/headless/headless.h"
#include "video/framebuffer.h"
#include "video/palette.h"

namespace {

// A clock locked to the retrace: each wait is one retrace, at which the tick interrupt runs
// the tick hook, as the timer interrupt would.
uint32_t tick = 0;
int synced = 1;
TickHook hook = nullptr;
std::vector<std::string> events;
void nothing() {}
uint32_t raw() { return tick; }
void wait(uint32_t t, int) {
  events.push_back("wait");
  if (tick != t) return;
  tick++;
  if (synced && hook != nullptr) hook();
}
int is_synced() { return synced; }
void set_hook(TickHook h) { hook = h; }
TickHook get_hook() { return hook; }
const ClockBackend retrace_clock = {nothing, nothing, raw, wait,    is_synced, set_hook,
                                    get_hook, nothing, nothing, nothing, nothing};

class PaletteTest : public testing::Test {
 protected:
  void SetUp() override {
    headless_use();  // the headless display: its DAC and its screen
    clock_use_backend(&retrace_clock);
    synced = 1;
    hook = nullptr;
    events.clear();
    ASSERT_EQ(framebuffer_create(), 1);
    set_screen_mode(0x13);
    uint8_t dac[768];
    palette_read_hardware(dac);
  }
  void TearDown() override {
    set_present_prehook(nullptr);
    set_present_posthook(nullptr);
    framebuffer_release();
  }
};

std::vector<uint8_t> copy_of_current() {
  return std::vector<uint8_t>(palette_current(), palette_current() + 768);
}

}  // namespace

TEST_F(PaletteTest, OneChangedComponentUploadsItsWholeEntry) {
  synced = 0;  // direct path
  std::vector<uint8_t> p = copy_of_current();
  p[31] = 40;  // green of entry 10
  const uint32_t writes = headless_dac_write_count();
  palette_set(p.data());
  EXPECT_EQ(headless_dac_write_count(), writes + 1);
  EXPECT_EQ(headless_last_dac_first(), 10);  // bytes 30..32
  EXPECT_EQ(headless_last_dac_count(), 1);
  EXPECT_EQ(headless_dac()[31], 40);
  EXPECT_EQ(0, std::memcmp(palette_current(), p.data(), 768));

  // The same palette again: nothing at all.
  palette_set(p.data());
  EXPECT_EQ(headless_dac_write_count(), writes + 1);
  // Factor 1.0 of the current palette: nothing either.
  palette_fade(p.data(), 1.0f);
  EXPECT_EQ(headless_dac_write_count(), writes + 1);
}

TEST_F(PaletteTest, DeferredSpansJoinAndReachTheDacAtTheNextTick) {
  clock_set_tick_hook(palette_upload_pending);
  std::vector<uint8_t> p = copy_of_current();
  p[3] = 1;        // entry 1
  p[2 * 3 + 2] = 2;  // entry 2
  palette_set(p.data());
  p[200 * 3] = 3;  // entry 200
  p[201 * 3 + 1] = 4;
  palette_set(p.data());
  const uint32_t writes = headless_dac_write_count();
  EXPECT_TRUE(events.empty());  // the deferred path never waits
  EXPECT_EQ(headless_dac()[3], 0);

  framebuffer_clear(7);
  present_frame();  // waits for the tick, whose hook uploads the union once
  EXPECT_EQ(headless_dac_write_count(), writes + 1);
  EXPECT_EQ(headless_last_dac_first(), 1);
  EXPECT_EQ(headless_last_dac_count(), 201);
  EXPECT_EQ(0, std::memcmp(headless_dac(), p.data(), 768));
  EXPECT_EQ(headless_screen()[0], 7);

  // Nothing pending: the next tick writes nothing.
  present_frame();
  EXPECT_EQ(headless_dac_write_count(), writes + 1);
  clock_set_tick_hook(nullptr);
}

TEST_F(PaletteTest, FreeRunningPaletteWritesDirectlyAfterOneRetraceWait) {
  synced = 0;
  std::vector<uint8_t> p = copy_of_current();
  p[0] = 63;
  palette_set(p.data());
  EXPECT_EQ(headless_dac()[0], 63);
  EXPECT_TRUE(events.empty());  // the headless display's retrace wait returns at once

  // Present does not wait when free-running, and calls no pre-present hook.
  static int pre = 0;
  pre = 0;
  set_present_prehook([] { pre++; });
  present_frame();
  EXPECT_EQ(pre, 0);
  EXPECT_TRUE(events.empty());
}

TEST_F(PaletteTest, FadeTruncatesTowardZero) {
  synced = 0;
  std::vector<uint8_t> p(768, 0);
  p[0] = 63;
  p[1] = 1;
  p[2] = 62;
  const struct {
    float factor;
    uint8_t r, g, b;
  } cases[] = {
      {0.5f, 31, 0, 31}, {0.999f, 62, 0, 61}, {0.0f, 0, 0, 0}, {1.0f, 63, 1, 62},
      {0.9714f, 61, 0, 60},
  };
  for (const auto& c : cases) {
    palette_fade(p.data(), c.factor);
    EXPECT_EQ(palette_current()[0], c.r) << c.factor;
    EXPECT_EQ(palette_current()[1], c.g) << c.factor;
    EXPECT_EQ(palette_current()[2], c.b) << c.factor;
  }
}

TEST_F(PaletteTest, PresentCallsItsHooksInOrder) {
  static std::vector<std::string>* log = &events;
  set_present_prehook([] { log->push_back("pre"); });
  set_present_posthook([] {
    log->push_back("post");
    log->push_back(headless_screen()[0] == 9 ? "shown" : "not shown");
  });
  framebuffer_clear(9);
  present_frame();
  EXPECT_EQ(events, (std::vector<std::string>{"pre", "wait", "post", "shown"}));

  events.clear();
  synced = 0;  // free-running: no pre-present hook, no wait, the post hook all the same
  present_frame();
  EXPECT_EQ(events, (std::vector<std::string>{"post", "shown"}));
}

TEST_F(PaletteTest, ClearUsesTheLowEightBits) {
  framebuffer_clear(256);
  EXPECT_EQ(frame_pixels[0], 0);
  EXPECT_EQ(frame_pixels[63999], 0);
  framebuffer_clear(0x1FF);
  EXPECT_EQ(frame_pixels[0], 255);
  EXPECT_EQ(frame_pixels[31999], 255);
}

TEST_F(PaletteTest, SetCopyKeepsItsOwnCopy) {
  synced = 0;
  std::vector<uint8_t> p = copy_of_current();
  p[765] = 50;
  palette_set_copy(p.data());
  p[765] = 0;  // the caller's buffer changes afterwards
  EXPECT_EQ(palette_current()[765], 50);
  EXPECT_EQ(headless_dac()[765], 50);
}
