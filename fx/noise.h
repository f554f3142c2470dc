// Value noise in 16.16 fixed point: a pure function of position and seed, so the same inputs
// always give the same picture.
//
// Main program flow only: the two small corner caches are shared by all callers and not
// protected. They only save hashing; results are the same with or without them.
#pragma once

#include <cstdint>

// 3t^2 - 2t^3 in 16.16 for t in 0..0xFFFF.
int32_t smooth_weight(int32_t t);
// Smoothly interpolated noise along x (16.16), about -1.0..1.0.
int32_t value_noise_1d(int32_t x, uint32_t seed);
// Smoothly interpolated noise on the plane (16.16), about -1.0..1.0.
int32_t value_noise_2d(int32_t x, int32_t y, uint32_t seed);
// Sum of octaves (1..8, clamped) at doubling frequency and halving amplitude, each octave
// with seed + 101, divided by the total of the amplitudes: keeps the range of one octave.
int32_t fractal_noise(int32_t x, int32_t y, int octaves, uint32_t seed);
// out[i] = fractal_noise(xs[i], y, octaves, seed) for i < count: a row of points at once, each
// octave's row hashes and weight made once for them all.
void fractal_noise_row(const int32_t* xs, int count, int32_t y, int octaves, uint32_t seed, int32_t* out);
