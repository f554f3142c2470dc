// The live band analysis against the build's, on the composed tracks and on signals made here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "band/band_live.h"
#include "band/track_analysis.h"

namespace {

std::vector<int16_t> make(double seconds, const std::function<double(double)>& signal) {
  std::vector<int16_t> s(size_t(seconds * 22050));
  for (size_t i = 0; i < s.size(); i++) s[i] = int16_t(std::lround(signal(double(i) / 22050.0) * 32767.0));
  return s;
}

// Feeds the samples in uneven pieces, as a capture device delivers them (then silence, as the
// build's analysis pads a track), and collects frames 0..frames-1 as they complete.
std::vector<BandFrame> live_frames(const std::vector<int16_t>& samples, uint32_t frames,
                                   uint32_t first_piece = 1) {
  BandLive live{};
  EXPECT_EQ(band_live_open(&live, 22050), 1);
  std::vector<BandFrame> out;
  size_t at = 0;
  uint32_t piece = first_piece;
  while (out.size() < frames) {
    const size_t left = samples.size() - std::min(at, samples.size());
    const uint32_t n = uint32_t(std::min<size_t>(piece, left));
    band_live_feed(&live, n > 0 ? samples.data() + at : nullptr, n > 0 ? n : piece);
    at += n > 0 ? n : piece;
    piece = piece * 7 % 509 + 1;
    // A frame is complete in the very call that brings its window's last sample.
    EXPECT_LT(live.fed, band_live_frame_end(&live, live.ready));
    while (out.size() < live.ready && out.size() < frames)
      out.push_back(*band_live_frame(&live, uint32_t(out.size())));
  }
  band_live_close(&live);
  return out;
}

const uint8_t* block_frame(const std::vector<uint8_t>& block, size_t i) { return block.data() + 8 + i * 12; }

// Stated tolerance, once the running scale has settled (from 5 s on): the level and the eight
// band bytes differ from the build's by at most 28 on average in every track and 16 over all;
// the brightness byte is the same wherever both levels are above 0; an onset of strength 40 or
// more in either analysis has one in the other within a frame, for 90% of them over all tracks
// and 40% in every track (a reverberant track's decays weigh differently when only
// the past can be judged).
TEST(BandLive, FollowsTheBuildsAnalysisOnTheComposedTracks) {
  const std::string users = DEMO_USER_TRACKS;
  long all_sum = 0, all_count = 0;
  int all_strong[2] = {}, all_matched[2] = {};
  for (int track = 1; track <= 15; track++) {
    char name[8];
    std::snprintf(name, sizeof name, "M%02d", track);
    if (users.find(name) != std::string::npos) continue;  // the user's own, not composed here
    PcmTrack t;
    ASSERT_EQ(pcm_read_wav((std::string(DEMO_BINARY_DIR) + "/audios/" + name + ".WAV").c_str(), &t),
              PCM_OK) << name;
    ASSERT_EQ(t.rate, 22050u);
    const std::vector<uint8_t> block = analyse_track(t);
    const uint32_t count = uint32_t(block[4] | block[5] << 8);
    const std::vector<BandFrame> live = live_frames(t.samples, count);
    long sum = 0, values = 0;
    int strong[2] = {}, matched[2] = {};
    for (size_t f = 250; f < count; f++) {
      const uint8_t* b = block_frame(block, f);
      for (int k : {0, 3, 4, 5, 6, 7, 8, 9, 10}) {
        sum += std::abs(int(live[f].v[k]) - b[k]);
        values++;
      }
      if (b[0] > 0 && live[f].v[0] > 0) {
        EXPECT_EQ(live[f].v[2], b[2]) << name << " frame " << f;
      }
      const auto has_onset_near = [&](bool in_live) {
        for (size_t g = f - 1; g <= f + 1 && g < count; g++)
          if ((in_live ? live[g].v[1] : block_frame(block, g)[1]) > 0) return true;
        return false;
      };
      if (b[1] >= 40) {
        strong[0]++;
        matched[0] += has_onset_near(true);
      }
      if (live[f].v[1] >= 40) {
        strong[1]++;
        matched[1] += has_onset_near(false);
      }
      EXPECT_EQ(live[f].v[11], 0);
    }
    const double mean = double(sum) / double(values);
    std::printf("%s: mean difference %.1f; strong onsets: build %d (%d in live), live %d (%d in build)\n",
                name, mean, strong[0], matched[0], strong[1], matched[1]);
    EXPECT_LE(mean, 28.0) << name;
    for (int k = 0; k < 2; k++) {
      EXPECT_GE(matched[k] * 5, strong[k] * 2) << name << (k ? " live" : " build");
      all_strong[k] += strong[k];
      all_matched[k] += matched[k];
    }
    all_sum += sum;
    all_count += values;
  }
  ASSERT_GT(all_count, 0);
  EXPECT_LE(double(all_sum) / double(all_count), 16.0);
  for (int k = 0; k < 2; k++) EXPECT_GE(all_matched[k] * 10, all_strong[k] * 9) << k;
}

TEST(BandLive, HowTheSamplesArriveChangesNothing) {
  const std::vector<int16_t> music = make(4.0, [](double s) {
    return 0.3 * std::sin(2 * M_PI * 440 * s) * (std::fmod(s, 0.5) < 0.1 ? 1.0 : 0.2);
  });
  const std::vector<BandFrame> first = live_frames(music, 190, 1);
  for (uint32_t piece : {2u, 441u, 500u, 4096u, 20000u}) {
    const std::vector<BandFrame> other = live_frames(music, 190, piece);
    for (size_t f = 0; f < first.size(); f++)
      ASSERT_EQ(std::memcmp(first[f].v, other[f].v, 12), 0) << "pieces from " << piece << ", frame " << f;
  }
}

TEST(BandLive, SilenceGivesZeros) {
  const std::vector<BandFrame> frames = live_frames(std::vector<int16_t>(22050 * 3, 0), 150);
  for (size_t f = 0; f < frames.size(); f++)
    for (int k = 0; k < 12; k++) ASSERT_EQ(frames[f].v[k], 0) << f << " " << k;
}

// A silence dithered to 16 bits (-1, 0 or 1) stays dark as the build's analysis keeps it: the
// running reference never sinks below its floor.
TEST(BandLive, DitheredSilenceGivesZeros) {
  std::vector<int16_t> s(22050 * 4);
  uint32_t x = 12345;
  const auto next = [&x] { return (x = x * 1103515245u + 12345u) >> 16 & 0xFF; };
  for (int16_t& v : s) {
    const int d = int(next()) - int(next());
    v = int16_t(d > 127 ? 1 : d < -127 ? -1 : 0);
  }
  const std::vector<BandFrame> frames = live_frames(s, 200);
  for (size_t f = 0; f < frames.size(); f++)
    for (int k = 0; k < 12; k++) ASSERT_EQ(frames[f].v[k], 0) << f << " " << k;
}

TEST(BandLive, ALoudClickAfterSilenceDoesNotBlankTheNextSeconds) {
  // 2 s of silence, a full-scale click of 5 ms at 2 s, then a chord 20 dB below full scale;
  // the same without the click for comparison.
  const auto chord = [](double s) {
    return s < 2.1 ? 0.0 : 0.05 * (std::sin(2 * M_PI * 220 * s) + std::sin(2 * M_PI * 1760 * s));
  };
  const auto click = [&](double s) { return s >= 2.0 && s < 2.005 ? 1.0 : chord(s); };
  const std::vector<BandFrame> with = live_frames(make(6.0, click), 300);
  const std::vector<BandFrame> without = live_frames(make(6.0, chord), 300);
  EXPECT_GE(with[100].v[0], 200) << "the click itself shows";
  for (size_t f = 110; f < 300; f++) {
    // The chord lights its bands from its start, not after the click has been forgotten.
    EXPECT_GE(with[f].v[0], without[f].v[0] - 30) << f;
    EXPECT_GE(with[f].v[0], 150) << f;
    EXPECT_GE(with[f].v[3 + 1], 150) << f;
  }
}

TEST(BandLive, AQuieterPassageFillsTheRangeAgainWithinSeconds) {
  // 4 s of a chord, then the same chord 10 dB quieter: within 6 s it is back where it was. A
  // steady sound stands at the reference, 7 dB (35 steps) below 240.
  const auto chord = [](double s) {
    const double g = s < 4.0 ? 0.5 : 0.5 / std::sqrt(10.0);
    return g * (std::sin(2 * M_PI * 220 * s) + std::sin(2 * M_PI * 1330 * s)) / 2;
  };
  const std::vector<BandFrame> frames = live_frames(make(12.0, chord), 600);
  EXPECT_NEAR(frames[190].v[0], 205, 6) << "settled on the loud chord";
  EXPECT_NEAR(frames[210].v[0], 205 - 10 * 5, 10) << "the step down shows at first";
  EXPECT_NEAR(frames[500].v[0], 205, 6) << "and is followed within 6 s";
}

TEST(BandLive, ClicksGiveOnsetsAtTheBuildsFrames) {
  const auto clicks = [](double s) {
    const double p = std::fmod(s, 0.25);
    return s >= 0.5 && p < 0.004 ? 0.8 * std::sin(2 * M_PI * 1000 * s) * (1.0 - p / 0.004) : 0.0;
  };
  PcmTrack t;
  t.rate = 22050;
  t.samples = make(4.0, clicks);
  const std::vector<uint8_t> block = analyse_track(t);
  const std::vector<BandFrame> live = live_frames(t.samples, 201);
  std::vector<int> built, heard;
  for (int f = 0; f < 201; f++) {
    if (block_frame(block, size_t(f))[1] > 0) built.push_back(f);
    if (live[size_t(f)].v[1] > 0) heard.push_back(f);
  }
  ASSERT_EQ(heard.size(), built.size());
  for (size_t k = 0; k < heard.size(); k++) EXPECT_NEAR(heard[k], built[k], 1) << k;
}

TEST(BandLive, RefusesWhatTheBuildsAnalysisRefuses) {
  BandLive live{};
  EXPECT_EQ(band_live_open(&live, 500), 0);
  EXPECT_EQ(live.work, nullptr);
  band_live_close(&live);
  EXPECT_EQ(band_live_open(&live, 48000), 1);
  band_live_feed(&live, nullptr, 48000);
  // Frames 0..47: frame 48's window (4096 samples, centred on 48 x 960 + 480) ends past 1 s.
  EXPECT_EQ(live.ready, 48u);
  EXPECT_EQ(band_live_frame_end(&live, 48), 48u * 960 + 480 + 2048);
  EXPECT_EQ(band_live_ready_ms(&live), 959u);
  band_live_show(&live, 5000);
  EXPECT_EQ(live.shown_ms, 959u) << "held to the complete frames";
  band_live_close(&live);
}

}  // namespace
