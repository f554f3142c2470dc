/*
 * Compares the fixed-point helpers with exact expected values, where 0x10000 stands for 1.0.
 * Multiplication and the sine table are also checked against a second computation, done in 32-bit
 * pieces and with std::sin and std::cos. Each test stands alone and shares no state, so they can
 * run in any order.
 */
#include "fx/fixed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

// fx_mul written in 32-bit pieces, every sum wrapping: the same low 32 bits as the exact
// product's, which the test compares over a spread of operands.
int32_t fx_mul_pieces(int32_t a, int32_t b) {
  // The signed shift keeps the sign in the high half while the low half stays 0..65535, so -1
  // splits into 0xFFFFFFFF and 0xFFFF.
  const uint32_t hi_a = static_cast<uint32_t>(a >> 16), hi_b = static_cast<uint32_t>(b >> 16);
  const uint32_t lo_a = static_cast<uint32_t>(a) & 0xFFFF, lo_b = static_cast<uint32_t>(b) & 0xFFFF;
  // The low product is at most 65535 squared, which still fits in 32 unsigned bits. For -1 x 1 the
  // terms are 0xFFFFFFFF, 0 and 0, giving -1: the result is floored, not cut toward zero.
  const uint32_t sum = hi_a * static_cast<uint32_t>(b) + hi_b * lo_a + ((lo_a * lo_b) >> 16);
  return static_cast<int32_t>(sum);
}

TEST(FixedPoint, MultiplyFloorsAndWraps) {
  struct Case {
    int32_t a, b, product;
  };
  const Case cases[] = {
      {-1, 1, -1},
      {-65536, 32768, -32768},
      {0x18000, 0x18000, 0x24000},
      {0x10000, 0x10000, 0x10000},
      {-3, -3, 0},
      {INT32_MAX, INT32_MAX, -65536},  // (2^31 - 1)^2 >> 16 keeps only its low 32 bits
      {INT32_MIN, INT32_MIN, 0},
      {INT32_MIN, -1, 32768},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fx_mul(c.a, c.b), c.product) << c.a << " x " << c.b;
    EXPECT_EQ(fx_mul(c.b, c.a), c.product) << c.b << " x " << c.a;
  }
  uint32_t x = 12345;
  for (int i = 0; i < 20000; ++i) {
    x = x * 1664525u + 1013904223u;
    const int32_t a = static_cast<int32_t>(x);
    x = x * 1664525u + 1013904223u;
    // Shifting by 0 to 16 bits varies the size of b, so the products range from ones that overflow
    // the result to ones that fit.
    const int32_t b = static_cast<int32_t>(x) >> (i % 17);
    ASSERT_EQ(fx_mul(a, b), fx_mul_pieces(a, b)) << a << " x " << b;
    ASSERT_EQ(fx_mul(a, b), fx_mul(b, a));
  }
}

TEST(FixedPoint, IntegerSquareRoots) {
  const uint32_t n[] = {0, 1, 2, 3, 4, 99, 100, 65535, 0xFFFFFFFFu};
  const uint32_t root[] = {0, 1, 1, 1, 2, 9, 10, 255, 65535};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(isqrt(n[i]), root[i]) << n[i];
  EXPECT_EQ(isqrt64(UINT64_MAX), 0xFFFFFFFFu);
  const uint64_t k = 3037000499u;  // the largest k with k^2 below 2^63
  EXPECT_EQ(isqrt64(k * k), k);
  // One below a perfect square must drop to k - 1. These values need more than 53 bits, so a root
  // taken through a double could round up to k.
  EXPECT_EQ(isqrt64(k * k - 1), k - 1);
  EXPECT_EQ(isqrt64(uint64_t{1} << 62), uint32_t{1} << 31);
}

TEST(FixedPoint, ExpTwoNegative) {
  struct Case {
    int32_t x, value;
  };
  const Case cases[] = {
      {0, 65536},        {0x8000, 46588}, {0x10000, 32768}, {0x20000, 16384},
      {0xA0000, 64},     {0x1DFFFF, 0},   {0x1E0000, 0},    {0x7FFFFFFF, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(exp2_neg(c.x), c.value) << std::hex << c.x;
}

TEST(FixedPoint, EaseVectors) {
  // Types 0..9 at t = 1/4 and t = 1/2.
  const int32_t quarter[] = {0x4000, 4096, 28672, 4096, 1024, 37888, 9597, 53569, 30976, 59733};
  const int32_t half[] = {32768, 16384, 49152, 32768, 8192, 57344, 32768, 71282, 50172, 66567};
  for (int type = 0; type <= 9; ++type) {
    // Type 1, for instance, gives 4096 at a quarter, which is 1/16 of 65536.
    EXPECT_EQ(ease(type, 0x4000), quarter[type]) << "type " << type;
    EXPECT_EQ(ease(type, 0x8000), half[type]) << "type " << type;
  }
}

TEST(FixedPoint, EaseEndsForEveryType) {
  // Types -1 and 10 to 12 lie outside the ten with vectors, and must still meet both ends.
  for (int type = -1; type <= 12; ++type) {
    for (int32_t t : {INT32_MIN, -5, 0}) EXPECT_EQ(ease(type, t), 0) << type;
    for (int32_t t : {0x10000, 0x10001, INT32_MAX}) EXPECT_EQ(ease(type, t), 0x10000) << type;
    // Every step of the open range stays defined (the sanitizer build checks the
    // arithmetic) and stays near 0..1.
    for (int32_t t = 1; t < 0x10000; t += 97) {
      const int32_t v = ease(type, t);
      // The limits are -0.5 and 1.5, leaving room for curves that overshoot, such as type 7 with
      // 71282 at one half.
      EXPECT_GT(v, -0x8000) << type << " " << t;
      EXPECT_LT(v, 0x18000) << type << " " << t;
    }
  }
  EXPECT_GT(ease(EASE_BACK_OUT, 0x8000), 0x10000);
}

TEST(FixedPoint, SineTable) {
  const int32_t first[] = {0, 402, 804, 1206, 1608, 2010};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(SineTable[i], first[i]);
  EXPECT_EQ(SineTable[256], 65536);
  EXPECT_EQ(SineTable[512], 0);
  EXPECT_EQ(SineTable[768], -65536);
  for (int i = 0; i < SINE_TABLE_SIZE; ++i) {
    const double exact = std::sin(2 * M_PI * i / 1024) * 65536;
    ASSERT_EQ(SineTable[i], static_cast<int32_t>(std::lround(exact))) << i;
  }
  // Entry k + 256 is the cosine of angle k without wrapping.
  for (int k = 0; k < 1024; ++k) {
    // The last k, 1023, reads entry 1279, which must repeat entry 255.
    ASSERT_EQ(SineTable[k + 256], SineTable[(k + 256) % 1024]) << k;
    ASSERT_EQ(SineTable[k + 256], static_cast<int32_t>(std::lround(std::cos(2 * M_PI * k / 1024) * 65536)))
        << k;
  }
}

}  // namespace
