// The band analyser on signals made here, and the composer's determinism and WAV output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "band/track_analysis.h"
#include "music/scores.h"
#include "music/synth.h"

namespace {

PcmTrack make(double seconds, const std::function<double(double)>& signal) {
  PcmTrack t;
  t.rate = 22050;
  t.samples.resize(size_t(seconds * 22050));
  for (size_t i = 0; i < t.samples.size(); i++)
    t.samples[i] = int16_t(std::lround(signal(double(i) / 22050.0) * 32767.0));
  return t;
}

const uint8_t* frame(const std::vector<uint8_t>& block, int i) { return block.data() + 8 + size_t(i) * 12; }

TEST(BandAnalysis, SilenceGivesZeros) {
  const std::vector<uint8_t> block = analyse_track(make(3.5, [](double) { return 0.0; }));
  ASSERT_EQ(block.size(), 8u + 151u * 12u + 8u);  // 3 whole seconds x 50 + 1 frames, trailer
  EXPECT_EQ(std::string(block.begin(), block.begin() + 4), "HBE1");
  EXPECT_EQ(block[4] | block[5] << 8, 151);
  EXPECT_EQ(block[6], 50);
  EXPECT_EQ(block[7], 12);
  for (size_t i = 8; i < block.size() - 8; i++) ASSERT_EQ(block[i], 0) << i;
}

// Triangular dither of one step, as a tool writes "silence" to 16 bits: -1, 0 or 1.
std::vector<int16_t> dithered_silence(size_t n) {
  std::vector<int16_t> s(n);
  uint32_t x = 12345;
  const auto next = [&x] { return (x = x * 1103515245u + 12345u) >> 16 & 0xFF; };
  for (size_t i = 0; i < n; i++) {
    const int v = int(next()) - int(next());  // triangular, -255..255
    s[i] = int16_t(v > 127 ? 1 : v < -127 ? -1 : 0);
  }
  return s;
}

// A track-relative scale never lifts noise out of nothing: the loudest of a track sets 240
// only down to a floor 33 dB below a full-scale sine; below it the floor sets it.
TEST(BandAnalysis, NoiseFromNothingStaysDark) {
  // At 96 kHz the top band holds nearly all of a white noise, and its weight lifts it most.
  for (const uint32_t rate : {22050u, 96000u}) {
    PcmTrack dither;
    dither.rate = rate;
    dither.samples = dithered_silence(size_t(rate) * 4);
    size_t nonzero = 0;
    for (int16_t v : dither.samples) nonzero += v != 0;
    ASSERT_GT(nonzero, dither.samples.size() / 5) << "the noise is there";
    const std::vector<uint8_t> block = analyse_track(dither);
    for (size_t i = 8; i < block.size() - 8; i++)
      ASSERT_EQ(block[i], 0) << rate << " Hz, byte " << (i - 8) % 12;
  }

  // A steady tone: its level byte is 240 down to the floor, then 5 a dB less.
  const struct {
    double db;  // below full scale
    int level;
  } tones[] = {{-6, 240}, {-30, 240}, {-40, 205}, {-60, 105}};
  for (const auto& t : tones) {
    const double g = std::pow(10.0, t.db / 20);
    const std::vector<uint8_t> b = analyse_track(make(2.0, [g](double s) { return g * std::sin(2 * M_PI * 700 * s); }));
    EXPECT_NEAR(frame(b, 50)[0], t.level, 1) << t.db << " dB";
  }
}

TEST(BandAnalysis, PureToneLightsItsBand) {
  // One tone well inside each band.
  const double tones[8] = {80, 220, 430, 850, 1700, 3300, 6000, 9200};
  for (int b = 0; b < 8; b++) {
    const double hz = tones[b];
    const std::vector<uint8_t> block = analyse_track(make(2.0, [hz](double s) { return 0.5 * std::sin(2 * M_PI * hz * s); }));
    const uint8_t* f = frame(block, 50);
    EXPECT_GE(f[3 + b], 235) << hz;
    for (int k = 0; k < 8; k++) {
      if (k == b) continue;
      EXPECT_LE(f[3 + k], f[3 + b] - 150) << hz << " Hz lights band " << k;
    }
    EXPECT_EQ(f[11], 0);
    EXPECT_EQ(f[1], 0) << "a steady tone has no onset";
  }
}

TEST(BandAnalysis, BrightnessRisesWithFrequency) {
  int previous = -1;
  for (double hz : {150.0, 600.0, 2400.0, 7000.0}) {
    const std::vector<uint8_t> block = analyse_track(make(2.0, [hz](double s) { return 0.5 * std::sin(2 * M_PI * hz * s); }));
    EXPECT_GT(frame(block, 50)[2], previous) << hz;
    previous = frame(block, 50)[2];
  }
}

TEST(BandAnalysis, ClickTrainGivesAnOnsetAtEachClick) {
  // A short burst every 250 ms from 0.5 s on, silence between.
  const std::vector<uint8_t> block = analyse_track(make(4.0, [](double s) {
    const double p = std::fmod(s, 0.25);
    return s >= 0.5 && p < 0.004 ? 0.8 * std::sin(2 * M_PI * 1000 * s) * (1.0 - p / 0.004) : 0.0;
  }));
  std::vector<int> onsets;
  for (int i = 0; i < 201; i++)
    if (frame(block, i)[1] != 0) {
      onsets.push_back(i);
      EXPECT_GE(frame(block, i)[1], 150) << "frame " << i;
    }
  ASSERT_EQ(onsets.size(), 14u);  // clicks at 0.5, 0.75, .., 3.75 s
  for (size_t k = 0; k < onsets.size(); k++) EXPECT_NEAR(onsets[k], 25 + 12.5 * double(k), 1.0) << k;
}

TEST(BandAnalysis, LouderPassageHasHigherLevel) {
  // The same chord twice, the second time 12 dB louder.
  const auto chord = [](double s) {
    const double g = s < 2.0 ? 0.12 : 0.48;
    return g * (std::sin(2 * M_PI * 220 * s) + std::sin(2 * M_PI * 1330 * s)) / 2;
  };
  const std::vector<uint8_t> block = analyse_track(make(4.0, chord));
  EXPECT_EQ(frame(block, 150)[0], 240);  // the loudest level of the track
  EXPECT_NEAR(frame(block, 50)[0], 240 - 12 * 5, 1);
  EXPECT_GT(frame(block, 150)[4], frame(block, 50)[4]);
}

TEST(BandAnalysis, ScalesAreRelativeToTheTrack) {
  // The whole track 12 dB louder gives the same block: only the shape of the music counts.
  const auto music = [](double s) { return std::sin(2 * M_PI * 300 * s) * (0.5 + 0.5 * std::sin(2 * M_PI * s)); };
  const std::vector<uint8_t> quiet = analyse_track(make(3.0, [&](double s) { return 0.1 * music(s); }));
  const std::vector<uint8_t> loud = analyse_track(make(3.0, [&](double s) { return 0.4 * music(s); }));
  size_t differ = 0;
  for (size_t i = 0; i < quiet.size() - 8; i++) differ += quiet[i] != loud[i];  // not the trailer
  EXPECT_LE(differ, quiet.size() / 100) << "rounding only";
}

TEST(BandAnalysis, FullScaleAtTheRateLimitsStaysInRange) {
  // The largest window (192 kHz) with a full-scale square wave, and the smallest (1 kHz) with
  // alternating extremes: the fixed-point spectrum must not overflow (UB is fatal in the
  // sanitizer build) and the loudest frames reach the top of the scale.
  for (const uint32_t rate : {192000u, 1000u}) {
    SCOPED_TRACE(rate);
    PcmTrack t;
    t.rate = rate;
    t.samples.resize(size_t(rate) * 2);
    for (size_t i = 0; i < t.samples.size(); i++)
      t.samples[i] = (i / (rate == 1000 ? 1 : 40)) % 2 ? int16_t(-32768) : int16_t(32767);
    const std::vector<uint8_t> block = analyse_track(t);
    ASSERT_EQ(block.size(), 8u + 101u * 12u + 8u);
    EXPECT_EQ(frame(block, 50)[0], 240);
  }
}

TEST(BandAnalysis, ReadsWavFilesAsTheShowDoes) {
  // 8-bit stereo at 11025 Hz: averaged to mono at its own rate.
  const char* path = "analysis_test.wav";
  FILE* f = std::fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  const uint8_t header[] = {'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                            16, 0, 0, 0, 1, 0, 2, 0, 0x11, 0x2B, 0, 0, 0x22, 0x56, 0, 0, 2, 0, 8, 0,
                            'd', 'a', 't', 'a', 8, 0, 0, 0, 0, 255, 128, 128, 255, 255, 0, 0};
  std::fwrite(header, 1, sizeof header, f);
  std::fclose(f);
  PcmTrack t;
  ASSERT_EQ(pcm_read_wav(path, &t), 0);
  EXPECT_EQ(t.rate, 11025u);
  ASSERT_EQ(t.samples.size(), 4u);
  EXPECT_EQ(t.samples[0], -128);  // (-32768 + 32512) / 2
  EXPECT_EQ(t.samples[1], 0);
  EXPECT_EQ(t.samples[2], 32512);
  EXPECT_EQ(t.samples[3], -32768);
  EXPECT_EQ(pcm_read_wav("no_such_file.wav", &t), 1);
  std::remove(path);
}

TEST(Composer, SameBytesEveryRun) {
  std::vector<int16_t> first, second;
  for (std::vector<int16_t>* out : {&first, &second}) {
    Track t(scores[14].seconds, scores[14].fade);
    scores[14].write(t);
    *out = master(t);
  }
  EXPECT_EQ(first, second);
}

}  // namespace
