// The band-block lookups on arbitrary blocks and times. Input: the block's length (2 bytes,
// little-endian), the block, then lookups of 9 bytes each: a selector and two signed 32-bit
// values (two times, or a time that is also the curve's position, and its width).
#include <array>
#include <cstdlib>
#include <cstring>

#include "band/band_track.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

void put32(FuzzInput& b, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

FuzzInput block(const char* tag, int count, int fps, int values, int frames_present) {
  FuzzInput b(tag, tag + 4);
  b.push_back(static_cast<uint8_t>(count));
  b.push_back(static_cast<uint8_t>(count >> 8));
  b.push_back(static_cast<uint8_t>(fps));
  b.push_back(static_cast<uint8_t>(values));
  for (int f = 0; f < frames_present; f++) {
    for (int v = 0; v < 12; v++) b.push_back(static_cast<uint8_t>(v == 11 ? 0 : f * 12 + v));
  }
  return b;
}

FuzzInput input(const FuzzInput& blk, std::initializer_list<std::array<int32_t, 3>> ops) {
  FuzzInput b = {static_cast<uint8_t>(blk.size()), static_cast<uint8_t>(blk.size() >> 8)};
  b.insert(b.end(), blk.begin(), blk.end());
  for (const auto& op : ops) {
    b.push_back(static_cast<uint8_t>(op[0]));
    put32(b, op[1]);
    put32(b, op[2]);
  }
  return b;
}

// The frame lies in the block, or is the track's zero frame.
void check_frame(const BandFrame* f, const uint8_t* blk, size_t size) {
  const auto* p = reinterpret_cast<const uint8_t*>(f);
  if (p >= blk && p + sizeof(BandFrame) <= blk + size) return;
  for (uint8_t v : f->v) {
    if (v != 0) std::abort();
  }
}

}  // namespace

std::vector<FuzzInput> fuzz_seeds() {
  const FuzzInput good = block("HBE1", 101, 50, 12, 101);
  return {
      input(good, {{0, 0, 0}, {0, 19, 0}, {0, 20, 0}, {0, 2020, 0}, {0, -1, 0}}),
      input(good, {{1, 0, 0}, {1, 0, 2000}, {1, -1, 1000}, {1, 2000, 0},
                   {1, INT32_MIN, INT32_MAX}}),
      input(good, {{2, 0, 320}, {2, 319, 320}, {2, 160, 320}, {2, 5, 1}, {2, -5, 0},
                   {2, INT32_MAX, 2}}),
      input(block("HBE1", 300, 255, 12, 300), {{0, INT32_MAX, 0}, {1, 0, INT32_MAX}}),
      input(block("HBE1", 65535, 255, 12, 3), {{0, INT32_MAX, 0}, {1, 0, INT32_MAX}}),  // short
      input(block("HBE1", 5, 50, 12, 4), {{0, 80, 0}, {1, -1, 100}}),  // one frame short
      input(block("HBE1", 4, 0, 12, 4), {{0, 0, 0}}),
      input(block("HBE1", 4, 50, 11, 4), {{0, 0, 0}}),
      input(block("HBE2", 4, 50, 12, 4), {{0, 0, 0}}),
      input(block("HBE1", 0, 50, 12, 0), {{0, 0, 0}, {1, -1, 100}}),
      input({}, {{0, 0, 0}}),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t length = data[0] | data[1] << 8;
  if (length > size - 2) length = size - 2;
  const uint8_t* ops = data + 2 + length;
  const uint8_t* ops_end = data + size;

  // A heap copy of exactly the block's bytes: ASan sees any read past its end.
  const std::vector<uint8_t> blk(data + 2, data + 2 + length);

  BandTrack track;
  const auto block_size = static_cast<uint32_t>(blk.size());
  if (band_open(&track, "audios\\M02.WAV", blk.data(), block_size) != -1) std::abort();  // no sound
  for (; ops_end - ops >= 9; ops += 9) {
    int32_t a, b;
    std::memcpy(&a, ops + 1, 4);
    std::memcpy(&b, ops + 5, 4);
    switch (ops[0] % 3) {
      case 0:
        check_frame(band_frame_at(&track, a), blk.data(), blk.size());
        break;
      case 1: {
        const int peak = band_peak_onset(&track, a, b);
        if (peak < 0 || peak > 255) std::abort();
        break;
      }
      default: {
        const int level = band_curve(band_frame_at(&track, a), a, b);
        if (level < 0 || level > 255) std::abort();
      }
    }
  }
  band_close(&track);
  return 0;
}
