// The desktop back-end in a real X window, on an Xvfb server the test starts.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/clock.h"
#include "core/sequencer.h"
#include "platform/sdl/sdl_platform.h"
#include "tests/platform/xvfb.h"
#include "video/framebuffer.h"
#include "video/palette.h"

// The X server's OpenGL driver, loaded and unloaded by SDL, and D-Bus keep blocks that the
// leak checker cannot even name; our own display code is leak-checked by sdl_display_test.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

pid_t xvfb = -1;

class SdlWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { display = xvfb_start(&xvfb); }
  static void TearDownTestSuite() { xvfb_stop(xvfb); }
  void SetUp() override {
    if (display < 0) GTEST_SKIP() << "Xvfb is not installed or would not start";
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
  // The largest 4:3 size on 1280 x 1024 (no window manager: no frame, no panel).
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 960);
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

namespace {

void press(SDL_Keycode key, Uint16 mod) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = key;
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
  e.type = SDL_KEYUP;
  SDL_PushEvent(&e);
}

// Waits (reading the window's events) until the window's size is w x h, or about a second.
bool window_becomes(int w, int h) {
  int ww = 0, wh = 0;
  for (int i = 0; i < 100; i++) {
    clock_wait_change(clock_raw_tick());
    sdl_window_size(&ww, &wh);
    if (ww == w && wh == h) {
      // The X server answers asynchronously: let the renderer see the new size too.
      SDL_Delay(50);
      clock_wait_change(clock_raw_tick());
      return true;
    }
  }
  std::printf("window stays %d x %d\n", ww, wh);
  return false;
}

}  // namespace

// Xvfb runs without a window manager, and only a window manager really resizes a window to
// cover the desktop: the tests read back SDL's geometry and state of the window, and the
// picture's 4:3 letterbox at any size is the resize test's.
TEST_F(SdlWindowTest, F11AndAltEnterToggleFullscreenAndBack) {
  struct Case {
    const char* name;
    SDL_Keycode key;
    Uint16 mod;
  };
  const Case cases[] = {{"F11", SDLK_F11, KMOD_NONE}, {"Alt+Enter", SDLK_RETURN, KMOD_LALT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    press(c.key, c.mod);
    EXPECT_TRUE(window_becomes(1280, 1024));
    EXPECT_EQ(sdl_window_fullscreen(), 1);
    press(c.key, c.mod);
    EXPECT_TRUE(window_becomes(1280, 960));
    EXPECT_EQ(sdl_window_fullscreen(), 0);
  }
  // Enter alone and other keys change nothing, and do not stop the show.
  press(SDLK_RETURN, KMOD_NONE);
  press(SDLK_F10, KMOD_NONE);
  press(SDLK_SPACE, KMOD_LALT);
  EXPECT_TRUE(window_becomes(1280, 960));
  EXPECT_EQ(sdl_window_fullscreen(), 0);
  EXPECT_EQ(stop_requested.load(), 0);
}

TEST_F(SdlWindowTest, TheTitleNamesTheScenePlaying) {
  sdl_set_title_source([](int scene, char* out, int size) {
    std::snprintf(out, static_cast<size_t>(size), "scene %d", scene);
  });
  SDL_Window* window = SDL_GetKeyboardFocus();
  for (Uint32 id = 1; window == nullptr && id < 16; id++) window = SDL_GetWindowFromID(id);
  ASSERT_NE(window, nullptr);
  for (int scene : {2, 19, 0}) {
    scene_begin(scene);
    clock_wait_change(clock_raw_tick());
    EXPECT_EQ(std::string(SDL_GetWindowTitle(window)), "scene " + std::to_string(scene));
  }
  sdl_set_title_source(nullptr);
}
