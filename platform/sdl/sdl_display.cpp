#include <cstdio>
#include <cstring>

#include <SDL.h>

#include "core/sequencer.h"
#include "platform/headless/host_clock.h"
#include "platform/sdl/quiet_stderr.h"
#include "platform/sdl/sdl_platform.h"

namespace {

// The original screen is 4:3; its 320 x 200 pixels are each 1.2 times as tall as wide.
constexpr int ASPECT_W = 320;
constexpr int ASPECT_H = 240;

SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* texture = nullptr;

uint8_t dac[PALETTE_BYTES];
uint32_t colours[256];  // the DAC as the window shows it, 0xFFRRGGBB
// The newest frame shown and the colours of that moment; converted when it goes up.
uint8_t latest[SCREEN_BYTES];
uint32_t latest_colours[256];
uint32_t converted[SCREEN_BYTES];
uint64_t last_present_ns = 0;
// When the window last finished its own work on a frame (a show, or a held frame going up):
// the gap to the next show is the program's own time per frame, whatever drawing took.
uint64_t last_show_ns = 0;
bool pending = false;  // latest holds a frame that came too soon to be presented

// Frames closer than this to the last one presented wait (live frames are 14 or 28 ms apart).
constexpr uint64_t MIN_PRESENT_NS = 12000000;
// A stream of frames closer together than this (FAST_STREAK of them in a row) is a recording
// running faster than real time:
// the window then shows a preview now and then (preview_gap) without waiting for the display's
// refresh, and reads its events no more often, so that the recording keeps its speed.
constexpr uint64_t FAST_STREAM_NS = 5000000;
constexpr int FAST_STREAK = 16;
int fast_frames = 0;  // frames in a row closer than FAST_STREAM_NS to the one before
constexpr uint64_t PREVIEW_NS = 66000000;  // 15 pictures a second at most
bool previewing = false;
// What the last picture took to go up. A preview takes at most a tenth of the recording's
// time: where drawing is slow (software OpenGL, as under Xvfb) it comes less often.
uint64_t render_ns = 0;

uint64_t preview_gap() { return render_ns * 9 > PREVIEW_NS ? render_ns * 9 : PREVIEW_NS; }

bool start_fullscreen = false;
void (*title_of)(int scene, char* out, int size) = nullptr;
int titled_scene = -1;
int titled_paused = 0;

uint64_t now_ns() {
  return SDL_GetPerformanceCounter() * 1000000000ull / SDL_GetPerformanceFrequency();
}

// A 6-bit component v becomes (v << 2) | (v >> 4): 0 stays 0 and 63 becomes 255.
uint32_t colour_of(const uint8_t* rgb) {
  const auto c = [](uint8_t v) { return static_cast<uint32_t>(((v & 63) << 2) | ((v & 63) >> 4)); };
  return 0xFF000000u | c(rgb[0]) << 16 | c(rgb[1]) << 8 | c(rgb[2]);
}

// Desktop fullscreen keeps the desktop's mode; the picture is letterboxed at 4:3 as in a window.
// Leaving fullscreen gives the window its size from before (without a window manager nothing
// else would).
int windowed_w = 0, windowed_h = 0;
void toggle_fullscreen() {
  if (window == nullptr) return;
  const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  if (!full) SDL_GetWindowSize(window, &windowed_w, &windowed_h);
  SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  if (full && windowed_w > 0) SDL_SetWindowSize(window, windowed_w, windowed_h);
  pending = true;  // the next wait draws the picture again at the new size
}

void update_title() {
  if (window == nullptr || title_of == nullptr) return;
  if (current_scene == titled_scene && clock_paused() == titled_paused) return;
  titled_scene = current_scene;
  titled_paused = clock_paused();
  char title[160];
  title_of(titled_scene, title, sizeof title);
  SDL_SetWindowTitle(window, title);
}

void pump_events() {
  host_poll_terminal();  // Escape typed in the terminal counts too
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT) stop_requested = 1;
    if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) stop_requested = 1;
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) stop_requested = 1;
    // Space, Right and Left alone (with Alt or Ctrl they are the desktop's or nothing).
    if (e.type == SDL_KEYDOWN && e.key.repeat == 0 &&
        (e.key.keysym.mod & (KMOD_ALT | KMOD_CTRL | KMOD_GUI)) == 0) {
      if (e.key.keysym.sym == SDLK_SPACE) show_key_press(SHOW_KEY_PAUSE);
      if (e.key.keysym.sym == SDLK_RIGHT) show_key_press(SHOW_KEY_NEXT);
      if (e.key.keysym.sym == SDLK_LEFT) show_key_press(SHOW_KEY_PREVIOUS);
    }
    if (e.type == SDL_KEYDOWN && e.key.repeat == 0 &&
        (e.key.keysym.sym == SDLK_F11 ||
         (e.key.keysym.sym == SDLK_RETURN && (e.key.keysym.mod & KMOD_ALT) != 0))) {
      toggle_fullscreen();
    }
  }
  update_title();
}

void close_window() {
  if (texture != nullptr) SDL_DestroyTexture(texture);
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  if (window != nullptr) SDL_DestroyWindow(window);
  texture = nullptr;
  renderer = nullptr;
  window = nullptr;
}

// The window's size for a space of w x h: the largest 4:3 size, in whole steps of 4 x 3 so
// that the picture fills it without bars, and never below 320 x 240.
void four_to_three(int w, int h, int* out_w, int* out_h) {
  int k = w / 4 < h / 3 ? w / 4 : h / 3;
  if (k < ASPECT_W / 4) k = ASPECT_W / 4;
  *out_w = 4 * k;
  *out_h = 3 * k;
}

// The desktop's usable area: less the panels a window manager keeps clear (its work area).
SDL_Rect usable_area() {
  SDL_Rect usable = {0, 0, 640, 480};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
  return usable;
}

// A window manager frames the window only once it is shown, and may have squeezed it to fit
// the desktop meanwhile (out of shape). Once the frame is known, the window takes the largest
// 4:3 size whose frame fits the usable area, centred on it. Without a window manager there is
// no frame, and the size chosen at first stands.
void fit_frame_to_desktop() {
  int top = 0, left = 0, bottom = 0, right = 0;
  // The frame's size comes in as events; a window manager sets it within a few milliseconds.
  for (int i = 0; i < 50; i++) {
    SDL_PumpEvents();
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) == 0 &&
        top + left + bottom + right > 0) {
      break;
    }
    SDL_Delay(2);
  }
  if (top + left + bottom + right <= 0) return;
  const SDL_Rect usable = usable_area();
  const int room_w = usable.w - left - right, room_h = usable.h - top - bottom;
  int w, h;
  four_to_three(room_w, room_h, &w, &h);
  SDL_SetWindowSize(window, w, h);
  SDL_SetWindowPosition(window, usable.x + left + (room_w - w) / 2,
                        usable.y + top + (room_h - h) / 2);
}

// The largest 4:3 size that fits the usable desktop (its frame is not known yet).
void initial_size(int* w, int* h) {
  const SDL_Rect usable = usable_area();
  four_to_three(usable.w, usable.h, w, h);
}

// The picture's place in the window: the largest 4:3 rectangle, centred, black around it.
SDL_Rect letterbox() {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer, &w, &h);
  SDL_Rect r;
  if (static_cast<int64_t>(w) * ASPECT_H > static_cast<int64_t>(h) * ASPECT_W) {
    r.h = h;
    r.w = h * ASPECT_W / ASPECT_H;
  } else {
    r.w = w;
    r.h = w * ASPECT_H / ASPECT_W;
  }
  r.x = (w - r.w) / 2;
  r.y = (h - r.h) / 2;
  return r;
}

// Draws the texture, the frame last presented, letterboxed into the back buffer.
void draw() {
  // The whole drawing area as it is now: after a switch to or from fullscreen the renderer
  // may not have seen its window's new size yet.
  SDL_RenderSetViewport(renderer, nullptr);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  const SDL_Rect dst = letterbox();
  SDL_RenderCopy(renderer, texture, nullptr, &dst);
}

void render() {
  const uint64_t begin = now_ns();
  for (int i = 0; i < SCREEN_BYTES; i++) converted[i] = latest_colours[latest[i]];
  SDL_UpdateTexture(texture, nullptr, converted, SCREEN_W * 4);
  draw();
  SDL_RenderPresent(renderer);
  pending = false;
  render_ns = now_ns() - begin;
}

// A frame held back by show goes up now: at the next wait for a tick or a retrace, so a still
// picture after a quick pair is the last of the pair.
void present_pending() {
  if (!pending || renderer == nullptr) return;
  const uint64_t now = now_ns();
  // A preview keeps its own pace: the frames of a fast recording come far closer than that.
  if (previewing && now - last_present_ns < preview_gap()) return;
  last_present_ns = now;
  render();
  last_show_ns = now_ns();
}

void pump_and_present() {
  pump_events();
  present_pending();
}

void open_window() {
  if (window != nullptr) return;
  int w, h;
  initial_size(&w, &h);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (start_fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  const SDL_Rect usable = usable_area();
  window = SDL_CreateWindow("demo", usable.x + (usable.w - w) / 2, usable.y + (usable.h - h) / 2,
                            w, h, flags);
  if (window == nullptr) return;
  if (!start_fullscreen) fit_frame_to_desktop();
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // Presenting at the display's refresh keeps a frame from tearing.
  renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
  if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (renderer == nullptr) {
    close_window();
    return;
  }
  texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              SCREEN_W, SCREEN_H);
  if (texture == nullptr) {
    close_window();
    return;
  }
  SDL_ShowCursor(SDL_DISABLE);
  titled_scene = -1;
}

void set_mode(int mode) {
  std::memset(dac, 0, sizeof dac);
  for (uint32_t& c : colours) c = 0xFF000000u;
  std::memset(latest, 0, sizeof latest);
  for (uint32_t& c : latest_colours) c = 0xFF000000u;
  pending = false;
  previewing = false;
  if (mode == MODE_GRAPHICS) {
    open_window();
    if (window != nullptr) render();
  } else {
    close_window();
  }
}

void show(const uint8_t* pixels) {
  std::memcpy(latest, pixels, sizeof latest);
  std::memcpy(latest_colours, colours, sizeof latest_colours);
  const uint64_t now = now_ns();
  fast_frames = now - last_show_ns < FAST_STREAM_NS ? fast_frames + 1 : 0;
  const bool fast = fast_frames >= FAST_STREAK;
  if (fast != previewing) {
    previewing = fast;
    // A preview need not wait for the display's refresh; live frames do, so they cannot tear.
    if (renderer != nullptr) SDL_RenderSetVSync(renderer, fast ? 0 : 1);
  }
  if (!previewing) pump_events();
  const uint64_t gap = previewing ? preview_gap() : MIN_PRESENT_NS;
  if (now - last_present_ns < gap) {
    // Held back: it goes up at the next wait unless a newer one takes its place.
    pending = true;
    last_show_ns = now_ns();
    return;
  }
  if (previewing) pump_events();
  if (renderer != nullptr) {
    last_present_ns = now;
    render();
  }
  last_show_ns = now_ns();
}

void dac_write(int first, const uint8_t* rgb, int count) {
  const int offset = first * 3;
  if (offset < 0 || count < 0 || offset + count > PALETTE_BYTES) return;
  std::memcpy(dac + offset, rgb, static_cast<size_t>(count));
  for (int e = first; e < first + (count + 2) / 3; e++) colours[e] = colour_of(dac + e * 3);
}

void dac_read(uint8_t* rgb) { std::memcpy(rgb, dac, sizeof dac); }

// The DAC is applied when a whole frame is converted, so a palette change cannot tear.
void wait_retrace() { present_pending(); }

void wait_change(uint32_t t, int idle) { host_wait_change(t, idle, pump_and_present); }

const DisplayBackend display = {set_mode, show, dac_write, dac_read, wait_retrace};

ClockBackend clock_backend;

// The one line the show says when a display was asked for (DISPLAY or WAYLAND_DISPLAY is set)
// but cannot be opened; the libraries' own complaints were kept off standard error.
void say_headless() {
  const char* name = SDL_getenv("WAYLAND_DISPLAY");
  if (name == nullptr) name = SDL_getenv("DISPLAY");
  std::fprintf(stderr, "demo : impossible d'ouvrir l'affichage %s ; le spectacle tourne sans "
               "fenetre ni son\n", name != nullptr ? name : "");
}

}  // namespace

int sdl_platform_open() {
  // The show has its own Ctrl+C and SIGTERM handling, which restores and reports.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Without a display server to talk to, go headless at once instead of letting SDL probe
  // (and complain on standard error).
  if (SDL_getenv("DISPLAY") == nullptr && SDL_getenv("WAYLAND_DISPLAY") == nullptr &&
      SDL_getenv("SDL_VIDEODRIVER") == nullptr) {
    return 0;
  }
  int started = 0;
  {
    QuietStderr quiet;
    started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  }
  if (!started) {
    say_headless();
    return 0;
  }
  // A build of SDL may fall back to its "offscreen" or "dummy" driver when no display is
  // there; only an explicit request for one of them counts as a display.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* requested = SDL_getenv("SDL_VIDEODRIVER");
  if (driver != nullptr && requested == nullptr &&
      (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    say_headless();
    return 0;
  }
  clock_backend = *host_clock_backend();
  clock_backend.wait_change = wait_change;
  return 1;
}

void sdl_platform_close() {
  close_window();
  SDL_Quit();
}

const ClockBackend* sdl_clock() { return &clock_backend; }
const DisplayBackend* sdl_display() { return &display; }

int sdl_read_window(std::vector<uint32_t>* pixels, int* width, int* height) {
  if (renderer == nullptr) return 0;
  if (SDL_GetRendererOutputSize(renderer, width, height) != 0) return 0;
  pixels->assign(static_cast<size_t>(*width) * static_cast<size_t>(*height), 0);
  // Read what the last present drew: draw its frame, kept in the texture, again into the back
  // buffer first, since the back buffer's contents after a present are undefined.
  draw();
  const int rc = SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels->data(),
                                      *width * 4);
  for (uint32_t& p : *pixels) p &= 0xFFFFFF;
  return rc == 0;
}

void sdl_set_start_fullscreen(int on) { start_fullscreen = on != 0; }

void sdl_set_title_source(void (*title)(int scene, char* out, int size)) { title_of = title; }

int sdl_window_fullscreen() {
  return window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

int sdl_window_size(int* width, int* height) {
  if (window == nullptr) return 0;
  SDL_GetWindowSize(window, width, height);
  return 1;
}
