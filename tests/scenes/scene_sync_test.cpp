// Picture and sound in step in a recording: scene 5 (one clock dot lit per strong onset)
// recorded by the real program over a track of clicks that this test writes into the working
// directory's audios/ folder, where the show looks for its music first.
//
// The test puts one click on each strong onset of the band data compiled into the program
// (made from the build's M04 track). That file is not the build's M04, so the scene analyses it
// at setup and its picture follows those clicks. The recording must then show every reaction
// in the drawn frame that holds its click's sound, or in the next one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "band/band_data.h"
#include "band/band_track.h"
#include "tests/platform/run_demo.h"

namespace {

constexpr int RATE = 22050;
constexpr int SAMPLES_PER_FRAME = RATE / 70;  // 315
constexpr int SECONDS = 12;
constexpr int HAND_ONSET = 100;  // scene 5 moves its hand on onsets above this

std::vector<uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void put_u32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}
void put_u16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

// 22050 Hz 16-bit mono: silence with a 5 ms click (a decaying square) at each sample index.
void write_clicks(const std::string& path, const std::vector<int>& at, int total) {
  std::vector<int16_t> pcm(size_t(total), 0);
  for (int s : at) {
    for (int i = 0; i < 110 && s + i < total; i++) {
      pcm[size_t(s + i)] = int16_t(((i / 4) % 2 ? -1 : 1) * (24000 - 200 * i));
    }
  }
  std::vector<uint8_t> b;
  for (char c : std::string("RIFF")) b.push_back(uint8_t(c));
  put_u32(b, uint32_t(36 + 2 * total));
  for (char c : std::string("WAVEfmt ")) b.push_back(uint8_t(c));
  put_u32(b, 16);
  put_u16(b, 1);
  put_u16(b, 1);
  put_u32(b, RATE);
  put_u32(b, 2 * RATE);
  put_u16(b, 2);
  put_u16(b, 16);
  for (char c : std::string("data")) b.push_back(uint8_t(c));
  put_u32(b, uint32_t(2 * total));
  for (int16_t v : pcm) put_u16(b, uint16_t(v));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The onsets scene 5 reacts to, as sample indices of their band frames' starts, at least
// 400 ms apart so that each reaction stands alone.
std::vector<int> strong_onsets(int limit_ms) {
  uint32_t size = 0;
  const uint8_t* block = band_block(5, &size);
  std::vector<int> at;
  if (block == nullptr || size < 8) return at;
  const int count = block[4] | block[5] << 8, fps = block[6];
  int last_ms = -100000;
  for (int f = 0; f < count && 8 + 12 * (f + 1) <= int(size); f++) {
    const int ms = f * 1000 / fps;
    if (ms > limit_ms) break;
    if (block[8 + 12 * f + BAND_ONSET] <= HAND_ONSET) continue;
    if (ms - last_ms >= 400) at.push_back(int(int64_t(f) * RATE / fps));
    last_ms = ms;
  }
  return at;
}

// Recorded frame of each click in the file's sound: the frame whose 315 samples hold its
// first loud sample after a stretch of silence.
std::vector<int> click_frames(const std::vector<uint8_t>& pcm) {
  std::vector<int> frames;
  const size_t n = pcm.size() / 2;
  size_t quiet = 0;
  for (size_t i = 0; i < n; i++) {
    const int v = int16_t(uint16_t(pcm[2 * i] | pcm[2 * i + 1] << 8));
    if (v > 8000 || v < -8000) {
      if (quiet > 2000) frames.push_back(int(i / SAMPLES_PER_FRAME));
      quiet = 0;
    } else {
      quiet++;
    }
  }
  return frames;
}

// Recorded frames in which part of the picture lights up: many pixels much brighter than in
// the frame before (a dot lit by the hand; its fading only darkens).
std::vector<int> reaction_frames(const std::vector<uint8_t>& grey) {
  std::vector<int> frames;
  const size_t px = 320 * 200, n = grey.size() / px;
  for (size_t f = 1; f < n; f++) {
    int brighter = 0;
    for (size_t i = 0; i < px; i++) brighter += grey[f * px + i] > grey[(f - 1) * px + i] + 40;
    if (brighter >= 20) frames.push_back(int(f));
  }
  return frames;
}

}  // namespace

TEST(SceneSync, EveryReactionInTheDrawnFrameOfItsClick) {
  const std::string dir = fresh_dir("scene-sync");
  const std::vector<int> onsets = strong_onsets((SECONDS - 1) * 1000);
  ASSERT_GE(onsets.size(), 3u) << "the build's M04 data has too few strong onsets";
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/audios'").c_str()), 0);
  write_clicks(dir + "/audios/m04.wav", onsets, SECONDS * RATE);
  std::ofstream(dir + "/list.txt") << "5\n";

  const DemoRun run = run_demo({"/PLAY", "list.txt", "/REC", "sync.avi", "/FAST", "/TIME",
                                std::to_string(SECONDS), "/FADE", "0"},
                               dir, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, -1);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;

  const std::string avi = dir + "/sync.avi";
  const std::string decode = "ffmpeg -nostdin -v error -y -i '" + avi +
                             "' -map 0:v -f rawvideo -pix_fmt gray '" + avi +
                             ".grey' -map 0:a -f s16le '" + avi + ".pcm'";
  ASSERT_EQ(std::system(decode.c_str()), 0);
  const std::vector<int> clicks = click_frames(read_all(avi + ".pcm"));
  const std::vector<int> reactions = reaction_frames(read_all(avi + ".grey"));
  ASSERT_EQ(clicks.size(), onsets.size()) << "the recorded sound holds the test's clicks";

  // The scene draws on every second tick, so the sound of recorded frame k is shown by the
  // drawn frame at k or k - 1; the next drawn frame appears two recorded frames later.
  for (int k : clicks) {
    int lag = -1;
    for (int r : reactions) {
      if (r >= k - 1) {
        lag = r - k;
        break;
      }
    }
    EXPECT_GE(lag, -1) << "no reaction after the click of frame " << k;
    EXPECT_LE(lag, 2) << "the picture reacts " << lag << " frames after the click of frame " << k;
  }
}
