/*
 * Makes smooth noise by hashing the lattice corners around a point, four on the plane or two along
 * a line, and blending them with a cubic weight. Fractal noise adds octaves of it, each at doubled
 * coordinates, half the amplitude and a new seed. The point functions keep recent corners in
 * static tables, while the row function holds its corners in locals and repeats the point
 * arithmetic step for step, so both give equal results.
 */
#include "fx/noise.h"

#include "fx/fixed.h"
#include "fx/random.h"

namespace {

// A lattice corner from its hash: -1.0 .. just below 1.0 in 16.16.
int32_t corner_value(uint32_t hash) { return static_cast<int32_t>(hash & 0x1FFFFu) - 0x10000; }

int32_t corner(int32_t x, int32_t y, uint32_t seed) {
  return corner_value(lattice_hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), seed));
}

// The octave count fractal noise takes (1..8), and its sum of octaves divided by the total of
// their amplitudes (1 + 1/2 + ... in 16.16).
int clamp_octaves(int octaves) { return octaves < 1 ? 1 : octaves > 8 ? 8 : octaves; }
// For 3 octaves the amplitudes total 7/4, so the sum is multiplied by 4 and divided by 7. octaves
// must be at least 1, since 0 would make the divisor zero.
int32_t octaves_mean(int32_t sum, int octaves) { return ((1 << (octaves - 1)) * sum) / ((1 << octaves) - 1); }

struct Cache1d {
  int32_t x;
  uint32_t seed;
  int32_t cl, cr;
  // Starts false because static storage is zeroed; without it a first query for cell 0 with seed 0
  // would match the empty entry and read corners of 0.
  bool valid;
};

struct Cache2d {
  int32_t x, y;
  uint32_t seed;
  int32_t c00, c10, c01, c11;
  bool valid;
};

// Chosen by seed & 15; never cleared, only overwritten.
Cache1d cache_1d[16];
Cache2d cache_2d[16];

}  // namespace

int32_t smooth_weight(int32_t t) { return fx_mul(fx_mul(t, t), 0x30000 - 2 * t); }

int32_t value_noise_1d(int32_t x, uint32_t seed) {
  // The shift floors and the mask leaves the matching fraction: x = -0x4000 (-0.25) gives cell -1
  // and fraction 0xC000.
  const int32_t xi = x >> 16;
  const int32_t w = smooth_weight(x & 0xFFFF);
  Cache1d& c = cache_1d[seed & 15u];
  if (!(c.valid && c.x == xi && c.seed == seed)) {
    c.cl = corner(xi, 0, seed);
    // xi + 1 wraps at the far right end of the 16.16 range.
    c.cr = corner(static_cast<int32_t>(static_cast<uint32_t>(xi) + 1u), 0, seed);
    c.x = xi;
    c.seed = seed;
    c.valid = true;
  }
  return c.cl + fx_mul(c.cr - c.cl, w);
}

int32_t value_noise_2d(int32_t x, int32_t y, uint32_t seed) {
  const int32_t wx = smooth_weight(x & 0xFFFF);
  const int32_t wy = smooth_weight(y & 0xFFFF);
  const int32_t xi = x >> 16;
  const int32_t yi = y >> 16;
  Cache2d& c = cache_2d[seed & 15u];
  if (!(c.valid && c.x == xi && c.y == yi && c.seed == seed)) {
    const int32_t xn = static_cast<int32_t>(static_cast<uint32_t>(xi) + 1u);
    const int32_t yn = static_cast<int32_t>(static_cast<uint32_t>(yi) + 1u);
    c.c00 = corner(xi, yi, seed);
    c.c10 = corner(xn, yi, seed);
    c.c01 = corner(xi, yn, seed);
    c.c11 = corner(xn, yn, seed);
    c.x = xi;
    c.y = yi;
    c.seed = seed;
    c.valid = true;
  }
  const int32_t a = c.c00 + fx_mul(c.c10 - c.c00, wx);
  const int32_t b = c.c01 + fx_mul(c.c11 - c.c01, wx);
  return a + fx_mul(b - a, wy);
}

void fractal_noise_row(const int32_t* xs, int count, int32_t y, int octaves, uint32_t seed, int32_t* out) {
  octaves = clamp_octaves(octaves);
  // out is cleared before xs is read, so the two arrays must not overlap.
  for (int i = 0; i < count; ++i) out[i] = 0;
  int32_t amplitude = 0x10000;
  for (int o = 0; o < octaves; ++o) {
    // fractal_noise's doublings, as unsigned 32-bit.
    const int32_t yo = static_cast<int32_t>(static_cast<uint32_t>(y) << o);
    const int32_t wy = smooth_weight(yo & 0xFFFF);
    const uint32_t yi = static_cast<uint32_t>(yo >> 16);
    const uint32_t row0 = lattice_row_hash(yi, seed), row1 = lattice_row_hash(yi + 1u, seed);
    int32_t c00 = 0, c10 = 0, c01 = 0, c11 = 0;
    uint32_t corners_of = 0;
    bool corners_valid = false;
    for (int i = 0; i < count; ++i) {
      const int32_t xo = static_cast<int32_t>(static_cast<uint32_t>(xs[i]) << o);
      const uint32_t xi = static_cast<uint32_t>(xo >> 16);
      // Corners are hashed again only when the cell changes, so xs that run in order cost least;
      // any order gives the same values.
      if (!corners_valid || xi != corners_of) {
        c00 = corner_value(lattice_hash_in_row(xi, row0));
        c10 = corner_value(lattice_hash_in_row(xi + 1u, row0));
        c01 = corner_value(lattice_hash_in_row(xi, row1));
        c11 = corner_value(lattice_hash_in_row(xi + 1u, row1));
        corners_of = xi;
        corners_valid = true;
      }
      const int32_t wx = smooth_weight(xo & 0xFFFF);
      const int32_t a = c00 + fx_mul(c10 - c00, wx);
      const int32_t b = c01 + fx_mul(c11 - c01, wx);
      out[i] += fx_mul(a + fx_mul(b - a, wy), amplitude);
    }
    amplitude >>= 1;
    seed += 101u;
  }
  for (int i = 0; i < count; ++i) out[i] = octaves_mean(out[i], octaves);
}

int32_t fractal_noise(int32_t x, int32_t y, int octaves, uint32_t seed) {
  octaves = clamp_octaves(octaves);
  int32_t amplitude = 0x10000;
  int32_t sum = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += fx_mul(value_noise_2d(x, y, seed), amplitude);
    amplitude >>= 1;
    // 101 is 5 modulo 16, so up to eight successive octaves use different cache slots and do not
    // evict one another.
    seed += 101u;
    // The doubling wraps as unsigned 32-bit, like the seed.
    x = static_cast<int32_t>(static_cast<uint32_t>(x) << 1);
    y = static_cast<int32_t>(static_cast<uint32_t>(y) << 1);
  }
  return octaves_mean(sum, octaves);
}
