// The window's first size on desktops of several sizes, on an Xvfb server of the test's own:
// with no window manager (no frame, the whole screen usable) and with JWM, a small window
// manager that frames windows and keeps a panel's strip of the screen clear (its work area).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/clock.h"
#include "platform/sdl/sdl_platform.h"
#include "tests/platform/xvfb.h"
#include "video/framebuffer.h"

// The X server's OpenGL driver and D-Bus keep blocks that the leak checker cannot name (as in
// the window's other tests).
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

bool have(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// A panel 40 rows high along the top of the screen (a task list spans the width): the work
// area begins below it.
const char* const JWM_CONFIG =
    "<?xml version=\"1.0\"?>\n<JWM>\n"
    "  <Tray x=\"0\" y=\"0\" height=\"40\" autohide=\"off\"><TaskList/></Tray>\n</JWM>\n";

// JWM on the display, up once it names itself on the root window and has set its work area.
pid_t start_jwm(int display, const std::string& config) {
  std::fflush(stdout);  // the child must not write out what the parent has buffered
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execlp("jwm", "jwm", "-f", config.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const std::string ask = "DISPLAY=:" + std::to_string(display) +
                          " xprop -root _NET_SUPPORTING_WM_CHECK _NET_WORKAREA 2>/dev/null"
                          " | grep -c 'window id\\|= ' | grep -q 2";
  for (int i = 0; i < 500; i++) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return -1;
    if (std::system(ask.c_str()) == 0) return pid;
    SDL_Delay(10);
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return -1;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

struct Opened {
  int w = 0, h = 0;                        // the window's drawing area
  int x = 0, y = 0;                        // its place on the screen
  int top = 0, left = 0, bottom = 0, right = 0;  // the frame around it
  SDL_Rect usable = {0, 0, 0, 0};
};

// Opens the show's window as start-up does and reads where and how large it is, once the
// window manager (if any) has done with it.
bool open_window(int display, Opened* o) {
  setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("WAYLAND_DISPLAY");
  if (sdl_platform_open() != 1) return false;
  clock_use_backend(sdl_clock());
  display_use_backend(sdl_display());
  if (framebuffer_create() != 1) return false;
  set_screen_mode(0x13);
  SDL_Window* window = nullptr;
  for (Uint32 id = 1; window == nullptr && id < 16; id++) window = SDL_GetWindowFromID(id);
  bool ok = window != nullptr;
  // The window manager answers asynchronously: the size settles within a few frames.
  int last_w = -1, last_h = -1, steady = 0;
  for (int i = 0; ok && i < 200 && steady < 10; i++) {
    clock_wait_change(clock_raw_tick());
    sdl_window_size(&o->w, &o->h);
    steady = o->w == last_w && o->h == last_h ? steady + 1 : 0;
    last_w = o->w;
    last_h = o->h;
  }
  if (ok) {
    SDL_GetWindowPosition(window, &o->x, &o->y);
    SDL_GetWindowBordersSize(window, &o->top, &o->left, &o->bottom, &o->right);
    SDL_GetDisplayUsableBounds(0, &o->usable);
  }
  set_screen_mode(0x03);
  framebuffer_release();
  sdl_platform_close();
  return ok;
}

struct Screen {
  int w, h;
  int window_w, window_h;  // the window on it without a window manager
};

// With nothing around it, the window fills the screen's width or its height at 4:3.
const Screen screens[] = {
    {1280, 1024, 1280, 960}, {1920, 1080, 1440, 1080}, {800, 600, 800, 600},
    {1366, 768, 1024, 768},  {1024, 768, 1024, 768},   {640, 400, 532, 399},
};

}  // namespace

TEST(SdlWindowSize, WithoutAWindowManagerTheLargestFourToThreeOfTheScreen) {
  if (!have("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh --tests)";
  for (const Screen& s : screens) {
    SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h));
    pid_t xvfb = -1;
    const int display = xvfb_start(&xvfb, s.w, s.h);
    ASSERT_GE(display, 0) << "Xvfb would not start";
    Opened o;
    const bool opened = open_window(display, &o);
    stop(xvfb);
    ASSERT_TRUE(opened);
    std::printf("%4d x %4d screen: window %4d x %4d at %d, %d\n", s.w, s.h, o.w, o.h, o.x, o.y);
    EXPECT_EQ(o.w, s.window_w);
    EXPECT_EQ(o.h, s.window_h);
    // Centred on the screen.
    EXPECT_EQ(o.x, (s.w - o.w) / 2);
    EXPECT_EQ(o.y, (s.h - o.h) / 2);
  }
}

TEST(SdlWindowSize, WithAWindowManagerTheLargestFourToThreeWhoseFrameFitsTheWorkArea) {
  if (!have("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh --tests)";
  if (!have("jwm") || !have("xprop")) {
    GTEST_SKIP() << "jwm or xprop is not installed (scripts/install-deps.sh --tests installs them)";
  }
  const std::string config =
      std::string(::testing::TempDir()) + "jwmrc_" + std::to_string(getpid());
  { std::ofstream(config) << JWM_CONFIG; }
  for (const Screen& s : screens) {
    SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h));
    pid_t xvfb = -1;
    const int display = xvfb_start(&xvfb, s.w, s.h);
    ASSERT_GE(display, 0) << "Xvfb would not start";
    const pid_t wm = start_jwm(display, config);
    if (wm < 0) {
      stop(xvfb);
      FAIL() << "jwm would not start";
    }
    Opened o;
    const bool opened = open_window(display, &o);
    stop(wm);
    stop(xvfb);
    ASSERT_TRUE(opened);
    const SDL_Rect& u = o.usable;
    std::printf("%4d x %4d screen, work area %d x %d at %d, %d: window %4d x %4d at %d, %d, "
                "frame %d %d %d %d\n",
                s.w, s.h, u.w, u.h, u.x, u.y, o.w, o.h, o.x, o.y, o.top, o.left, o.bottom,
                o.right);
    // The panel is kept clear and the window is framed: both are taken off.
    EXPECT_LT(u.h, s.h);
    EXPECT_GT(o.top, 0);
    EXPECT_EQ(o.w * 3, o.h * 4);
    // The frame lies inside the work area ...
    EXPECT_GE(o.x - o.left, u.x);
    EXPECT_GE(o.y - o.top, u.y);
    EXPECT_LE(o.x + o.w + o.right, u.x + u.w);
    EXPECT_LE(o.y + o.h + o.bottom, u.y + u.h);
    // ... and one step of 4 x 3 more would not fit.
    const int room_w = u.w - o.left - o.right, room_h = u.h - o.top - o.bottom;
    EXPECT_TRUE(o.w + 4 > room_w || o.h + 3 > room_h) << o.w << " x " << o.h;
  }
  std::remove(config.c_str());
}
