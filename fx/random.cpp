/*
 * Expands one 32-bit seed into a four-word state, steps that state for each draw, and scales draws
 * into ranges. rng_seed must run before the first rng_next, since an all-zero state would yield
 * zeros forever.
 */
#include "fx/random.h"

namespace {
constexpr uint32_t rotl(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }
}  // namespace

uint32_t seed_step(uint32_t& w) {
  w += 0x9E3779B9u;
  uint32_t z = w;
  z ^= z >> 16;
  z *= 0x85EBCA6Bu;
  z ^= z >> 13;
  z *= 0xC2B2AE35u;
  z ^= z >> 16;
  return z;
}

void rng_seed(RandomState& state, uint32_t seed) {
  uint32_t w = seed;
  state.s0 = seed_step(w);
  state.s1 = seed_step(w);
  state.s2 = seed_step(w);
  state.s3 = seed_step(w);
  // xoshiro never leaves the all-zero state.
  if ((state.s0 | state.s1 | state.s2 | state.s3) == 0) state.s0 = 1;
}

uint32_t rng_next(RandomState& state) {
  const uint32_t result = rotl(state.s1 * 5u, 7) * 9u;
  // Taken before s1 changes; the updates below must keep their order, as later ones use words
  // already changed.
  const uint32_t t = state.s1 << 9;
  state.s2 ^= state.s0;
  state.s3 ^= state.s1;
  state.s1 ^= state.s2;
  state.s0 ^= state.s3;
  state.s2 ^= t;
  state.s3 = rotl(state.s3, 11);
  return result;
}

uint32_t rng_below(RandomState& state, uint32_t n) {
  if (n == 0) return 0;
  const uint64_t r = rng_next(state);
  // The high half of the 64-bit product is below n: r = 0x80000000 with n = 6 gives 3.
  return static_cast<uint32_t>((r * n) >> 32);
}

int32_t rng_range(RandomState& state, int32_t lo, int32_t hi) {
  if (hi <= lo) return lo;
  // hi - lo + 1 taken modulo 2^32: the whole 32-bit range gives n = 0, that is lo.
  const uint32_t n = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo) + 1u;
  return static_cast<int32_t>(static_cast<uint32_t>(lo) + rng_below(state, n));
}
