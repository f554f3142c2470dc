// Seeded random numbers (xoshiro128**, seeded through a Weyl sequence and the MurmurHash3
// finaliser) and integer hashes of lattice points.
//
// All arithmetic wraps as unsigned 32-bit. Each user owns its RandomState; reseeding with the
// same seed replays the same stream. Nothing here allocates or waits.
#pragma once

#include <cstdint>

struct RandomState {
  uint32_t s0, s1, s2, s3;  // never all zero after rng_seed
};

// Advances the Weyl word w and returns the next seeding value.
uint32_t seed_step(uint32_t& w);
// Fills the state from a 32-bit seed (four successive seed_step values).
void rng_seed(RandomState& state, uint32_t seed);
// The next 32-bit output.
uint32_t rng_next(RandomState& state);
// Uniform in 0..n-1 (one draw); 0 without drawing when n is 0.
uint32_t rng_below(RandomState& state, uint32_t n);
// Uniform in lo..hi (one draw); lo without drawing when hi <= lo.
int32_t rng_range(RandomState& state, int32_t lo, int32_t hi);

// 32-bit integer hash; hash32(0) is 0. Both hashes here, so that the noise loops inline them.
inline uint32_t hash32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}
// Hash of the lattice point (x, y) under seed; lattice_hash(0, 0, 0) is 0. In two steps, the
// first of which a row of points shares.
inline uint32_t lattice_row_hash(uint32_t y, uint32_t seed) { return hash32(y + seed * 0x85EBCA77u); }
inline uint32_t lattice_hash_in_row(uint32_t x, uint32_t row_hash) { return hash32((x * 0x9E3779B1u) ^ row_hash); }
inline uint32_t lattice_hash(uint32_t x, uint32_t y, uint32_t seed) {
  return lattice_hash_in_row(x, lattice_row_hash(y, seed));
}
