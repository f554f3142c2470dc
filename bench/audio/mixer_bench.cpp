// The mixer's cost per output frame with four active voices, through the recorder's path
// (device-less, so nothing but mixing is measured). Each voice loops a 1-second sample.
#include <benchmark/benchmark.h>

#include <vector>

#include "audio/mixer.h"
#include "audio/output.h"
#include "audio/samples.h"
#include "tests/audio/wav_bytes.h"

namespace {

// rate: the samples' rate (22050 and 44100 keep the fraction at 0; the others interpolate).
void mix_four_voices(benchmark::State& state, uint32_t rate, int volume) {
  audio_use_output(nullptr);
  audio_start_recording();
  std::vector<int16_t> frames(rate);
  for (size_t i = 0; i < frames.size(); i++) {
    frames[i] = static_cast<int16_t>(static_cast<int>(i * 7919 % 60000) - 30000);
  }
  for (int v = 0; v < 4; v++) play_sample(load_bytes(wav16(frames, rate)), VOICE_LOOP, volume);
  int16_t buffer[315];  // one video frame of sound
  for (auto _ : state) {
    audio_render(buffer, 315);
    benchmark::DoNotOptimize(buffer);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 315);
  audio_stop();
}

BENCHMARK_CAPTURE(mix_four_voices, same_rate_full_level, 22050, 256);
BENCHMARK_CAPTURE(mix_four_voices, same_rate_level_200, 22050, 200);
BENCHMARK_CAPTURE(mix_four_voices, skipping_44100_full_level, 44100, 256);
BENCHMARK_CAPTURE(mix_four_voices, interpolating_32000_full_level, 32000, 256);
BENCHMARK_CAPTURE(mix_four_voices, interpolating_11025_level_200, 11025, 200);

}  // namespace
