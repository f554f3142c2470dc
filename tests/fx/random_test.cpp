#include "fx/random.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "fx/fixed.h"
#include "fx/noise.h"

namespace {

bool same(const RandomState& a, const RandomState& b) {
  return a.s0 == b.s0 && a.s1 == b.s1 && a.s2 == b.s2 && a.s3 == b.s3;
}

TEST(Random, SeedAndStream) {
  RandomState s;
  rng_seed(s, 101);
  EXPECT_EQ(s.s0, 0x7707CA31u);
  EXPECT_EQ(s.s1, 0x4B8F0F3Eu);
  EXPECT_EQ(s.s2, 0x23955F02u);
  EXPECT_EQ(s.s3, 0x19DEEE35u);
  const uint32_t next[] = {0x12D6F51Cu, 0x1A0A2735u, 0x853C5AE1u, 0xDA7647C3u};
  for (uint32_t v : next) EXPECT_EQ(rng_next(s), v);

  rng_seed(s, 0);
  EXPECT_EQ(s.s0, 0x92CA2F0Eu);
  EXPECT_EQ(s.s1, 0x3CD6E3F3u);
  EXPECT_EQ(s.s2, 0x1B147DCCu);
  EXPECT_EQ(s.s3, 0x4C081DBFu);

  uint32_t w = 0;
  // The first step from 0 returns the same word that rng_seed(s, 0) puts in s0, and moves w on by
  // reference.
  EXPECT_EQ(seed_step(w), 0x92CA2F0Eu);
  EXPECT_EQ(w, 0x9E3779B9u);
}

TEST(Random, DrawsThatDoNotDraw) {
  RandomState s, before;
  rng_seed(s, 7);
  before = s;
  EXPECT_EQ(rng_below(s, 0), 0u);
  EXPECT_EQ(rng_range(s, 5, 5), 5);
  // A reversed range returns lo and, like the empty and single-value ones, must not advance the
  // stream, or later draws would shift.
  EXPECT_EQ(rng_range(s, 9, -3), 9);
  EXPECT_TRUE(same(s, before));
}

TEST(Random, UniformDrawsStayInRange) {
  RandomState s, copy;
  rng_seed(s, 42);
  copy = s;
  // rng_below is the high half of r * n: one draw each.
  for (uint32_t n : {1u, 2u, 3u, 320u, 0x80000000u, 0xFFFFFFFFu}) {
    // The copy stays in step only if rng_below draws exactly once, even for n = 1, where the
    // result can only be 0. With r = 0x80000000 and n = 320 the high half is 160.
    const uint32_t r = rng_next(copy);
    const uint32_t v = rng_below(s, n);
    EXPECT_EQ(v, static_cast<uint32_t>((uint64_t{r} * n) >> 32));
    EXPECT_LT(v, n);
  }
  int seen[7] = {};
  for (int i = 0; i < 7000; ++i) {
    const int32_t v = rng_range(s, -3, 3);
    ASSERT_GE(v, -3);
    ASSERT_LE(v, 3);
    seen[v + 3]++;
  }
  // Seven values share 7000 draws, about 1000 each. The seed is fixed, so the counts are the same
  // on every run.
  for (int count : seen) EXPECT_GT(count, 800);
  // The full 32-bit range wraps to an empty draw count and gives lo.
  EXPECT_EQ(rng_range(s, INT32_MIN, INT32_MAX), INT32_MIN);
  // This range holds 2^32 - 1 values, the largest count that does not wrap to 0.
  EXPECT_GE(rng_range(s, INT32_MIN, INT32_MAX - 1), INT32_MIN);
}

TEST(Random, Hashes) {
  EXPECT_EQ(hash32(0), 0u);
  EXPECT_EQ(hash32(1), 0x688990C0u);
  EXPECT_EQ(lattice_hash(0, 0, 0), 0u);
  // If swapped coordinates hashed alike, the noise would mirror along the diagonal.
  EXPECT_NE(lattice_hash(1, 0, 0), lattice_hash(0, 1, 0));
  EXPECT_NE(lattice_hash(0, 0, 1), 0u);
}

TEST(Noise, Vectors) {
  EXPECT_EQ(smooth_weight(0), 0);
  EXPECT_EQ(smooth_weight(0x8000), 32768);
  EXPECT_EQ(smooth_weight(0xFFFF), 65535);
  // The hash of all zeros is 0, and subtracting 0x10000 from it gives the lowest value, -65536.
  EXPECT_EQ(value_noise_1d(0, 0), -65536);
  EXPECT_EQ(value_noise_2d(0, 0, 0), -65536);
  EXPECT_EQ(value_noise_1d(0x8000, 7), 49753);
  EXPECT_EQ(value_noise_2d(0x8000, 0x8000, 707), -9375);
  EXPECT_EQ(fractal_noise(0, 0, 3, 707), -18648);
}

TEST(Noise, OctaveClamps) {
  for (int32_t x : {0, 0x12345, -0x70000}) {
    EXPECT_EQ(fractal_noise(x, 0x8000, 0, 5), fractal_noise(x, 0x8000, 1, 5));
    EXPECT_EQ(fractal_noise(x, 0x8000, -7, 5), fractal_noise(x, 0x8000, 1, 5));
    EXPECT_EQ(fractal_noise(x, 0x8000, 12, 5), fractal_noise(x, 0x8000, 8, 5));
    // The eighth octave must change the result, which shows that the upper clamp is not below 8.
    EXPECT_NE(fractal_noise(x, 0x8000, 7, 5), fractal_noise(x, 0x8000, 8, 5));
  }
  // One octave is the 2-D noise itself.
  EXPECT_EQ(fractal_noise(0x8000, 0x8000, 1, 707), value_noise_2d(0x8000, 0x8000, 707));
}

// A corner computed without any cache.
int32_t corner(int32_t x, int32_t y, uint32_t seed) {
  // Seventeen bits give 0..131071, so a corner lies in -65536..65535.
  return static_cast<int32_t>(
             lattice_hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), seed) & 0x1FFFF) -
         0x10000;
}

TEST(Noise, CachesDoNotChangeResults) {
  // Seeds 3 and 19 share a cache entry; alternating them and stepping across lattice lines
  // hits and misses the cache in every combination.
  for (int i = 0; i < 400; ++i) {
    const uint32_t seed = (i & 1) ? 3 : 19;
    const int32_t x = (i / 3) * 0x5000 - 0x100000;
    const int32_t y = (i / 5) * 0x3000 - 0x80000;
    // The shift floors negative positions too: x = -0xFB000 gives lattice column -16 and fraction
    // 0x5000.
    const int32_t xi = x >> 16, yi = y >> 16;
    const int32_t wx = smooth_weight(x & 0xFFFF), wy = smooth_weight(y & 0xFFFF);
    const int32_t cl = corner(xi, 0, seed), cr = corner(xi + 1, 0, seed);
    ASSERT_EQ(value_noise_1d(x, seed), cl + fx_mul(cr - cl, wx)) << i;
    const int32_t c00 = corner(xi, yi, seed), c10 = corner(xi + 1, yi, seed);
    const int32_t c01 = corner(xi, yi + 1, seed), c11 = corner(xi + 1, yi + 1, seed);
    // Blend along x on both rows first, then along y; fx_mul floors, so another order could differ
    // in the last bit.
    const int32_t a = c00 + fx_mul(c10 - c00, wx), b = c01 + fx_mul(c11 - c01, wx);
    ASSERT_EQ(value_noise_2d(x, y, seed), a + fx_mul(b - a, wy)) << i;
  }
}

TEST(Noise, ARowIsItsPointsOneByOne) {
  // Rows that step within a lattice cell, across many, backwards, and across the wrap of the
  // 16.16 range, at every octave count and the clamped ones.
  struct Row {
    int32_t x0, dx, y;
    uint32_t seed;
  };
  const Row rows[] = {{0, 65536 / 7, 0x8000, 707},       {-0x70000, 0x9000, -0x23456, 3},
                      {0x7FFF0000, 0x2000, INT32_MAX, 0xFFFFFFFFu}, {INT32_MIN, 0x31000, -1, 19},
                      {0x120000, -0x4321, 0x7FFFFFFF, 808},   {5, 0, 0x10000, 0}};
  for (const Row& r : rows) {
    int32_t xs[40], out[40];
    for (int i = 0; i < 40; ++i) xs[i] = static_cast<int32_t>(static_cast<uint32_t>(r.x0) + static_cast<uint32_t>(i * r.dx));
    for (int octaves : {-1, 1, 2, 3, 5, 8, 9}) {
      fractal_noise_row(xs, 40, r.y, octaves, r.seed, out);
      for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(out[i], fractal_noise(xs[i], r.y, octaves, r.seed)) << r.x0 << " " << i << " octaves " << octaves;
      }
    }
  }
}

TEST(Noise, WrapsAtTheEdgesOfTheRange) {
  // The doubling of x and y and the lattice step past the last integer wrap as unsigned.
  for (int32_t v : {INT32_MAX, INT32_MIN, -1, 0x7FFF0000}) {
    const int32_t n = fractal_noise(v, v, 8, 0xFFFFFFFFu);
    EXPECT_GE(n, -0x10000);
    EXPECT_LE(n, 0x10000);
    EXPECT_GE(value_noise_1d(v, 9), -0x10000);
  }
}

}  // namespace
