// The capture's own offset, for the picture-and-sound measurement: a window that turns white
// at the very moment a click is heard, by the sound server's own clock.
//
// It writes a stream of silence with clicks to the PulseAudio server and asks the server when
// the stream is at (pa_simple_get_latency after each short write: the last frame written is
// heard that much later). When a click's frame is heard, the window flashes white for 100 ms,
// drawn the way the show draws (an SDL window of the show's size, centred, presented with
// vsync). Whatever lag a capture then finds between flash and click is the capture's own.
//
// Usage: av_calibrate seconds. Prints "clicks N" on standard output; exit 1 when no window or
// no sound server.
#include <SDL.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

namespace {

constexpr int RATE = 22050;
constexpr int CHUNK = 110;  // 5 ms per write
constexpr int CLICK = 110;  // 5 ms of click

double now_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("av_calibrate", SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, 1280, 960, 0);
  if (window == nullptr) return 1;
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
  if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (renderer == nullptr) return 1;
  const auto paint = [&](int v) {
    SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(v), static_cast<Uint8>(v),
                           static_cast<Uint8>(v), 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
  };
  paint(0);

  const pa_sample_spec format = {PA_SAMPLE_S16NE, RATE, 1};
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = CHUNK * 2 * 4;  // 20 ms
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  int error = 0;
  pa_simple* s = pa_simple_new(nullptr, "av_calibrate", PA_STREAM_PLAYBACK, nullptr, "clicks",
                               &format, nullptr, &attr, &error);
  if (s == nullptr) {
    std::fprintf(stderr, "av_calibrate: %s\n", pa_strerror(error));
    return 1;
  }

  // Clicks 0.55..1.45 s apart, from a fixed seed: the same run every time.
  uint32_t seed = 12345;
  const auto next_gap = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int64_t>(RATE * (0.55 + 0.9 * (seed >> 8) / 16777216.0));
  };
  int64_t next_click = RATE;  // the first after a second
  const int64_t total = static_cast<int64_t>(seconds * RATE);
  std::deque<double> flashes;  // when clicks are heard, by the steady clock
  double dark_at = 0.0;
  int clicks = 0;
  std::vector<int16_t> chunk(CHUNK);
  for (int64_t written = 0; written < total; written += CHUNK) {
    int64_t click_in_chunk = -1;
    for (int i = 0; i < CHUNK; i++) {
      const int64_t f = written + i;
      int16_t v = 0;
      if (f >= next_click && f < next_click + CLICK) v = (f - next_click) % 8 < 4 ? 24000 : -24000;
      if (f == next_click) click_in_chunk = i;
      if (f == next_click + CLICK) next_click += next_gap();
      chunk[static_cast<size_t>(i)] = v;
    }
    if (pa_simple_write(s, chunk.data(), chunk.size() * 2, &error) < 0) break;
    const pa_usec_t latency = pa_simple_get_latency(s, &error);
    const double t = now_s();
    if (click_in_chunk >= 0) {
      // The chunk's last frame is heard after the latency; its click that many frames before.
      flashes.push_back(t + static_cast<double>(latency) / 1e6 -
                        static_cast<double>(CHUNK - click_in_chunk) / RATE);
      clicks++;
    }
    // A flash due before the next write is waited for, so that it is not up to a chunk late.
    if (!flashes.empty() && flashes.front() - t < CHUNK / static_cast<double>(RATE)) {
      while (now_s() < flashes.front()) {
      }
      flashes.pop_front();
      paint(255);
      dark_at = t + 0.1;
    } else if (dark_at != 0.0 && t >= dark_at) {
      paint(0);
      dark_at = 0.0;
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
  }
  pa_simple_drain(s, &error);
  pa_simple_free(s);
  SDL_Quit();
  std::printf("clicks %d\n", clicks);
  return 0;
}
