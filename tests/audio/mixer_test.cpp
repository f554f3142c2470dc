// The mixer driven through a fake device whose play position and block counter the test sets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "audio/output.h"
#include "audio/samples.h"
#include "platform/headless/headless_audio.h"
#include "tests/audio/wav_bytes.h"

namespace {

// The fake device: it plays nothing; the test says where it is.
struct Fake {
  int open_result = 0;
  int has_16bit = 1;
  bool alloc_fails = false;
  uint8_t ring[32768];
  unsigned position = 0;  // bytes
  unsigned blocks = 0;
  bool pump_from_position = false;  // a pump reached while the pump reads the position
  int position_reads = 0;
  unsigned delay = 0;  // frames the device holds beyond the heard position
  std::string calls;
  int written = 0;                // output_written calls
  std::vector<uint8_t> published;  // the ring as it was at the last of them
};
Fake fake;

const AudioOutput fake_output = {
    [] {
      fake.calls += "open ";
      return fake.open_result;
    },
    [] {
      fake.calls += "has16 ";
      return fake.has_16bit;
    },
    [](unsigned bytes) -> void* {
      fake.calls += "alloc(" + std::to_string(bytes) + ") ";
      return fake.alloc_fails ? nullptr : fake.ring;
    },
    [](unsigned hz) { fake.calls += "rate(" + std::to_string(hz) + ") "; },
    [] { fake.calls += "irq "; },
    [](void* ring, unsigned bytes, unsigned block, int is16) {
      EXPECT_EQ(ring, fake.ring);
      fake.calls += "start(" + std::to_string(bytes) + "," + std::to_string(block) + "," +
                    std::to_string(is16) + ") ";
    },
    [] {
      fake.position_reads++;
      if (fake.pump_from_position) audio_pump();
      return fake.position;
    },
    [] { return fake.blocks; },
    [] { fake.calls += "stop "; },
    [] { fake.calls += "unirq "; },
    [] { fake.calls += "free "; },
    [] { return fake.delay; },
    [](int paused) { fake.calls += "pause(" + std::to_string(paused) + ") "; },
    [] {
      fake.written++;
      fake.published.assign(fake.ring, fake.ring + sizeof fake.ring);
    },
};

class AudioMixer : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = Fake();
    std::memset(fake.ring, 0x33, sizeof fake.ring);
    audio_use_output(&fake_output);
  }
  void TearDown() override {
    audio_stop();
    audio_use_output(nullptr);
  }
  static void start(int bits = 16) {
    fake.has_16bit = bits == 16;
    fake.position = 0;
    ASSERT_EQ(audio_start(), 0);
    fake.calls.clear();
  }
  static int load(const std::vector<int16_t>& frames, uint32_t rate = 22050) {
    return load_bytes(wav16(frames, rate));
  }
  static int16_t frame(uint32_t i) {
    int16_t v;
    std::memcpy(&v, fake.ring + (i % 8192) * 2, 2);
    return v;
  }
  static std::vector<int16_t> frames(uint32_t from, uint32_t n) {
    std::vector<int16_t> v;
    for (uint32_t i = 0; i < n; i++) v.push_back(frame(from + i));
    return v;
  }
  static void at(uint32_t frame_index) { fake.position = frame_index * (fake.has_16bit ? 2 : 1); }
};

struct VoiceSpec {
  std::vector<int16_t> frames;
  uint32_t rate;
  uint32_t flags;
  int volume;
};
struct MixCase {
  const char* name;
  std::vector<VoiceSpec> voices;  // started in this order
  std::vector<int16_t> expect;    // the first output frames
};

TEST_F(AudioMixer, MixingCases) {
  const MixCase cases[] = {
      {"22050 Hz: the frames unchanged",
       {{{100, -200, 300, 32767, -32768}, 22050, 0, 256}},
       {100, -200, 300, 32767, -32768, 0, 0}},
      {"11025 Hz: halfway frames, rounding down; the last frame holds without a loop",
       {{{0, -1, 1000}, 11025, 0, 256}},
       {0, -1, -1, 499, 1000, 1000, 0, 0}},
      {"11025 Hz looping: the last frame leads toward frame 0",
       {{{0, -1, 1000}, 11025, VOICE_LOOP, 256}},
       {0, -1, -1, 499, 1000, 500, 0, -1, -1, 499, 1000, 500, 0}},
      {"looping 3 frames past the end goes on at frame 3",
       {{{10, 11, 12, 13, 14}, 88200, VOICE_LOOP, 256}},
       {10, 14, 13, 12, 11, 10, 14}},
      {"saturation up",
       {{{30000, 30000}, 22050, 0, 256}, {{30000, 30000}, 22050, 0, 256}},
       {32767, 32767, 0}},
      {"saturation down",
       {{{-30000}, 22050, 0, 256}, {{-30000}, 22050, 0, 256}},
       {-32768, 0}},
      {"each voice saturates on its own",
       {{{30000}, 22050, 0, 256}, {{30000}, 22050, 0, 256}, {{-30000}, 22050, 0, 256}},
       {2767, 0}},
      {"level 128 halves, rounding toward minus infinity",
       {{{-1, 1, 255, -255, 32767, -32768}, 22050, 0, 128}},
       {-1, 0, 127, -128, 16383, -16384, 0}},
      {"volume above 256 is 256, below 0 is 0",
       {{{1000}, 22050, 0, 300}, {{7}, 22050, 0, -5}},
       {1000, 0}},
  };
  for (const MixCase& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    for (const VoiceSpec& v : c.voices) {
      const int slot = load(v.frames, v.rate);
      ASSERT_GE(slot, 0);
      ASSERT_EQ(play_sample(slot, v.flags, v.volume), AUDIO_OK);
    }
    audio_pump();  // the first update puts the writer at the device: frames 0..3306
    EXPECT_EQ(frames(0, static_cast<uint32_t>(c.expect.size())), c.expect);
    audio_stop();
  }
}

TEST_F(AudioMixer, TakeOver) {
  start();
  int s[7];
  for (int& slot : s) slot = load({1});
  // Four voices that all keep: a fifth start fails and changes nothing.
  for (int i = 0; i < 4; i++) ASSERT_EQ(play_sample(s[i], VOICE_KEEP, 256), AUDIO_OK);
  EXPECT_EQ(play_sample(s[4], VOICE_KEEP, 256), AUDIO_NO_VOICE);
  EXPECT_EQ(play_sample(s[4], 0, 256), AUDIO_NO_VOICE);
  for (int i = 0; i < 4; i++) EXPECT_EQ(is_sample_playing(s[i]), 1);
  EXPECT_EQ(is_sample_playing(s[4]), 0);
  audio_stop();

  // Two voices without VOICE_KEEP: the oldest start goes first.
  start();
  for (int& slot : s) slot = load({1});
  play_sample(s[0], 0, 256);
  play_sample(s[1], 0, 256);
  play_sample(s[2], VOICE_KEEP, 256);
  play_sample(s[3], VOICE_KEEP, 256);
  const struct {
    int play, replaced;
  } order[] = {{4, 0}, {5, 1}, {6, 4}};
  for (const auto& o : order) {
    ASSERT_EQ(play_sample(s[o.play], 0, 256), AUDIO_OK);
    EXPECT_EQ(is_sample_playing(s[o.play]), 1);
    EXPECT_EQ(is_sample_playing(s[o.replaced]), 0) << o.play;
  }
  EXPECT_EQ(is_sample_playing(s[2]) + is_sample_playing(s[3]), 2);
}

TEST_F(AudioMixer, SceneCallsWithBadSlotsAndWhileOff) {
  EXPECT_EQ(play_sample(0, VOICE_KEEP, 256), AUDIO_OFF);
  EXPECT_EQ(stop_music(), AUDIO_OFF);
  start();
  const int slot = load({1});
  for (int bad : {-1, slot + 1, 32}) {
    EXPECT_EQ(play_sample(bad, VOICE_KEEP, 256), AUDIO_BAD_SLOT);
    EXPECT_EQ(is_sample_playing(bad), 0);
    EXPECT_EQ(sample_position_ms(bad), 0u);
  }
  EXPECT_EQ(stop_music(), AUDIO_OK);
  release_sample(slot);
  EXPECT_EQ(play_sample(slot, VOICE_KEEP, 256), AUDIO_BAD_SLOT);
}

TEST_F(AudioMixer, RampAfterRelease) {
  start();
  const int slot = load({1000});
  play_sample(slot, VOICE_LOOP, 256);
  audio_pump();
  ASSERT_EQ(frame(3306), 1000);
  release_sample(slot);
  EXPECT_EQ(is_sample_playing(slot), 0);
  at(1000);
  audio_pump();  // 1000 frames from 3307, crossing four 256-frame blocks
  EXPECT_EQ(frame(3307), 1000);  // the first frame after the cut repeats the last before it
  for (uint32_t k : {1u, 255u, 256u, 400u, 511u}) {
    EXPECT_EQ(frame(3307 + k), static_cast<int16_t>(1000 * (512 - k) / 512)) << k;
  }
  EXPECT_EQ(frames(3307 + 512, 488), std::vector<int16_t>(488, 0));
  EXPECT_EQ(frames(0, 1000), std::vector<int16_t>(1000, 0));  // played, so silenced
}

TEST_F(AudioMixer, StopMusicRampsFromTheLastOutput) {
  start();
  const int slot = load({-2000});
  play_sample(slot, VOICE_LOOP, 256);
  audio_pump();
  stop_music();  // the sound goes on; the join is smoothed from the same value, so no change
  at(300);
  audio_pump();
  EXPECT_EQ(frames(3307, 300), std::vector<int16_t>(300, -2000));
}

TEST_F(AudioMixer, RefillNeedsAtLeast64Frames) {
  const struct {
    uint32_t played, written;
  } cases[] = {{63, 0}, {64, 64}, {1000, 1000}};
  for (const auto& c : cases) {
    start();
    play_sample(load({1000}), VOICE_LOOP, 256);
    audio_pump();
    at(c.played);
    audio_pump();
    EXPECT_EQ(frames(3307, c.written), std::vector<int16_t>(c.written, 1000)) << c.played;
    EXPECT_EQ(frame(3307 + c.written), 0) << c.played;
    EXPECT_EQ(frames(0, c.played), std::vector<int16_t>(c.played, 0)) << c.played;
    EXPECT_EQ(frame(c.played), 1000) << c.played;
    audio_stop();
  }
}

// What the ring holds of the mixer's sound from the position it last read: a device that takes
// frames ahead of playing them may take exactly these.
TEST_F(AudioMixer, WrittenAheadOfTheLastReading) {
  EXPECT_EQ(audio_written_ahead(), 0u);  // sound off
  start();
  EXPECT_EQ(audio_written_ahead(), 0u);  // no reading yet
  play_sample(load({1000}), VOICE_LOOP, 256);
  const struct {
    uint32_t played;
    uint32_t ahead;
  } steps[] = {{0, 3307}, {63, 3307 - 63}, {64, 3307}, {8000, 3307}};  // 8000: an underrun
  for (const auto& s : steps) {
    at(s.played);
    audio_pump();
    EXPECT_EQ(audio_written_ahead(), s.ahead) << s.played;
    // The sound itself (after the underrun it ramps up again).
    if (s.played < 8000) {
      EXPECT_EQ(frames(s.played, s.ahead), std::vector<int16_t>(s.ahead, 1000)) << s.played;
    }
    EXPECT_EQ(frame(s.played + s.ahead), 0) << s.played;
  }
  audio_stop();
  EXPECT_EQ(audio_written_ahead(), 0u);
}

TEST_F(AudioMixer, Underruns) {
  const struct {
    const char* name;
    unsigned blocks_before;
    uint32_t played;
    unsigned blocks;  // counted by the device since the first update
    bool underrun;
  } cases[] = {
      {"4 blocks though the positions look fine", 0, 100, 4, true},
      {"3 blocks", 0, 100, 3, false},
      {"3 blocks across the counter's wrap", 0xFFFFFFFEu, 100, 3, false},
      {"5 blocks across the counter's wrap", 0xFFFFFFFEu, 100, 5, true},
      {"the device passed the writer", 0, 3308, 1, true},
      {"the device reached the writer", 0, 3307, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.blocks = c.blocks_before;
    start();
    play_sample(load({1000}), VOICE_LOOP, 256);
    audio_pump();
    at(c.played);
    fake.blocks = c.blocks_before + c.blocks;
    audio_pump();
    EXPECT_EQ(audio_underrun_count(), c.underrun ? 1u : 0u);
    if (c.underrun) {
      // Silenced, then refilled from the device's position with a ramp up from silence.
      EXPECT_EQ(frames(c.played + 3307, 8192 - 3307), std::vector<int16_t>(8192 - 3307, 0));
      EXPECT_EQ(frame(c.played), 0);
      EXPECT_EQ(frame(c.played + 256), 500);
      EXPECT_EQ(frame(c.played + 512), 1000);
      EXPECT_EQ(frame(c.played + 3306), 1000);
    } else {
      EXPECT_EQ(frames(c.played, 3307), std::vector<int16_t>(3307, 1000));
    }
    audio_stop();
  }
}

// A device that reads the ring on a thread of its own reads what the updates it was told of
// (output_written) wrote: each update that may have written the ring tells it once, after its
// last write, and one that found no valid reading wrote nothing and tells nothing.
TEST_F(AudioMixer, EachUpdateTellsTheDeviceAfterItsLastWrite) {
  const struct {
    const char* name;
    uint32_t played;  // 8192: no valid reading
    unsigned blocks;  // counted since the step before
    bool updated;
  } steps[] = {
      {"the first reading, and the fill", 0, 0, true},
      {"a refill", 500, 0, true},
      {"too little to refill: the played frames silenced", 530, 0, true},
      {"no valid reading", 8192, 0, false},
      {"an underrun: the whole ring silenced, then filled", 530, 4, true},
  };
  auto ring = [] { return std::vector<uint8_t>(fake.ring, fake.ring + sizeof fake.ring); };
  for (int bits : {16, 8}) {
    start(bits);
    play_sample(load({1000}), VOICE_LOOP, 256);
    for (const auto& s : steps) {
      SCOPED_TRACE(std::to_string(bits) + " bits: " + s.name);
      at(s.played);
      fake.blocks += s.blocks;
      const int before = fake.written;
      audio_pump();
      EXPECT_EQ(fake.written, before + (s.updated ? 1 : 0));
      EXPECT_TRUE(fake.published == ring());
    }
    audio_stop();
  }

  // Recording: the copies of the recorded sound, one past the copy limit (only the silence of
  // what was played), and a reading of the frames queued.
  fake.has_16bit = 1;
  fake.position = 0;
  ASSERT_EQ(audio_start_recording(), 0);
  play_sample(load({1000}), VOICE_LOOP, 256);
  std::vector<int16_t> buffer(315);
  for (int pass = 0; pass < 15; pass++) {
    SCOPED_TRACE(pass);
    at(pass < 14 ? 0 : 100);
    const int before = fake.written;
    audio_render(buffer.data(), 315);
    EXPECT_EQ(fake.written, before + 1);
    EXPECT_TRUE(fake.published == ring());
  }
  at(200);
  const int before = fake.written;
  EXPECT_EQ(audio_queued_frames(), 4095u - 200u);
  EXPECT_EQ(fake.written, before + 1);
  EXPECT_TRUE(fake.published == ring());
}

// The first reading after the start only finds the device: wherever it is, and however many
// blocks it counted since, mixing starts there without an underrun.
TEST_F(AudioMixer, FirstUpdateStartsAtTheDevice) {
  start();
  play_sample(load({1000}), VOICE_LOOP, 256);
  at(6000);
  fake.blocks = 9;
  audio_pump();
  EXPECT_EQ(audio_underrun_count(), 0u);
  EXPECT_EQ(frames(6000, 3307), std::vector<int16_t>(3307, 1000));  // wraps past 8191
  EXPECT_EQ(frame(5999), 0);
  EXPECT_EQ(frame(6000 + 3307), 0);
}

// A device with a buffer of its own (a sound server) has taken frames beyond the one heard:
// the mixer writes only past them, and its lead is what lies between the heard frame and the
// writer, read from the device when asked.
TEST_F(AudioMixer, DelayOfTheDeviceAndTheLeadHeard) {
  start();
  play_sample(load({1000}), VOICE_LOOP, 256);
  at(100);
  fake.delay = 441;  // 20 ms taken, not yet heard
  audio_pump();
  EXPECT_EQ(frames(541, 3307), std::vector<int16_t>(3307, 1000));
  EXPECT_EQ(frame(540), 0);
  EXPECT_EQ(frame(541 + 3307), 0);
  const struct {
    const char* name;
    uint32_t heard, delay;
    int32_t sync;
    int32_t lead_ms;
  } cases[] = {
      {"just after the pump", 100, 441, 0, 170},            // 441 + 3307 frames
      {"50 ms heard since, no pump", 1202, 441, 0, 120},    // the voices have not moved
      {"the server took past the writer", 1202, 4410, 0, 200},  // nothing queued
      {"/SYNC 40", 100, 441, 40, 210},
      {"/SYNC -1000", 100, 441, -1000, -830},
      {"/SYNC past its bound", 100, 441, 5000, 1170},
      {"a buffer longer than the ring", 100 + 441 - 8820 + 8192 * 2, 8820, 0, 550},  // 400 ms
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    at(c.heard);
    fake.delay = c.delay;
    audio_set_sync_ms(c.sync);
    EXPECT_EQ(audio_lead_ms(), c.lead_ms);
  }
  audio_set_sync_ms(0);
  // An invalid reading keeps the lead of the last update.
  fake.position = 16384;
  fake.delay = 0;
  EXPECT_EQ(audio_lead_ms(), 170);
  EXPECT_EQ(audio_underrun_count(), 0u);  // asking for the lead updates nothing
}

// Live play's pause holds the device; the ring's sound ahead of it stays, so pumps while the
// device stands still mix nothing, the music time (read position less lead) stands, and the
// device plays on from the same frame.
TEST_F(AudioMixer, PauseHoldsTheDeviceAndTheMusicTime) {
  start();
  const int slot = load(std::vector<int16_t>(22050, 500));
  play_sample(slot, 0, 256);
  at(100);
  fake.delay = 441;
  audio_pump();
  const int32_t music = static_cast<int32_t>(sample_position_ms(slot)) - audio_lead_ms();
  fake.calls.clear();
  EXPECT_EQ(audio_pause(1), 1);
  EXPECT_EQ(audio_pause(1), 1);  // once only
  EXPECT_EQ(fake.calls, "pause(1) ");
  for (int i = 0; i < 50; i++) audio_pump();  // a paused device reports the same place
  EXPECT_EQ(static_cast<int32_t>(sample_position_ms(slot)) - audio_lead_ms(), music);
  EXPECT_EQ(audio_written_ahead(), 3307u);
  EXPECT_EQ(audio_pause(0), 0);
  EXPECT_EQ(fake.calls, "pause(1) pause(0) ");
  at(100 + 2205);  // 100 ms heard after the resume
  audio_pump();
  EXPECT_EQ(static_cast<int32_t>(sample_position_ms(slot)) - audio_lead_ms(), music + 100);
  EXPECT_EQ(audio_underrun_count(), 0u);
  // Stopped while paused: the next start plays.
  audio_pause(1);
  audio_stop();
  start();
  EXPECT_EQ(audio_pause(0), 0);
  EXPECT_EQ(fake.calls, "");
}

// Nothing pauses while recording, without sound or on a device that cannot.
TEST_F(AudioMixer, NoPauseWhileRecordingOrSilent) {
  EXPECT_EQ(audio_pause(1), 0);  // sound off
  fake.has_16bit = 1;
  ASSERT_EQ(audio_start_recording(), 0);
  fake.calls.clear();
  EXPECT_EQ(audio_pause(1), 0);
  EXPECT_EQ(fake.calls, "");
  audio_stop();
  audio_use_output(headless_audio_output());
  audio_start_recording();
  EXPECT_EQ(audio_pause(1), 0);
}

TEST_F(AudioMixer, InvalidPositionChangesNothing) {
  start();
  play_sample(load({1000}), VOICE_LOOP, 256);
  audio_pump();
  fake.position = 16384;  // not inside the ring: the device cannot tell now
  fake.blocks = 4;
  audio_pump();
  EXPECT_EQ(frame(0), 1000);
  EXPECT_EQ(frame(3307), 0);
  EXPECT_EQ(audio_underrun_count(), 0u);
  at(200);  // the next valid reading still sees the 4 blocks
  audio_pump();
  EXPECT_EQ(audio_underrun_count(), 1u);
}

TEST_F(AudioMixer, NestedPumpReturnsAtOnce) {
  start();
  play_sample(load({1000}), VOICE_LOOP, 256);
  fake.pump_from_position = true;
  fake.position_reads = 0;
  audio_pump();
  EXPECT_EQ(fake.position_reads, 1);
  EXPECT_EQ(frames(0, 3307), std::vector<int16_t>(3307, 1000));
  EXPECT_EQ(frame(3307), 0);
}

TEST_F(AudioMixer, EightBitRing) {
  start(8);
  EXPECT_EQ(std::vector<uint8_t>(fake.ring, fake.ring + 8192), std::vector<uint8_t>(8192, 0x80));
  play_sample(load({-32768, 0, 32767, -1, 255, 256}), 0, 256);
  audio_pump();
  const std::vector<uint8_t> expect = {0x00, 0x80, 0xFF, 0x7F, 0x80, 0x81, 0x80};
  EXPECT_EQ(std::vector<uint8_t>(fake.ring, fake.ring + 7), expect);
  at(3);
  audio_pump();
  EXPECT_EQ(std::vector<uint8_t>(fake.ring, fake.ring + 3), std::vector<uint8_t>(3, 0x80));
}

TEST_F(AudioMixer, StartAndStopOrder) {
  std::memset(fake.ring, 0x33, sizeof fake.ring);
  ASSERT_EQ(audio_start(), 0);
  EXPECT_EQ(fake.calls, "open has16 alloc(16384) rate(22050) irq start(16384,4096,1) ");
  EXPECT_EQ(std::vector<uint8_t>(fake.ring, fake.ring + 16384), std::vector<uint8_t>(16384, 0));
  EXPECT_EQ(fake.ring[16384], 0x33);
  EXPECT_EQ(sample_bank.progress, audio_pump);
  EXPECT_EQ(audio_card_live(), 0);
  EXPECT_EQ(audio_lead_ms(), 150);  // live, before the first reading: the ring's 150 ms
  fake.calls.clear();
  audio_stop();
  EXPECT_EQ(fake.calls, "stop unirq free ");
  EXPECT_EQ(sample_bank.progress, nullptr);
  EXPECT_EQ(audio_sound_on(), 0);

  fake = Fake();
  fake.has_16bit = 0;
  ASSERT_EQ(audio_start(), 0);
  EXPECT_EQ(fake.calls, "open has16 alloc(8192) rate(22050) irq start(8192,2048,0) ");
}

TEST_F(AudioMixer, FailedStartLeavesSoundOff) {
  const struct {
    int open_result;
    bool alloc_fails;
    int result;
    const char* calls;
  } cases[] = {
      {1, false, 1, "open "}, {5, false, 5, "open "}, {0, true, 2, "open has16 alloc(16384) "}};
  for (const auto& c : cases) {
    fake = Fake();
    fake.open_result = c.open_result;
    fake.alloc_fails = c.alloc_fails;
    EXPECT_EQ(audio_start(), c.result);
    EXPECT_EQ(fake.calls, c.calls);
    EXPECT_EQ(audio_sound_on(), 0);
    EXPECT_EQ(load_sample("anything.wav"), -AUDIO_OFF);
    audio_pump();
    audio_stop();
    EXPECT_EQ(fake.calls, c.calls);  // neither pump nor stop reached the device
  }
  // The headless back-end has no device.
  audio_use_output(headless_audio_output());
  EXPECT_EQ(audio_start(), 1);
  EXPECT_EQ(audio_sound_on(), 0);
}

TEST_F(AudioMixer, RenderWhileOffOrNotRecording) {
  std::vector<int16_t> buffer(315, 0x5555);
  audio_render(buffer.data(), 315);
  EXPECT_EQ(buffer, std::vector<int16_t>(315, 0));
  start();
  play_sample(load({1000}), VOICE_LOOP, 256);
  buffer.assign(315, 0x5555);
  audio_render(buffer.data(), 315);
  EXPECT_EQ(buffer, std::vector<int16_t>(315, 0));
  EXPECT_EQ(audio_queued_frames(), 0u);
}

// A looping 1000-frame sample makes stream frame n equal to n % 1000 + 1.
std::vector<int16_t> counting_sample() {
  std::vector<int16_t> v;
  for (int i = 0; i < 1000; i++) v.push_back(static_cast<int16_t>(i + 1));
  return v;
}
int16_t stream_frame(uint32_t n) { return static_cast<int16_t>(n % 1000 + 1); }

TEST_F(AudioMixer, RecordingWithACardCopiesBelow4096Ahead) {
  ASSERT_EQ(audio_start_recording(), 0);
  EXPECT_EQ(audio_card_live(), 1);
  play_sample(load(counting_sample()), VOICE_LOOP, 256);
  audio_pump();  // idle while recording: the ring is fed by the recorder alone
  EXPECT_EQ(frame(0), 0);
  std::vector<int16_t> buffer(315);
  uint32_t produced = 0;
  for (int pass = 0; pass < 15; pass++) {
    audio_render(buffer.data(), 315);
    for (uint32_t i = 0; i < 315; i++) ASSERT_EQ(buffer[i], stream_frame(produced + i));
    produced += 315;
  }
  // 13 copies fill 4095 frames; the 14th and 15th would reach 4096 and are dropped.
  EXPECT_EQ(audio_queued_frames(), 4095u);
  for (uint32_t i = 0; i < 4095; i++) ASSERT_EQ(frame(i), stream_frame(i)) << i;
  EXPECT_EQ(frame(4095), 0);
  at(2000);
  EXPECT_EQ(audio_queued_frames(), 2095u);
  audio_render(buffer.data(), 315);
  EXPECT_EQ(frame(4095), stream_frame(produced));
  produced += 315;
  // An underrun of the monitoring ring is counted but leaves the recorded stream alone.
  fake.blocks += 4;
  audio_render(buffer.data(), 315);
  EXPECT_EQ(audio_underrun_count(), 1u);
  for (uint32_t i = 0; i < 315; i++) ASSERT_EQ(buffer[i], stream_frame(produced + i));
  EXPECT_EQ(frame(2000), stream_frame(produced));  // copied from the device's position
  fake.calls.clear();
  audio_stop();
  EXPECT_EQ(fake.calls, "stop unirq free ");
  EXPECT_EQ(audio_card_live(), 0);
}

TEST_F(AudioMixer, RecordingWithoutADevice) {
  fake.open_result = 1;
  EXPECT_EQ(audio_start_recording(), 1);
  EXPECT_EQ(audio_sound_on(), 1);
  EXPECT_EQ(audio_card_live(), 0);
  EXPECT_EQ(sample_bank.progress, nullptr);
  play_sample(load(counting_sample()), VOICE_LOOP, 256);
  fake.position_reads = 0;
  std::vector<int16_t> buffer(5000);  // more than one mix block at once
  audio_render(buffer.data(), 5000);
  for (uint32_t i = 0; i < 5000; i++) ASSERT_EQ(buffer[i], stream_frame(i));
  EXPECT_EQ(audio_queued_frames(), 0u);
  EXPECT_EQ(fake.position_reads, 0);
  audio_stop();
  EXPECT_EQ(audio_sound_on(), 0);
  EXPECT_EQ(fake.calls, "open ");
}

TEST_F(AudioMixer, PositionInMillisecondsOfTheNewestVoice) {
  fake.open_result = 1;
  audio_start_recording();
  const int slot = load(std::vector<int16_t>(3 * 44100, 0), 44100);
  ASSERT_GE(slot, 0);
  std::vector<int16_t> buffer(22050);
  play_sample(slot, VOICE_KEEP, 256);
  EXPECT_EQ(sample_position_ms(slot), 0u);
  audio_render(buffer.data(), 22050);  // two source frames per output frame
  EXPECT_EQ(sample_position_ms(slot), 1000u);
  play_sample(slot, VOICE_KEEP, 256);
  EXPECT_EQ(sample_position_ms(slot), 0u);
  audio_render(buffer.data(), 11025);
  EXPECT_EQ(sample_position_ms(slot), 500u);
  audio_render(buffer.data(), 1);
  EXPECT_EQ(sample_position_ms(slot), 500u);  // 22052 frames: 500.04 ms, rounded down
  audio_stop();
  EXPECT_EQ(sample_position_ms(slot), 0u);
  EXPECT_EQ(is_sample_playing(slot), 0);
}

TEST_F(AudioMixer, ReleaseStopsOnlyThatSlot) {
  start();
  const int a = load({1000});
  const int b = load({-7});
  play_sample(a, VOICE_LOOP, 256);
  play_sample(a, VOICE_LOOP, 256);
  play_sample(b, VOICE_LOOP, 256);
  release_sample(a);
  EXPECT_EQ(is_sample_playing(a), 0);
  EXPECT_EQ(is_sample_playing(b), 1);
  audio_pump();
  // The ramp leads from the last output (0, nothing was mixed yet) to the remaining voice.
  EXPECT_EQ(frame(0), 0);
  EXPECT_EQ(frames(512, 600), std::vector<int16_t>(600, -7));
}

}  // namespace

namespace {

// A sample that ends exactly with a block stays active until the next block finds its end.
TEST_F(AudioMixer, EndAtTheLastFrameOfABlock) {
  fake.open_result = 1;
  audio_start_recording();
  const int slot = load(std::vector<int16_t>(256, 5));
  play_sample(slot, VOICE_KEEP, 256);
  std::vector<int16_t> buffer(256);
  audio_render(buffer.data(), 256);
  EXPECT_EQ(buffer, std::vector<int16_t>(256, 5));
  EXPECT_EQ(is_sample_playing(slot), 1);
  audio_render(buffer.data(), 1);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(is_sample_playing(slot), 0);
}

}  // namespace
