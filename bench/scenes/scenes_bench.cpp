// One drawn frame of each poem scene the build holds: the picture, then the word mosaic. A
// scene draws at most every second tick, so each has 2 / 70 s = 28.6 ms per frame; the label
// gives the share of that taken (wall time of the loop, so it includes what the machine steals).
//
// The scenes are set up as the show sets them up (the embedded band data where the build has
// it); music time advances 40 ms per frame and wraps at the scene's length, while the tick
// keeps counting, so that motion per tick never runs backwards.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "platform/headless/headless.h"
#include "scenes/cards.h"
#include "scenes/first_poems.h"
#include "scenes/poems_06_08.h"
#include "scenes/poems_12_14.h"
#include "scenes/poems_15_17.h"
#include "scenes/poems_09_11.h"
#include "video/framebuffer.h"

namespace {

constexpr double FRAME_BUDGET_S = 2.0 / 70.0;

// The label: the share of the frame's budget that one frame took, over the loop's wall time.
void label_share(benchmark::State& state, double seconds) {
  if (state.iterations() == 0) return;
  const double share = seconds / static_cast<double>(state.iterations()) / FRAME_BUDGET_S;
  char label[64];
  std::snprintf(label, sizeof label, "%.2f%% of the 28.6 ms frame", share * 100.0);
  state.SetLabel(label);
}

// By scene number; null where the build holds no such scene yet.
PoemScene* const scenes[18] = {
    nullptr,
    &waterfall_scene, &night_sky_scene, &ripples_scene, &water_bell_scene, &clock_scene,
    &running_tape_scene, &fading_pen_scene, &rain_window_scene,
    &snowfall_scene, &voice_loop_scene, &strata_scene,
    &metal_sheets_scene, &turning_rings_scene, &tide_bell_scene,
    &echo_frames_scene, &glass_scene, &held_line_scene,
};

void scene_frame(benchmark::State& state) {
  headless_use();
  if (frame_pixels == nullptr && !framebuffer_create()) {
    state.SkipWithError("no frame buffer");
    return;
  }
  PoemScene& s = *scenes[state.range(0)];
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
    if (t >= length_ms) t = 0;
  }
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
  poem_scene_teardown(s);
  label_share(state, spent.count());
}

}  // namespace

BENCHMARK(scene_frame)->DenseRange(1, 17)->Unit(benchmark::kMicrosecond);

namespace {

// One whole frame of card 18 or 19 (drawing, palette and presenting to the headless screen),
// walking through the card's 322 ticks.
void card_frame(benchmark::State& state) {
  headless_use();
  if (frame_pixels == nullptr && !framebuffer_create()) {
    state.SkipWithError("no frame buffer");
    return;
  }
  const bool name = state.range(0) == 18;
  if (name) {
    name_card_setup(name_card);
  } else {
    date_card_setup(date_card);
  }
  uint32_t elapsed = 0;
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (name) {
      name_card_frame(name_card, elapsed);
    } else {
      date_card_frame(date_card, elapsed);
    }
    benchmark::DoNotOptimize(frame_pixels[0]);
    elapsed = (elapsed + 2) % 322;
  }
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
  if (name) {
    name_card_teardown(name_card);
  } else {
    date_card_teardown(date_card);
  }
  label_share(state, spent.count());
}

}  // namespace

BENCHMARK(card_frame)->DenseRange(18, 19)->Unit(benchmark::kMicrosecond);
