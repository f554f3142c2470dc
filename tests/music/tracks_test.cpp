// The shipped tracks and the blocks compiled into the program: the WAV files the show plays,
// blocks made from exactly those files, and in each block the events its scene reacts to.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "band/band_analysis.h"
#include "band/band_data.h"
#include "band/track_analysis.h"
#include "tests/music/scene_cues.h"

namespace {

// The track each poem scene plays, and the scenes' lengths in seconds.
const char* const scene_track[18] = {nullptr, "M02", "M07", "M01", "M03", "M04", "M05",
                                     "M06",   "M07", "M08", "M09", "M10", "M10", "M11",
                                     "M12",   "M13", "M14", "M15"};

bool user_track(const std::string& name) {
  const std::string users = DEMO_USER_TRACKS;
  return users.find(name) != std::string::npos;
}

std::string wav_path(const std::string& name) { return std::string(DEMO_BINARY_DIR) + "/audios/" + name + ".WAV"; }

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::vector<uint8_t> b;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return b;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
  std::fclose(f);
  return b;
}

TEST(Tracks, FifteenComposedTracks) {
  for (int m = 1; m <= 15; m++) {
    char name[4];
    std::snprintf(name, sizeof name, "M%02d", m);
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = file_bytes(wav_path(name));
    ASSERT_GE(bytes.size(), 44u) << "the build puts every track in audios/";
    if (user_track(name)) continue;  // the user's own music: not ours to judge
    // RIFF/WAVE, integer PCM, mono, 22050 Hz, 16 bits.
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(bytes[20] | bytes[21] << 8, 1);
    EXPECT_EQ(bytes[22] | bytes[23] << 8, 1);
    EXPECT_EQ(bytes[24] | bytes[25] << 8 | bytes[26] << 16, 22050);
    EXPECT_EQ(bytes[34], 16);
    PcmTrack t;
    ASSERT_EQ(pcm_read_wav(wav_path(name).c_str(), &t), 0);
    // At least as long as the longest scene that plays it.
    double longest = 0;
    for (int s = 1; s <= 17; s++)
      if (std::string(scene_track[s]) == name) longest = std::max(longest, scene_seconds(s));
    EXPECT_GE(double(t.samples.size()) / 22050.0, longest);
    // Starts in silence, ends in silence, peaks at or below -1 dBFS (29204).
    int peak = 0;
    for (int16_t v : t.samples) peak = std::max(peak, std::abs(int(v)));
    EXPECT_LE(peak, 29204);
    EXPECT_GT(peak, 8000);  // not silent
    for (size_t i = 0; i < 22050 / 20; i++) ASSERT_EQ(t.samples[i], 0) << "first 50 ms, frame " << i;
    for (size_t i = t.samples.size() - 22050 / 10; i < t.samples.size(); i++) ASSERT_EQ(t.samples[i], 0) << "last 100 ms";
  }
}

TEST(Tracks, BlocksMadeFromTheTracksThatTheScenesPlay) {
  EXPECT_EQ(band_block(0, nullptr), nullptr);
  EXPECT_EQ(band_block(18, nullptr), nullptr);
  uint32_t size = 99;
  EXPECT_EQ(band_block(-1, &size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(band_block(2, nullptr), band_block(8, nullptr));
  EXPECT_EQ(band_block(11, nullptr), band_block(12, nullptr));
  for (int s = 1; s <= 17; s++) {
    SCOPED_TRACE("scene " + std::to_string(s));
    const uint8_t* b = band_block(s, &size);
    ASSERT_NE(b, nullptr);
    if (s == 8 || s == 12) continue;  // the same block as scene 2 or 11
    PcmTrack t;
    ASSERT_EQ(pcm_read_wav(wav_path(scene_track[s]).c_str(), &t), 0);
    const std::vector<uint8_t> expected = analyse_track(t);
    ASSERT_EQ(size, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), b));
    const int count = b[4] | b[5] << 8;
    EXPECT_EQ(size, 8u + 12u * uint32_t(count) + 8u);
    uint32_t print = 0;
    ASSERT_EQ(band_block_fingerprint(b, size, &print), 1);
    EXPECT_EQ(print,
              band_fingerprint(t.samples.data(), uint32_t(t.samples.size()), t.rate, nullptr));
    EXPECT_EQ(count % 50, 1);
    EXPECT_GE(count, int(scene_seconds(s)) * 50 - 100) << "covers the scene but its fade";
    for (int i = 0; i < count; i++) ASSERT_EQ(b[8 + 12 * i + 11], 0);
  }
}

#ifdef DEMO_ANALYSE32
TEST(Tracks, The32BitAnalysisGivesTheSameBytes) {
  // The composed tracks, whose blocks are compiled in, analysed by the 32-bit x87 build.
  for (const char* name : {"M01", "M02", "M12"}) {
    SCOPED_TRACE(name);
    const std::string out = std::string(name) + ".x87.hbe";
    const std::string command = std::string(DEMO_ANALYSE32) + " " + wav_path(name) + " " + out;
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<uint8_t> b32 = file_bytes(out);
    PcmTrack t;
    ASSERT_EQ(pcm_read_wav(wav_path(name).c_str(), &t), 0);
    EXPECT_TRUE(b32 == analyse_track(t));
  }
}
#endif

TEST(Tracks, EveryPictureGetsItsCues) {
  for (int s = 1; s <= 17; s++) {
    if (user_track(scene_track[s])) continue;
    for (const Cue& c : scene_cues(s, band_block(s, nullptr)))
      EXPECT_TRUE(c.ok) << "scene " << s << " (" << scene_track[s] << "): " << c.name << ": " << c.measured;
  }
}

}  // namespace
