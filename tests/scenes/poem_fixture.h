// What the poem scenes' picture tests share: band frames built in the test, and a fixture that
// runs a scene's setup as the show does, then hands its track the test's frames, so that the
// picture routine can be called directly, before the mosaic rewrites the picture.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/headless/headless.h"
#include "scenes/poem_scene.h"
#include "video/display.h"
#include "video/framebuffer.h"

inline uint8_t pixel(int x, int y) { return frame_pixels[y * SCREEN_W + x]; }

// Pixels of p (64000 of them) whose index lies in lo..hi.
inline int count_values(const uint8_t* p, int lo, int hi) {
  int n = 0;
  for (int i = 0; i < SCREEN_BYTES; i++) n += p[i] >= lo && p[i] <= hi;
  return n;
}

// Band data made in the test: frames of zeros, set byte by byte; frame k covers k * 20 ms.
struct Frames {
  std::vector<BandFrame> v;
  explicit Frames(int count) : v(static_cast<size_t>(count)) {
    std::memset(v.data(), 0, v.size() * sizeof(BandFrame));
  }
  Frames& set(int frame, int byte, int value) {
    v[static_cast<size_t>(frame)].v[byte] = static_cast<uint8_t>(value);
    return *this;
  }
  // All eight bands of a frame.
  Frames& bands(int frame, int value) {
    for (int b = BAND_FIRST; b < BAND_FIRST + 8; b++) set(frame, b, value);
    return *this;
  }
  // One byte of every frame.
  Frames& all(int byte, int value) {
    for (size_t k = 0; k < v.size(); k++) set(static_cast<int>(k), byte, value);
    return *this;
  }
  // The three highest bands of a frame.
  Frames& treble(int frame, int value) {
    return set(frame, 8, value).set(frame, 9, value).set(frame, 10, value);
  }
};

class PoemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_use();
    if (frame_pixels == nullptr) {
      ASSERT_EQ(framebuffer_create(), 1);
    }
  }
  void TearDown() override {
    if (scene != nullptr) poem_scene_teardown(*scene);
  }
  // The scene's setup as the show runs it (after tearing down the one opened before), then the
  // test's frames in place of its track's.
  void open(PoemScene& s, Frames& f) {
    if (scene != nullptr) poem_scene_teardown(*scene);
    scene = &s;
    poem_scene_setup(s);
    s.track.frames = f.v.data();
    s.track.count = static_cast<int>(f.v.size());
    s.track.fps = 50;
  }
  void draw(int32_t t, uint32_t elapsed = 0) { scene->script->draw(*scene, elapsed, t); }
  // Pixels of the frame buffer whose index lies in lo..hi.
  int count_in(int lo, int hi) const { return count_values(frame_pixels, lo, hi); }
  PoemScene* scene = nullptr;
};
