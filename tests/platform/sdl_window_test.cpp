// The desktop back-end in a real X window, on an Xvfb server the test starts.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/clock.h"
#include "platform/sdl/sdl_platform.h"
#include "video/framebuffer.h"
#include "video/palette.h"

// The X server's OpenGL driver, loaded and unloaded by SDL, and D-Bus keep blocks that the
// leak checker cannot even name; our own display code is leak-checked by sdl_display_test.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

pid_t xvfb = -1;

// Starts Xvfb on a free display; returns its number, or -1 when Xvfb is not there.
int start_xvfb() {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  xvfb = fork();
  if (xvfb == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
           "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char buf[16] = {};
  const ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  if (n <= 0) return -1;
  return std::atoi(buf);
}

class SdlWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { display = start_xvfb(); }
  static void TearDownTestSuite() {
    if (xvfb > 0) {
      kill(xvfb, SIGTERM);
      waitpid(xvfb, nullptr, 0);
    }
  }
  void SetUp() override {
    if (display < 0) GTEST_SKIP() << "Xvfb is not installed";
    setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("WAYLAND_DISPLAY");
    ASSERT_EQ(sdl_platform_open(), 1);
    ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    clock_use_backend(sdl_clock());
    display_use_backend(sdl_display());
    ASSERT_EQ(framebuffer_create(), 1);
    set_screen_mode(0x13);
    uint8_t dac[768];
    palette_read_hardware(dac);  // as start-up does: the shadow follows the fresh DAC
  }
  void TearDown() override {
    if (display < 0) return;
    set_screen_mode(0x03);
    framebuffer_release();
    sdl_platform_close();
  }
  static int display;
};
int SdlWindowTest::display = -1;

void present_test_picture() {
  uint8_t pal[768] = {};
  pal[3] = 63;               // 1: red
  pal[6 + 2] = 63;           // 2: blue
  palette_set(pal);
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++) frame_pixels[y * 320 + x] = x < 160 ? 1 : 2;
  present_frame();
}

}  // namespace

TEST_F(SdlWindowTest, WindowFitsTheDesktopAtFourToThree) {
  int w = 0, h = 0;
  ASSERT_EQ(sdl_window_size(&w, &h), 1);
  // The largest whole multiple of 320 x 240 within 90% of 1280 x 1024.
  EXPECT_EQ(w, 960);
  EXPECT_EQ(h, 720);
  present_test_picture();
  std::vector<uint32_t> px;
  int pw, ph;
  ASSERT_EQ(sdl_read_window(&px, &pw, &ph), 1);
  EXPECT_EQ(px[0], 0xFF0000u);
  EXPECT_EQ(px[static_cast<size_t>(ph - 1) * pw + pw - 1], 0x0000FFu);
}

TEST_F(SdlWindowTest, TheNewerOfAQuickPairIsShownAtTheNextWait) {
  present_test_picture();
  SDL_Delay(1);
  for (int i = 0; i < 64000; i++) frame_pixels[i] = 2;  // all blue, 1 ms after the first
  present_frame();
  clock_wait_change(clock_raw_tick());
  std::vector<uint32_t> px;
  int pw, ph;
  ASSERT_EQ(sdl_read_window(&px, &pw, &ph), 1);
  EXPECT_EQ(px[0], 0x0000FFu);
}

TEST_F(SdlWindowTest, ResizedWindowIsLetterboxed) {
  // The user drags the window to a wide shape.
  SDL_Window* window = SDL_GetKeyboardFocus();
  for (Uint32 id = 1; window == nullptr && id < 16; id++) window = SDL_GetWindowFromID(id);
  ASSERT_NE(window, nullptr);
  SDL_SetWindowSize(window, 1200, 600);
  // The X server answers asynchronously: let the resize arrive.
  for (int i = 0; i < 100; i++) {
    SDL_PumpEvents();
    int w, h;
    SDL_GetRendererOutputSize(SDL_GetRenderer(window), &w, &h);
    if (w == 1200 && h == 600) break;
    SDL_Delay(10);
  }
  SDL_Delay(50);
  SDL_PumpEvents();
  present_test_picture();
  std::vector<uint32_t> px;
  int pw, ph;
  ASSERT_EQ(sdl_read_window(&px, &pw, &ph), 1);
  ASSERT_EQ(pw, 1200);
  ASSERT_EQ(ph, 600);
  // 600 rows high means 800 columns wide: 200 black columns on each side.
  const auto at = [&](int x, int y) { return px[static_cast<size_t>(y) * pw + x]; };
  EXPECT_EQ(at(100, 300), 0u);
  EXPECT_EQ(at(1100, 300), 0u);
  EXPECT_EQ(at(210, 300), 0xFF0000u);
  EXPECT_EQ(at(990, 300), 0x0000FFu);
}
