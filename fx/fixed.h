// 16.16 fixed-point maths, the shared sine table and the easing curves.
//
// A signed 32-bit value v stands for v / 65536; 0x10000 is 1.0. Everything here is integer
// arithmetic, callable from any per-frame path: nothing allocates, waits or keeps state.
#pragma once

#include <array>
#include <cstdint>

constexpr int32_t FX_ONE = 0x10000;

// floor(a * b / 65536), keeping the low 32 bits of the exact product. Commutative;
// fx_mul(-1, 1) is -1. Here, so that the pictures' inner loops inline it.
inline int32_t fx_mul(int32_t a, int32_t b) {
  // The 64-bit product is exact; the arithmetic shift floors, and the conversion keeps the
  // low 32 bits.
  const int64_t product = static_cast<int64_t>(a) * b;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(product >> 16)));
}

// floor(sqrt(n)), bit by bit.
uint32_t isqrt64(uint64_t n);
uint32_t isqrt(uint32_t n);

// About 2^(-x) in 16.16 for x >= 0 (quadratic inside each unit, exact at whole numbers);
// 0 from x = 30.0 on.
int32_t exp2_neg(int32_t x);

// Easing curve types for ease(); any other value is linear.
enum EaseType : int {
  EASE_LINEAR = 0,
  EASE_QUAD_IN = 1,
  EASE_QUAD_OUT = 2,
  EASE_CUBIC_IN_OUT = 3,
  EASE_CUBIC_IN = 4,
  EASE_CUBIC_OUT = 5,
  EASE_SINE_IN_OUT = 6,
  EASE_BACK_OUT = 7,
  EASE_BOUNCE_OUT = 8,
  EASE_ELASTIC_OUT = 9,
};

// Shapes a 16.16 progress t: 0 for t <= 0, 0x10000 for t >= 0x10000, the curve of type
// between (back and elastic overshoot above 1.0 on the way).
int32_t ease(int type, int32_t t);

// SineTable[i] = round(sin(2 pi i / 1024) * 65536) for i = 0..1279: angles in 1024ths of a
// turn; entries 1024..1279 repeat 0..255, so SineTable[k + 256] is the cosine of k for any k
// in 0..1023 without wrapping. Constant data, built at compile time.
constexpr int SINE_TABLE_SIZE = 1280;
extern const std::array<int32_t, SINE_TABLE_SIZE> SineTable;
