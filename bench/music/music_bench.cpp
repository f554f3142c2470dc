// The build-time tools (composing and analysing one track: the build runs fifteen of each)
// and the band-track lookups of one drawn frame.
#include <benchmark/benchmark.h>

#include "band/band_data.h"
#include "band/band_live.h"
#include "band/band_track.h"
#include "band/track_analysis.h"
#include "music/scores.h"

namespace {

void compose_track(benchmark::State& state) {
  const Score& s = scores[state.range(0)];
  for (auto _ : state) {
    Track t(s.seconds, s.fade);
    s.write(t);
    benchmark::DoNotOptimize(master(t));
  }
  state.SetLabel(s.name);
}
BENCHMARK(compose_track)->DenseRange(0, SCORE_COUNT - 1)->Unit(benchmark::kMillisecond);

void analyse_one_track(benchmark::State& state) {
  Track t(scores[1].seconds, scores[1].fade);
  scores[1].write(t);
  PcmTrack pcm;
  pcm.rate = SYNTH_RATE;
  pcm.samples = master(t);
  for (auto _ : state) benchmark::DoNotOptimize(analyse_track(pcm));
}
BENCHMARK(analyse_one_track)->Unit(benchmark::kMillisecond);

// The live analysis of one second of music, fed in the 10 ms fragments of a capture device:
// the share of a second of the main loop that following live sound costs.
void live_analysis_one_second(benchmark::State& state) {
  Track t(scores[1].seconds, scores[1].fade);
  scores[1].write(t);
  const std::vector<int16_t> music = master(t);
  BandLive live{};
  band_live_open(&live, SYNTH_RATE);
  size_t at = 0;
  for (auto _ : state) {
    for (uint32_t f = 0; f < 100; f++) {
      if (at + 220 > music.size()) at = 0;
      band_live_feed(&live, music.data() + at, 220);
      at += 220;
    }
  }
  benchmark::DoNotOptimize(live.ready);
  band_live_close(&live);
}
BENCHMARK(live_analysis_one_second)->Unit(benchmark::kMicrosecond);

// What a scene asks of its track per drawn frame: the frame, an onset window, a 320-wide curve.
void lookups_per_frame(benchmark::State& state) {
  BandTrack track{};
  uint32_t size = 0;
  const uint8_t* block = band_block(1, &size);
  band_open(&track, "audios\\NONE.WAV", block, size);
  int32_t t = 0, previous = -1;
  int sum = 0;
  for (auto _ : state) {
    const BandFrame* f = band_frame_at(&track, t);
    sum += band_peak_onset(&track, previous, t);
    for (int x = 0; x < 320; x++) sum += band_curve(f, x, 320);
    previous = t;
    t = (t + 29) % 26000;
  }
  benchmark::DoNotOptimize(sum);
  band_close(&track);
}
BENCHMARK(lookups_per_frame);

}  // namespace
