#include <cstring>

#include <SDL.h>

#include "platform/headless/host_clock.h"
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
uint32_t converted[SCREEN_BYTES];  // the newest frame shown, converted
uint64_t last_present_ns = 0;
bool pending = false;  // converted holds a frame that came too soon to be presented

uint64_t now_ns() {
  return SDL_GetPerformanceCounter() * 1000000000ull / SDL_GetPerformanceFrequency();
}

// A 6-bit component v becomes (v << 2) | (v >> 4): 0 stays 0 and 63 becomes 255.
uint32_t colour_of(const uint8_t* rgb) {
  const auto c = [](uint8_t v) { return static_cast<uint32_t>(((v & 63) << 2) | ((v & 63) >> 4)); };
  return 0xFF000000u | c(rgb[0]) << 16 | c(rgb[1]) << 8 | c(rgb[2]);
}

void pump_events() {
  host_poll_terminal();  // Escape typed in the terminal counts too
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT) stop_requested = 1;
    if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) stop_requested = 1;
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) stop_requested = 1;
  }
}

void close_window() {
  if (texture != nullptr) SDL_DestroyTexture(texture);
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  if (window != nullptr) SDL_DestroyWindow(window);
  texture = nullptr;
  renderer = nullptr;
  window = nullptr;
}

// The largest whole multiple of 320 x 240 that leaves a margin on the desktop.
void initial_size(int* w, int* h) {
  SDL_Rect usable;
  int scale = 2;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    const int sx = usable.w * 9 / 10 / ASPECT_W;
    const int sy = usable.h * 9 / 10 / ASPECT_H;
    scale = sx < sy ? sx : sy;
    if (scale < 1) scale = 1;
  }
  *w = ASPECT_W * scale;
  *h = ASPECT_H * scale;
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
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  const SDL_Rect dst = letterbox();
  SDL_RenderCopy(renderer, texture, nullptr, &dst);
}

void render() {
  SDL_UpdateTexture(texture, nullptr, converted, SCREEN_W * 4);
  draw();
  SDL_RenderPresent(renderer);
  pending = false;
}

// A frame held back by show goes up now: at the next wait for a tick or a retrace, so a still
// picture after a quick pair is the last of the pair.
void present_pending() {
  if (!pending || renderer == nullptr) return;
  last_present_ns = now_ns();
  render();
}

void pump_and_present() {
  pump_events();
  present_pending();
}

void open_window() {
  if (window != nullptr) return;
  int w, h;
  initial_size(&w, &h);
  window = SDL_CreateWindow("demo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                            SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window == nullptr) return;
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
}

void set_mode(int mode) {
  std::memset(dac, 0, sizeof dac);
  for (uint32_t& c : colours) c = 0xFF000000u;
  std::memset(converted, 0, sizeof converted);
  pending = false;
  if (mode == MODE_GRAPHICS) {
    open_window();
    if (window != nullptr) render();
  } else {
    close_window();
  }
}

void show(const uint8_t* pixels) {
  for (int i = 0; i < SCREEN_BYTES; i++) converted[i] = colours[pixels[i]];
  pump_events();
  if (renderer == nullptr) return;
  // A recording made as fast as possible presents far above the display's refresh; showing
  // every frame would hold it to the refresh, so a frame closer than 12 ms to the last one
  // shown waits, and goes up at the next wait unless a newer one takes its place.
  const uint64_t now = now_ns();
  if (now - last_present_ns < 12000000ull) {
    pending = true;
    return;
  }
  last_present_ns = now;
  render();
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
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 0;
  // A build of SDL may fall back to its "offscreen" or "dummy" driver when no display is
  // there; only an explicit request for one of them counts as a display.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* requested = SDL_getenv("SDL_VIDEODRIVER");
  if (driver != nullptr && requested == nullptr &&
      (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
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

int sdl_window_size(int* width, int* height) {
  if (window == nullptr) return 0;
  SDL_GetWindowSize(window, width, height);
  return 1;
}
