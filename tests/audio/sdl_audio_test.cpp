// The desktop output through SDL's "disk" audio driver, which writes what the device plays to
// a file at the device's pace: a known sample mixed into the ring must come out whole.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "audio/mixer.h"
#include "audio/output.h"
#include "platform/sdl/sdl_audio.h"
#include "tests/audio/wav_bytes.h"

namespace {

std::vector<int16_t> read_stream(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  std::vector<int16_t> frames(bytes.size() / 2);
  for (size_t i = 0; i < frames.size(); i++) {
    frames[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                     static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  }
  return frames;
}

TEST(SdlAudio, NoDeviceLeavesSoundOff) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  EXPECT_EQ(sdl_audio_output()->output_open(), 1);
  audio_use_output(sdl_audio_output());
  EXPECT_EQ(audio_start(), 1);
  EXPECT_EQ(audio_sound_on(), 0);
  audio_use_output(nullptr);
}

// A ring that cannot be had ends the start; the device opened for it is closed again.
TEST(SdlAudio, NoRingClosesTheDevice) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "sdl_disk_no_ring.raw", 1);
  const AudioOutput* out = sdl_audio_output();
  ASSERT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  ASSERT_EQ(out->output_open(), 0);
  EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  EXPECT_EQ(out->output_alloc_ring(32769), nullptr);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  EXPECT_EQ(out->output_position(), 0u);
}

TEST(SdlAudio, DiskDriverPlaysTheMixedSampleWhole) {
  const char* path = "sdl_disk_audio.raw";
  std::remove(path);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path, 1);
  // The disk device takes 70 ms for each 23 ms buffer: a third of real speed, so that a
  // test machine busy with other work cannot starve it and the check stays one of order
  // and completeness, not of speed.
  setenv("SDL_DISKAUDIODELAY", "70", 1);
  const AudioOutput* out = sdl_audio_output();
  audio_use_output(out);
  ASSERT_EQ(audio_start(), 0);

  // 0.6 s of a pattern without zeros, longer than the ring, so that it wraps while it plays.
  std::vector<int16_t> sample(13230);
  for (size_t i = 0; i < sample.size(); i++) sample[i] = static_cast<int16_t>(i * 37 % 20000 + 1);
  const int slot = load_bytes(wav16(sample, 22050));
  ASSERT_GE(slot, 0);
  ASSERT_EQ(play_sample(slot, VOICE_KEEP, 256), AUDIO_OK);

  // The pump runs as the main loop would; the deadline only keeps a broken device from hanging
  // the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  uint32_t previous = 0, wraps = 0, backwards = 0, invalid = 0;
  int after_end = 0;
  // The mixer runs 150 ms of sound ahead of what is heard (about 450 ms at this device's
  // speed): go on for 1.2 s after it mixed the end.
  while (std::chrono::steady_clock::now() < deadline && after_end < 240) {
    audio_pump();
    const uint32_t bytes = out->output_position();
    if (bytes >= 16384) {
      invalid++;
    } else {
      const uint32_t now = bytes / 2;
      if ((now + 8192 - previous) % 8192 >= 4096) backwards++;
      if (now < previous) wraps++;
      previous = now;
    }
    if (!is_sample_playing(slot)) after_end++;
    SDL_Delay(5);
  }
  const uint32_t blocks = out->output_blocks();
  const uint32_t underruns = audio_underrun_count();
  audio_stop();
  audio_use_output(nullptr);

  EXPECT_EQ(underruns, 0u);
  EXPECT_EQ(invalid, 0u);
  EXPECT_EQ(backwards, 0u);
  EXPECT_GE(wraps, 1u);
  EXPECT_GE(blocks, 4 * wraps);

  const std::vector<int16_t> stream = read_stream(path);
  size_t first = 0;
  while (first < stream.size() && stream[first] == 0) first++;
  ASSERT_LT(first + sample.size(), stream.size());
  for (size_t i = 0; i < sample.size(); i++) {
    ASSERT_EQ(stream[first + i], sample[i]) << "frame " << i << " of the sample";
  }
  for (size_t i = first + sample.size(); i < stream.size(); i++) ASSERT_EQ(stream[i], 0) << i;
}

}  // namespace
