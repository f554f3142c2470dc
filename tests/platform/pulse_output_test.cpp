// The PulseAudio output played by a server of the test's own while the mixer writes the ring on
// this thread and the server's requests read it on libpulse's: through the mixer's refills and
// through an underrun, when the mixer rewrites the whole ring while the server may be taking it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/mixer.h"
#include "audio/output.h"
#include "platform/pulse/pulse_audio.h"
#include "tests/audio/wav_bytes.h"
#include "tests/platform/pulse_server.h"

namespace {

// The pump runs as the main loop would, every 5 ms, for that long.
void pump_for(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    audio_pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST(PulseOutput, AStalledMixerIsAnUnderrunAndTheSoundPlaysOn) {
  PulseServer server;
  if (!server.ok()) GTEST_SKIP() << server.why();
  for (const std::string& e : server.env()) {
    const size_t eq = e.find('=');
    setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
  ASSERT_EQ(pulse_audio_connect(), 1);
  const AudioOutput* out = pulse_audio_output();
  audio_use_output(out);
  ASSERT_EQ(audio_start(), 0);
  std::vector<int16_t> sample(22050);
  for (size_t i = 0; i < sample.size(); i++) sample[i] = static_cast<int16_t>(i * 37 % 20000 + 1);
  const int slot = load_bytes(wav16(sample, 22050));
  ASSERT_GE(slot, 0);
  ASSERT_EQ(play_sample(slot, VOICE_LOOP, 256), AUDIO_OK);

  pump_for(std::chrono::milliseconds(1000));
  const uint32_t before = audio_underrun_count();
  const unsigned blocks_before = out->output_blocks();
  // Far longer than the 150 ms the mixer is ahead, and than the ring's four blocks: the server
  // goes on taking the ring meanwhile, and the next update finds the underrun.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  pump_for(std::chrono::milliseconds(1000));
  const uint32_t after = audio_underrun_count();
  const unsigned blocks_after = out->output_blocks();
  const int playing = is_sample_playing(slot);
  audio_stop();
  audio_use_output(nullptr);
  pulse_audio_disconnect();

  EXPECT_GE(after, before + 1);
  // 2.5 s at 22050 frames a second are 26 blocks of 2048; a busy server may take fewer.
  EXPECT_GE(blocks_after - blocks_before, 4u);
  EXPECT_EQ(playing, 1);
}

}  // namespace
