#include "fx/fixed.h"

namespace {

// sin(pi k / 512) for k in 0..256 (the first quarter turn), by its Taylor series in long
// double: far more precise than the rounding to 1/65536 needs.
constexpr long double quarter_sine(int k) {
  const long double x = 3.14159265358979323846264338327950288L * k / 512;
  long double term = x, sum = x;
  for (int n = 1; n < 16; ++n) {
    term = -term * x * x / ((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

constexpr int32_t rounded_sine(int i) {
  const int k = i % 1024;
  long double s = 0;
  if (k < 256) {
    s = quarter_sine(k);
  } else if (k < 512) {
    s = quarter_sine(512 - k);
  } else if (k < 768) {
    s = -quarter_sine(k - 512);
  } else {
    s = -quarter_sine(1024 - k);
  }
  // Round half away from zero.
  const long double scaled = s * 65536;
  return scaled >= 0 ? static_cast<int32_t>(scaled + 0.5L) : -static_cast<int32_t>(0.5L - scaled);
}

constexpr std::array<int32_t, SINE_TABLE_SIZE> build_sine_table() {
  std::array<int32_t, SINE_TABLE_SIZE> table{};
  for (int i = 0; i < SINE_TABLE_SIZE; ++i) table[i] = rounded_sine(i);
  return table;
}

}  // namespace

constexpr std::array<int32_t, SINE_TABLE_SIZE> SineTable = build_sine_table();
static_assert(SineTable.size() == 1280);
static_assert(SineTable[1] == 402 && SineTable[5] == 2010);
static_assert(SineTable[256] == 65536 && SineTable[512] == 0 && SineTable[768] == -65536);
static_assert(SineTable[1024 + 37] == SineTable[37]);

uint32_t isqrt64(uint64_t n) {
  uint64_t bit = uint64_t{1} << 62;
  while (bit > n) bit >>= 2;
  uint64_t res = 0;
  while (bit != 0) {
    if (n >= res + bit) {
      n -= res + bit;
      res = (res >> 1) + bit;
    } else {
      res >>= 1;
    }
    bit >>= 2;
  }
  return static_cast<uint32_t>(res);
}

uint32_t isqrt(uint32_t n) { return isqrt64(n); }

int32_t exp2_neg(int32_t x) {
  int32_t i = x >> 16;
  const int32_t f = x & 0xFFFF;
  if (i >= 30) return 0;
  // Defined for x >= 0; a negative x is taken as its fraction alone rather than shifting by
  // a negative count.
  if (i < 0) i = 0;
  // 1 - 0.65649 f + 0.15649 f^2: exactly 1 at f = 0 and 1/2 at f = 1, so units join.
  return (0x10000 - fx_mul(0xA810, f) + fx_mul(fx_mul(0x2810, f), f)) >> i;
}

int32_t ease(int type, int32_t t) {
  if (t <= 0) return 0;
  if (t >= 0x10000) return 0x10000;
  const int32_t u = 0x10000 - t;
  switch (type) {
    case EASE_QUAD_IN:
      return fx_mul(t, t);
    case EASE_QUAD_OUT:
      return 0x10000 - fx_mul(u, u);
    case EASE_CUBIC_IN_OUT:
      if (t < 0x8000) return fx_mul(fx_mul(t, t), t) * 4;
      {
        const int32_t v = 2 * u;
        return 0x10000 - fx_mul(fx_mul(v, v), v) / 2;
      }
    case EASE_CUBIC_IN:
      return fx_mul(fx_mul(t, t), t);
    case EASE_CUBIC_OUT:
      return 0x10000 - fx_mul(fx_mul(u, u), u);
    case EASE_SINE_IN_OUT:
      // (1 - cos(pi t)) / 2, sampled at 512 steps over the half turn.
      return (0x10000 - SineTable[256 + (((t * 512) >> 16) & 1023)]) / 2;
    case EASE_BACK_OUT: {
      const int32_t s = t - 0x10000;
      const int32_t s2 = fx_mul(s, s);
      const int32_t s3 = fx_mul(s2, s);
      return fx_mul(111514, s2) + fx_mul(177049, s3) + 0x10000;  // 1.70158, 2.70158
    }
    case EASE_BOUNCE_OUT: {
      const int32_t k = 0x79000;  // 7.5625
      // Thresholds 1, 2 and 2.5 over 2.75; centres 1.5, 2.25 and 2.625 over 2.75.
      if (t < 23831) return fx_mul(k, fx_mul(t, t));
      if (t < 47662) {
        const int32_t w = t - 35746;
        return fx_mul(k, fx_mul(w, w)) + 0xC000;
      }
      if (t < 59578) {
        const int32_t w = t - 53620;
        return fx_mul(k, fx_mul(w, w)) + 0xF000;
      }
      const int32_t w = t - 62557;
      return fx_mul(k, fx_mul(w, w)) + 0xFC00;
    }
    case EASE_ELASTIC_OUT: {
      // 1 + 2^(-10t) sin((10t - 0.75) 2 pi / 3); v - 0xC000 may be negative, so the shift
      // by 10 is a multiplication.
      const int32_t v = 10 * t;
      const int32_t p = exp2_neg(v);
      const int32_t k = (((v - 0xC000) * 1024 / 3) >> 16) & 1023;
      return fx_mul(p, SineTable[k]) + 0x10000;
    }
    default:
      return t;
  }
}
