#include <gtest/gtest.h>

#include <cstdlib>

#include <SDL.h>
#include <vector>

#include "core/clock.h"
#include "platform/sdl/sdl_platform.h"
#include "run_demo.h"
#include "video/framebuffer.h"
#include "video/palette.h"

namespace {

class SdlDisplayTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(sdl_platform_open(), 1);
    clock_use_backend(sdl_clock());
    display_use_backend(sdl_display());
    ASSERT_EQ(framebuffer_create(), 1);
    set_screen_mode(0x13);
    uint8_t dac[768];
    palette_read_hardware(dac);
  }
  void TearDown() override {
    set_screen_mode(0x03);
    framebuffer_release();
    sdl_platform_close();
  }
};

uint32_t at(const std::vector<uint32_t>& p, int w, int x, int y) {
  return p[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
}

}  // namespace

TEST_F(SdlDisplayTest, PresentedFrameShowsItsPaletteAtFourToThree) {
  int w = 0, h = 0;
  ASSERT_EQ(sdl_window_size(&w, &h), 1);
  EXPECT_EQ(w * 3, h * 4);  // the 4:3 shape of the original screen

  uint8_t pal[768] = {};
  pal[3] = 63;  // entry 1: full red
  pal[6] = 32;  // entry 2: a mixed colour, to check the 6-to-8-bit scaling
  pal[7] = 16;
  pal[8] = 1;
  palette_set(pal);
  framebuffer_clear(2);
  frame_pixels[100 * 320 + 10] = 1;
  present_frame();

  std::vector<uint32_t> px;
  int pw = 0, ph = 0;
  ASSERT_EQ(sdl_read_window(&px, &pw, &ph), 1);
  ASSERT_EQ(pw * 3, ph * 4);
  // (v << 2) | (v >> 4): 32 -> 130, 16 -> 65, 1 -> 4.
  EXPECT_EQ(at(px, pw, 0, 0), 0x824104u);
  EXPECT_EQ(at(px, pw, pw - 1, ph - 1), 0x824104u);
  // Source pixel (10, 100) covers x in [10, 11) * pw / 320 and y in [100, 101) * ph / 200:
  // each pixel is 1.2 times as tall as wide.
  const double sx = pw / 320.0, sy = ph / 200.0;
  EXPECT_DOUBLE_EQ(sy / sx, 1.2);
  EXPECT_EQ(at(px, pw, static_cast<int>(10.5 * sx), static_cast<int>(100.5 * sy)), 0xFF0000u);
  EXPECT_EQ(at(px, pw, static_cast<int>(12.5 * sx), static_cast<int>(100.5 * sy)), 0x824104u);
}

TEST_F(SdlDisplayTest, TheNewerOfAQuickPairIsShownAtTheNextWait) {
  uint8_t pal[768] = {};
  pal[3] = 63;  // entry 1: red
  pal[7] = 63;  // entry 2: green
  palette_set(pal);
  framebuffer_clear(1);
  present_frame();
  SDL_Delay(1);
  framebuffer_clear(2);
  present_frame();  // too soon after the red one to go up at once
  clock_wait_change(clock_raw_tick());  // the still picture that follows
  std::vector<uint32_t> px;
  int pw = 0, ph = 0;
  ASSERT_EQ(sdl_read_window(&px, &pw, &ph), 1);
  EXPECT_EQ(at(px, pw, pw / 2, ph / 2), 0x00FF00u);
}

TEST_F(SdlDisplayTest, TextModeClosesTheWindow) {
  int w, h;
  EXPECT_EQ(sdl_window_size(&w, &h), 1);
  set_screen_mode(0x03);
  EXPECT_EQ(sdl_window_size(&w, &h), 0);
  set_screen_mode(0x13);
  EXPECT_EQ(sdl_window_size(&w, &h), 1);
}

TEST_F(SdlDisplayTest, EscapeItsRepeatsAndClosingTheWindowStopTheShow) {
  const auto stops = [](SDL_Event e) {
    stop_requested = 0;
    SDL_PushEvent(&e);
    present_frame();  // the window's events are read as frames are shown
    return stop_requested.load();
  };
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_ESCAPE;
  EXPECT_EQ(stops(e), 1);
  e.key.repeat = 1;
  EXPECT_EQ(stops(e), 1);
  e.type = SDL_KEYUP;
  EXPECT_EQ(stops(e), 0);
  e.type = SDL_KEYDOWN;
  e.key.repeat = 0;
  e.key.keysym.sym = SDLK_SPACE;
  EXPECT_EQ(stops(e), 0);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  EXPECT_EQ(stops(quit), 1);
  // The tick's wait reads them too.
  stop_requested = 0;
  SDL_Event esc{};
  esc.type = SDL_KEYDOWN;
  esc.key.keysym.sym = SDLK_ESCAPE;
  SDL_PushEvent(&esc);
  clock_wait_change(clock_raw_tick());
  EXPECT_EQ(stop_requested.load(), 1);
  stop_requested = 0;
}

TEST(SdlRun, DesktopBackEndStartsAndStopsCleanly) {
  const std::string dir = fresh_dir("sdl");
  const DemoRun r = run_demo({}, dir, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, 1500);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "Trous de son (sous-alimentations) : 0\n");
}
