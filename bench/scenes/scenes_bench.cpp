// One drawn frame of each poem scene built so far: the picture, then the word mosaic. A scene
// draws at most every second tick, so each has 2 / 70 s = 28.6 ms per frame; the label gives
// the share of that taken (wall time of the loop, so it includes what the machine steals).
//
// The scenes are set up as the show sets them up (the embedded band data where the build has
// it); music time advances 40 ms per frame and wraps at the scene's length.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "platform/headless/headless.h"
#include "scenes/first_poems.h"
#include "scenes/poems_12_14.h"
#include "video/framebuffer.h"

namespace {

constexpr double FRAME_BUDGET_S = 2.0 / 70.0;

// Poem scene by its table number, or null.
PoemScene* poem(int64_t scene) {
  switch (scene) {
    case 1: return &waterfall_scene;
    case 2: return &night_sky_scene;
    case 3: return &ripples_scene;
    case 4: return &water_bell_scene;
    case 5: return &clock_scene;
    case 12: return &metal_sheets_scene;
    case 13: return &turning_rings_scene;
    case 14: return &tide_bell_scene;
    default: return nullptr;
  }
}

void scene_frame(benchmark::State& state) {
  headless_use();
  if (frame_pixels == nullptr && !framebuffer_create()) {
    state.SkipWithError("no frame buffer");
    return;
  }
  PoemScene* const scene = poem(state.range(0));
  if (scene == nullptr) {
    state.SkipWithError("no such poem scene");
    return;
  }
  PoemScene& s = *scene;
  poem_scene_setup(s);
  const int32_t length_ms =
      static_cast<int32_t>(scene_timing(s.script->scene).total * 1000 / 70);
  int32_t t = 0;
  uint32_t elapsed = 0;
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    s.script->draw(s, elapsed, t);
    mosaic_render(&s.mosaic);
    benchmark::DoNotOptimize(frame_pixels[0]);
    t += 40;
    elapsed += 2;
    if (t >= length_ms) {
      t = 0;
      elapsed = 0;
    }
  }
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
  poem_scene_teardown(s);
  if (state.iterations() > 0) {
    const double share = spent.count() / static_cast<double>(state.iterations()) / FRAME_BUDGET_S;
    char label[64];
    std::snprintf(label, sizeof label, "%.2f%% of the 28.6 ms frame", share * 100.0);
    state.SetLabel(label);
  }
}

}  // namespace

BENCHMARK(scene_frame)->DenseRange(1, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(scene_frame)->DenseRange(12, 14)->Unit(benchmark::kMicrosecond);
