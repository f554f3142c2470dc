// The drawing kit's costs per call. The word mosaic draws up to 1000 8 x 8 glyphs per frame
// at 35 frames per second (28.6 ms a frame); BM_Mosaic1000Glyphs is that frame's text.
#include <benchmark/benchmark.h>

#include "fx/draw.h"
#include "fx/fixed.h"
#include "fx/noise.h"
#include "video/framebuffer.h"
#include "video/glyphs.h"

namespace {

// Times single calls of the drawing kit, and whole-frame loads of text and noise, under Google
// Benchmark. Each drawing benchmark calls setup before its timed loop, which creates the frame
// buffer and the font only while their pointers are null. The noise and easing benchmarks skip it
// because they only compute values. Drawing loops end with ClobberMemory so that the pixel writes
// count as used, while the others pass their results to DoNotOptimize.
void setup() {
  if (frame_pixels == nullptr) framebuffer_create();
  if (font8_set == nullptr) font8_create();
}

void BM_DrawGlyph8x8(benchmark::State& state) {
  setup();
  const uint8_t* glyph = font8_set->data + font8_set->map['M'] * 8;
  int i = 0;
  for (auto _ : state) {
    // Steps through 39 columns and 24 rows of cells: i = 39 gives x = 0, y = 8. The largest
    // position is (304, 184), so no glyph is clipped.
    draw_glyph_8x8((i * 8) % 312, (i * 8 / 312 * 8) % 192, i, glyph);
    ++i;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawGlyph8x8);

void BM_DrawGlyph8x8Clipped(benchmark::State& state) {
  setup();
  const uint8_t* glyph = font8_set->data + font8_set->map['M'] * 8;
  int i = 0;
  for (auto _ : state) {
    // At x = 316 only columns 316 to 319 are on screen, so half of each glyph is cut off.
    draw_glyph_8x8(316, (i * 8) % 192, i, glyph);
    ++i;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawGlyph8x8Clipped);

// One mosaic frame: 40 x 25 cells, one letter each through draw_char.
void BM_Mosaic1000Glyphs(benchmark::State& state) {
  setup();
  static const char letters[] = "ombreOMBRElune";
  for (auto _ : state) {
    for (int cy = 0; cy < 25; ++cy) {
      for (int cx = 0; cx < 40; ++cx) {
        // The modulus 14 is the letter count without the closing zero; colours run from 0 to 63.
        draw_char(cx * 8, cy * 8, static_cast<uint8_t>(letters[(cx + cy) % 14]), cx + cy, font8);
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Mosaic1000Glyphs);

void BM_FillPolygon(benchmark::State& state) {
  setup();
  const int r = static_cast<int>(state.range(0));
  PolyPoint p[6];
  for (int k = 0; k < 6; ++k) {
    // x reads the table 256 entries ahead of y, a quarter turn if 1024 entries make a full one.
    // The last point reads entry 5 x 170 + 256 = 1106, so the table must reach that far.
    p[k] = {160 + fx_mul(r * 65536, SineTable[k * 170 + 256]) / 65536,
            100 + fx_mul(r * 65536, SineTable[k * 170]) / 65536};
  }
  int c = 0;
  for (auto _ : state) {
    fill_polygon(p, 6, ++c);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FillPolygon)->Arg(10)->Arg(90);

void BM_FillCircle(benchmark::State& state) {
  setup();
  const int r = static_cast<int>(state.range(0));
  int c = 0;
  for (auto _ : state) {
    fill_circle(160, 100, r, ++c);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FillCircle)->Arg(10)->Arg(90);

void BM_DrawLine(benchmark::State& state) {
  setup();
  int c = 0;
  for (auto _ : state) {
    // Both ends lie outside columns 0 to 319, so each call includes clipping.
    draw_line(-50, 20, 370, 180, ++c);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawLine);

void BM_FillGradientScreen(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    fill_gradient(0, 0, 319, 199, 16, 47);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FillGradientScreen);

// The sea of the tide poem: 160 ramps two pixels wide, from a wavy top to the bottom row, most
// with the same top as the one before.
void BM_FillGradientColumns(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    for (int x = 0; x < 320; x += 2) fill_gradient(x, 95 + (x / 12) % 8, x + 1, 199, 47, 24);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FillGradientColumns);

void BM_FractalNoise(benchmark::State& state) {
  const int octaves = static_cast<int>(state.range(0));
  int32_t x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fractal_noise(x, 0x23456, octaves, 707));
    x += 0x1000;
  }
}
BENCHMARK(BM_FractalNoise)->Arg(1)->Arg(4)->Arg(8);

// A whole 40 x 25 grid of 4-octave noise values, one per mosaic cell.
void BM_FractalNoiseGrid(benchmark::State& state) {
  for (auto _ : state) {
    int32_t sum = 0;
    for (int cy = 0; cy < 25; ++cy) {
      for (int cx = 0; cx < 40; ++cx) sum += fractal_noise(cx * 0x2000, cy * 0x2000, 4, 11);
    }
    // Using the sum keeps all 1000 noise calls from being optimised away.
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_FractalNoiseGrid);

// The night sky's clouds: 3 octaves at every cell, drifting.
void BM_FractalNoiseSky(benchmark::State& state) {
  int32_t drift = 0;
  for (auto _ : state) {
    int32_t sum = 0;
    for (int r = 0; r < 25; r++) {
      for (int c = 0; c < 40; c++) sum += fractal_noise(drift + (c * 65536) / 7, (r * 65536) / 5, 3, 707);
    }
    benchmark::DoNotOptimize(sum);
    drift += 1000;
  }
}
BENCHMARK(BM_FractalNoiseSky);

// The same clouds a row of cells at a time, as the night sky draws them.
void BM_FractalNoiseSkyRows(benchmark::State& state) {
  int32_t drift = 0;
  for (auto _ : state) {
    int32_t xs[40], out[40], sum = 0;
    for (int c = 0; c < 40; c++) xs[c] = drift + (c * 65536) / 7;
    for (int r = 0; r < 25; r++) {
      fractal_noise_row(xs, 40, (r * 65536) / 5, 3, 707, out);
      for (int c = 0; c < 40; c++) sum += out[c];
    }
    benchmark::DoNotOptimize(sum);
    drift += 1000;
  }
}
BENCHMARK(BM_FractalNoiseSkyRows);

void BM_Ease(benchmark::State& state) {
  int32_t t = 0;
  for (auto _ : state) {
    // The first argument runs over 2 to 9. The step of 77 is odd, so eight successive calls use
    // all eight values: 2, 7, 4, 9 and so on.
    benchmark::DoNotOptimize(ease(static_cast<int>(t & 7) + 2, t & 0xFFFF));
    t += 77;
  }
}
BENCHMARK(BM_Ease);

}  // namespace
