// Band tracks: frame lookup, music time, onset window and band curve on blocks built here,
// with a real sample played by the device-less mixer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "audio/mixer.h"
#include "audio/output.h"
#include "audio/samples.h"
#include "band/band_live.h"
#include "band/band_track.h"

namespace {

// A block of count frames: byte k of frame i is (i + 7k) & 0xFF, except the onset byte,
// which is 0 unless set; the last byte is always 0.
struct Block {
  std::vector<uint8_t> b;
  explicit Block(int count, int fps = 50, int values = 12, const char* tag = "HBE1") {
    b.assign(8 + size_t(count) * 12, 0);
    std::memcpy(b.data(), tag, 4);
    b[4] = uint8_t(count & 0xFF);
    b[5] = uint8_t(count >> 8);
    b[6] = uint8_t(fps);
    b[7] = uint8_t(values);
    for (int i = 0; i < count; i++)
      for (int k = 0; k < 11; k++) b[8 + size_t(i) * 12 + k] = k == 1 ? 0 : uint8_t((i + 7 * k) & 0xFF);
  }
  void onset(int frame, int v) { b[8 + size_t(frame) * 12 + 1] = uint8_t(v); }
  const uint8_t* data() const { return b.data(); }
  uint32_t size() const { return uint32_t(b.size()); }
};

// The track's frame index behind a lookup, or -1 for the zero frame.
int index_of(const BandTrack& t, const BandFrame* f) {
  if (!t.frames || f < t.frames || f >= t.frames + t.count) {
    for (uint8_t v : f->v) EXPECT_EQ(v, 0);
    return -1;
  }
  return int(f - t.frames);
}

class BandTrackTest : public ::testing::Test {
 protected:
  void TearDown() override { band_close(&track); }
  BandTrack track{};
};

TEST_F(BandTrackTest, FrameLookup) {
  Block block(100);
  ASSERT_LT(band_open(&track, "audios\\NONE.WAV", block.data(), block.size()), 0);
  EXPECT_EQ(track.sample, -1);
  EXPECT_EQ(track.count, 100);
  EXPECT_EQ(track.fps, 50);
  const struct {
    int32_t ms;
    int index;
  } cases[] = {{0, 0}, {19, 0}, {20, 1}, {1999, 99}, {2000, -1}, {-1, -1}, {-20, -1}, {1000000, -1}};
  for (const auto& c : cases) EXPECT_EQ(index_of(track, band_frame_at(&track, c.ms)), c.index) << c.ms;
}

TEST_F(BandTrackTest, InvalidBlocksGiveTheZeroFrame) {
  Block bad_tag(10, 50, 12, "HBE2"), bad_values(10, 50, 11), no_fps(10, 0);
  for (const Block* b : {&bad_tag, &bad_values, &no_fps}) {
    band_open(&track, "audios\\NONE.WAV", b->data(), b->size());
    EXPECT_EQ(track.frames, nullptr);
    EXPECT_EQ(track.count, 0);
    EXPECT_EQ(index_of(track, band_frame_at(&track, 0)), -1);
    EXPECT_EQ(band_peak_onset(&track, -1, 5000), 0);
  }
  band_open(&track, "audios\\NONE.WAV", nullptr, 0);
  EXPECT_EQ(index_of(track, band_frame_at(&track, 40)), -1);

  // A block shorter than its header says is refused; a longer one is read as far as it says.
  Block ten(10);
  const struct {
    uint32_t size;
    int count;
  } sizes[] = {
      {0, 0}, {7, 0}, {8, 0}, {8 + 10 * 12 - 1, 0}, {8 + 10 * 12, 10}, {8 + 10 * 12 + 5, 10},
  };
  for (const auto& c : sizes) {
    band_open(&track, "audios\\NONE.WAV", ten.data(), c.size);
    EXPECT_EQ(track.count, c.count) << c.size;
    EXPECT_EQ(track.frames != nullptr, c.count != 0) << c.size;
  }
}

TEST_F(BandTrackTest, OtherFrameRates) {
  Block block(30, 10);
  band_open(&track, "audios\\NONE.WAV", block.data(), block.size());
  EXPECT_EQ(index_of(track, band_frame_at(&track, 99)), 0);
  EXPECT_EQ(index_of(track, band_frame_at(&track, 100)), 1);
  EXPECT_EQ(index_of(track, band_frame_at(&track, 3000)), -1);
}

TEST_F(BandTrackTest, OnsetWindow) {
  Block block(120);
  block.onset(0, 9);
  block.onset(74, 250);  // just outside the 26 frames up to 2000 ms
  block.onset(75, 40);
  block.onset(100, 30);
  block.onset(101, 200);  // after the current time
  band_open(&track, "audios\\NONE.WAV", block.data(), block.size());
  const struct {
    int32_t previous, current;
    int peak;
  } cases[] = {
      {2000, 2000, 0},   // no frame examined
      {0, 2000, 40},     // frames 75..100 only
      {1480, 2000, 40},  // frames 75..100
      {1460, 2000, 40},  // 74..100 asked, 27 frames: the last 26 only
      {1460, 1980, 250},  // 74..99, 26 frames: all of them
      {1500, 2000, 30},  // frames 76..100
      {-1, 0, 9},        // a scene that starts at -1 sees frame 0
      {0, 19, 0},        // frame 1 lies after 19 ms: nothing new
      {1999, 2020, 200},
      {2020, 900000, 0},  // beyond the data: the last frames only
      {-1, -40, 0},  // a time before the music
  };
  for (const auto& c : cases)
    EXPECT_EQ(band_peak_onset(&track, c.previous, c.current), c.peak) << c.previous << ".." << c.current;
}

TEST(BandCurve, ReadsTheBandsAsACurve) {
  BandFrame f{};
  const uint8_t bands[8] = {10, 60, 90, 100, 230, 50, 20, 255};
  std::memcpy(f.v + BAND_FIRST, bands, 8);
  // c = p x 1792 / 319: 160 -> 898 (band 3, 130/256 of the way to band 4), 159 -> 893.
  const struct {
    int p, w, v;
  } cases[] = {
      {0, 320, 10},
      {319, 320, 255},
      {160, 320, (230 * 130 + 100 * 126) >> 8},
      {159, 320, (230 * 125 + 100 * 131) >> 8},
      {1, 12, (60 * 162 + 10 * 94) >> 8},  // 1 x 1792 / 11 = 162
      {11, 12, 255},
      {0, 1, 10},   // a width below 2 divides by 1
      {1, 1, 255},  // past the last band
      {-5, 320, 10},  // before the first band: the first band, not memory before it
  };
  for (const auto& c : cases) EXPECT_EQ(band_curve(&f, c.p, c.w), c.v) << c.p << "/" << c.w;
}

// A 22050 Hz mono file of frames samples in the working directory's audios folder.
void write_wav(const char* path, uint32_t frames) {
  mkdir("audios", 0755);
  FILE* f = std::fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  const uint32_t data = frames * 2;
  const uint32_t header[] = {0x46464952u, 36 + data, 0x45564157u, 0x20746D66u, 16,
                             0x00010001u, 22050,     44100,       0x00100002u, 0x61746164u, data};
  std::fwrite(header, 4, 11, f);  // little-endian host
  std::vector<int16_t> pcm(frames, 1000);
  std::fwrite(pcm.data(), 2, frames, f);
  std::fclose(f);
}

class BandTrackPlaying : public BandTrackTest {
 protected:
  void SetUp() override {
    audio_use_output(nullptr);
    audio_start_recording();  // device-less: the mixer runs when audio_render asks
    write_wav("audios/BANDT.WAV", 22050);  // one second
  }
  void TearDown() override {
    band_close(&track);
    audio_stop();
  }
  static void render(int frames) {
    std::vector<int16_t> buffer(static_cast<size_t>(frames));
    audio_render(buffer.data(), frames);
  }
};

TEST_F(BandTrackPlaying, MusicTimeFollowsTheSample) {
  Block block(60);
  ASSERT_GE(band_open(&track, "AUDIOS\\bandt.wav", block.data(), block.size()), 0);
  EXPECT_EQ(band_music_time(&track, 5000), 0u);  // before band_start, whatever the scene time
  band_start(&track, 400);
  EXPECT_EQ(track.start_ms, 400u);
  EXPECT_EQ(is_sample_playing(track.sample), 1);
  // Recording: the sound of the next frame starts at the read position, so no lead.
  EXPECT_EQ(audio_lead_ms(), 0);
  EXPECT_EQ(band_music_time(&track, 600), 0u);
  render(3308);
  EXPECT_EQ(sample_position_ms(track.sample), 150u);
  EXPECT_EQ(band_music_time(&track, 600), 150u);
  render(23);
  EXPECT_EQ(band_music_time(&track, 600), 151u);  // 3331 frames
  render(7694);
  EXPECT_EQ(band_music_time(&track, 900), 500u);
  render(13230);                                   // past the end of the one-second sample
  EXPECT_EQ(is_sample_playing(track.sample), 0);
  EXPECT_EQ(band_music_time(&track, 1700), 1300u);  // on from the scene clock
  EXPECT_EQ(band_music_time(&track, 300), 0u);
  const int slot = track.sample;
  band_close(&track);
  EXPECT_EQ(sample_info(slot, nullptr, nullptr, nullptr), AUDIO_BAD_SLOT) << "the slot is freed";
  EXPECT_EQ(track.sample, -1);
  EXPECT_EQ(track.frames, nullptr);
  EXPECT_EQ(track.count, 0);
  EXPECT_EQ(track.started, 0);
}

TEST_F(BandTrackTest, WithoutSoundTheSceneClockDrives) {
  Block block(60);
  EXPECT_LT(band_open(&track, "audios\\M02.WAV", block.data(), block.size()), 0);  // sound is off
  band_start(&track, 100);
  EXPECT_EQ(band_music_time(&track, 100), 0u);
  EXPECT_EQ(band_music_time(&track, 2100), 2000u);
}

}  // namespace

// Live sound in place of the WAV: no WAV is loaded, the music time is the stream time shown
// less that of band_start, and the frames and onsets are the live analysis's.
TEST(BandTrackLive, TakesTimeAndFramesFromTheLiveAnalysis) {
  BandLive live{};
  ASSERT_EQ(band_live_open(&live, 22050), 1);
  // 1 s of silence, then a click at 1.0 s, then silence again.
  std::vector<int16_t> sound(22050 * 2, 0);
  for (int i = 0; i < 100; i++) sound[22050 + size_t(i)] = int16_t(i % 2 ? 30000 : -30000);
  band_live_feed(&live, sound.data(), 22050 / 2);
  band_live_show(&live, 500);
  band_use_live(&live);
  BandTrack t;
  EXPECT_EQ(band_open(&t, "audios\\NOWHERE.WAV", nullptr, 0), -1);
  EXPECT_EQ(band_music_time(&t, 999), 0u) << "before band_start";
  band_start(&t, 40);
  const uint32_t base = live.shown_ms;
  EXPECT_EQ(base, band_live_ready_ms(&live)) << "held to what is analysed";
  band_live_feed(&live, sound.data() + 22050 / 2, 22050 * 3 / 2);
  band_live_show(&live, 1500);
  EXPECT_EQ(band_music_time(&t, 0), 1500 - base);
  // The click lies in the frames about 1000 ms of stream time, 1000 - base of music time.
  const int32_t click = int32_t(1000 - base);
  EXPECT_GT(band_frame_at(&t, click)->v[BAND_LEVEL], 200);
  EXPECT_EQ(band_frame_at(&t, click - 200)->v[BAND_LEVEL], 0);
  EXPECT_EQ(band_frame_at(&t, -1)->v[BAND_LEVEL], 0);
  EXPECT_GT(band_peak_onset(&t, click - 100, click + 40), 100);
  EXPECT_EQ(band_peak_onset(&t, click + 100, click + 400), 0);
  band_close(&t);
  band_use_live(nullptr);
  band_live_close(&live);
}
