#include "fx/draw.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "video/display.h"
#include "video/framebuffer.h"

namespace {

inline uint8_t colour_byte(int colour) { return static_cast<uint8_t>(colour & 0xFF); }

// Plot with 64-bit coordinates: circles far off the screen must not overflow int.
inline void plot(int64_t x, int64_t y, uint8_t colour) {
  if (x >= 0 && x < SCREEN_W && y >= 0 && y < SCREEN_H) {
    frame_pixels[y * SCREEN_W + x] = colour;
  }
}

// One row span, columns already inside 0..319, row inside 0..199.
inline void fill_span(int y, int x0, int x1, uint8_t colour) {
  uint8_t* const p = frame_pixels + y * SCREEN_W + x0;
  const int n = x1 - x0 + 1;
  // Most spans are a few pixels: stored here rather than through a call (or a string
  // instruction, whose start costs more than such a span), 2 to 32 pixels as stores of 2, 4 or
  // 8 that may overlap.
  if (n <= 32) {
    if (n >= 8) {
      const uint64_t eight = colour * 0x0101010101010101ull;
      std::memcpy(p, &eight, 8);
      if (n > 16) {
        std::memcpy(p + 8, &eight, 8);
        std::memcpy(p + n - 16, &eight, 8);
      }
      std::memcpy(p + n - 8, &eight, 8);
    } else if (n >= 4) {
      const uint32_t four = colour * 0x01010101u;
      std::memcpy(p, &four, 4);
      std::memcpy(p + n - 4, &four, 4);
    } else if (n >= 2) {
      const uint16_t two = static_cast<uint16_t>(colour * 0x0101u);
      std::memcpy(p, &two, 2);
      std::memcpy(p + n - 2, &two, 2);
    } else if (n == 1) {
      p[0] = colour;
    }
    return;
  }
  std::memset(p, colour, static_cast<size_t>(n));
}

// A disc span on row y from left to right, clipped.
inline void disc_span(int64_t y, int64_t left, int64_t right, uint8_t colour) {
  if (y < 0 || y >= SCREEN_H) return;
  const int64_t start = left < 0 ? 0 : left;
  int64_t length = right - start + 1;
  if (length > SCREEN_W - start) length = SCREEN_W - start;
  if (length <= 0) return;
  std::memset(frame_pixels + y * SCREEN_W + start, colour, static_cast<size_t>(length));
}

// trunc(a x b / d) for d != 0, exact through a 128-bit product built from 64-bit halves (the
// 32-bit target has no wider type); a quotient beyond +-2^62 is returned as +-2^62, which is
// far outside every coordinate that its callers keep.
int64_t mul_div_trunc(int64_t a, int64_t b, int64_t d) {
  const bool negative = ((a < 0) != (b < 0)) != (d < 0);
  const uint64_t ua = a < 0 ? 0 - static_cast<uint64_t>(a) : static_cast<uint64_t>(a);
  const uint64_t ub = b < 0 ? 0 - static_cast<uint64_t>(b) : static_cast<uint64_t>(b);
  const uint64_t ud = d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
  constexpr uint64_t limit = uint64_t{1} << 62;
  // ua x ub as hi:lo from four 32 x 32 products.
  const uint64_t a0 = ua & 0xFFFFFFFFu, a1 = ua >> 32, b0 = ub & 0xFFFFFFFFu, b1 = ub >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  const uint64_t lo = (middle << 32) | (p00 & 0xFFFFFFFFu);
  const uint64_t hi = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
  uint64_t q = limit;
  if (hi < ud) {
    // Long division, one bit at a time; the remainder stays below ud < 2^63, so its shift
    // never loses a bit.
    uint64_t rem = hi;
    q = 0;
    for (int bit = 63; bit >= 0; bit--) {
      rem = (rem << 1) | ((lo >> bit) & 1);
      q <<= 1;
      if (rem >= ud) {
        rem -= ud;
        q |= 1;
      }
    }
    if (q > limit) q = limit;
  }
  return negative ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
}

inline int outcode64(int64_t x, int64_t y) {
  int code = 0;
  if (x < 0) {
    code |= CLIP_LEFT;
  } else if (x >= SCREEN_W) {
    code |= CLIP_RIGHT;
  }
  if (y < 0) {
    code |= CLIP_TOP;
  } else if (y >= SCREEN_H) {
    code |= CLIP_BOTTOM;
  }
  return code;
}

// The colour of dither_level, with the products and n taken in 64 bits so that ramps of any
// height stay defined.
int dither_wide(int x, int y, int64_t t, int64_t n, int c0, int c1) {
  const int64_t s = c1 >= c0 ? 1 : -1;
  const int64_t span = (static_cast<int64_t>(c1) - c0) * s;
  if (n <= 1) return c0;
  const int64_t v = t * span * 64 / (n - 1);  // truncating
  const int64_t q = v >> 6;
  const int64_t f = v & 63;
  if (q >= span) return c1;
  const int64_t step = bayer_matrix[(y & 7) * 8 + (x & 7)] < f ? q + 1 : q;
  return static_cast<int>(c0 + s * step);
}

// The standard recursive construction, to check the table below.
constexpr int bayer_value(int x, int y) {
  int value = 0;
  for (int bit = 1; bit <= 4; bit <<= 1) {
    const int qx = (x & bit) != 0, qy = (y & bit) != 0;
    // [[4M, 4M + 2], [4M + 3, 4M + 1]]
    value = value * 4 + (qy ? (qx ? 1 : 3) : (qx ? 2 : 0));
  }
  return value;
}

// Crossings of one scan line of fill_polygon, reused for every line.
int32_t crossings[POLYGON_MAX_CROSSINGS];

// The 16.16 crossing xa + (xb - xa) (j - 2 ya) / (2 (yb - ya)), truncated, exact for any
// vertices, then clamped to a little beyond the screen on both sides: spans are clipped to
// 0..320 anyway, and clamping keeps the order of the crossings, so the filled pixels are
// the same while the value fits the 32-bit list.
int32_t crossing_x(int64_t xa, int64_t ya, int64_t xb, int64_t yb, int64_t j) {
  const int64_t dx = xb - xa;
  const int64_t dj = j - 2 * ya;
  const int64_t den = 2 * (yb - ya);
  constexpr int64_t small = int64_t{1} << 23;  // below this the products fit in 64 bits
  constexpr int64_t lo = -2 * 65536, hi = (SCREEN_W + 2) * int64_t{65536};
  int64_t x;
  if (dx > -small && dx < small && dj > -small && dj < small) {
    x = xa * 65536 + dx * dj * 65536 / den;
  } else {
    x = xa * 65536 + mul_div_trunc(dx, dj * 65536, den);
  }
  if (x < lo) x = lo;
  if (x > hi) x = hi;
  return static_cast<int32_t>(x);
}

}  // namespace

const uint8_t bayer_matrix[64] = {
    0,  32, 8,  40, 2,  34, 10, 42,  //
    48, 16, 56, 24, 50, 18, 58, 26,  //
    12, 44, 4,  36, 14, 46, 6,  38,  //
    60, 28, 52, 20, 62, 30, 54, 22,  //
    3,  35, 11, 43, 1,  33, 9,  41,  //
    51, 19, 59, 27, 49, 17, 57, 25,  //
    15, 47, 7,  39, 13, 45, 5,  37,  //
    63, 31, 55, 23, 61, 29, 53, 21,  //
};
static_assert(sizeof(bayer_matrix) == 64);
static_assert(bayer_value(1, 0) == 32 && bayer_value(7, 7) == 21 && bayer_value(0, 7) == 63);

void put_pixel(int x, int y, int colour) {
  if (x >= 0 && x < SCREEN_W && y >= 0 && y < SCREEN_H) {
    frame_pixels[y * SCREEN_W + x] = colour_byte(colour);
  }
}

int clip_outcode(int x, int y) { return outcode64(x, y); }

void draw_line(int x0_in, int y0_in, int x1_in, int y1_in, int colour) {
  // The differences of far-off end points need 64 bits and their products 128 (mul_div_trunc);
  // every crossing lies between the two current end points, so it fits in 64 again.
  int64_t x0 = x0_in, y0 = y0_in, x1 = x1_in, y1 = y1_in;
  int c0 = outcode64(x0, y0), c1 = outcode64(x1, y1);
  while ((c0 | c1) != 0) {
    if ((c0 & c1) != 0) return;
    const int c = c0 != 0 ? c0 : c1;
    const int64_t dx = x1 - x0, dy = y1 - y0;
    int64_t x, y;
    if (c & CLIP_BOTTOM) {
      x = x0 + mul_div_trunc(199 - y0, dx, dy);
      y = 199;
    } else if (c & CLIP_TOP) {
      x = x0 + mul_div_trunc(0 - y0, dx, dy);
      y = 0;
    } else if (c & CLIP_RIGHT) {
      y = y0 + mul_div_trunc(319 - x0, dy, dx);
      x = 319;
    } else {
      y = y0 + mul_div_trunc(0 - x0, dy, dx);
      x = 0;
    }
    if (c == c0) {
      x0 = x;
      y0 = y;
      c0 = outcode64(x0, y0);
    } else {
      x1 = x;
      y1 = y;
      c1 = outcode64(x1, y1);
    }
  }
  const uint8_t value = colour_byte(colour);
  int px = static_cast<int>(x0), py = static_cast<int>(y0);
  const int ex = static_cast<int>(x1), ey = static_cast<int>(y1);
  const int adx = std::abs(ex - px), ady = std::abs(ey - py);
  const int sx = px < ex ? 1 : -1, sy = py < ey ? 1 : -1;
  int err = adx - ady;
  for (;;) {
    frame_pixels[py * SCREEN_W + px] = value;
    if (px == ex && py == ey) break;
    const int e2 = 2 * err;
    if (e2 > -ady) {
      err -= ady;
      px += sx;
    }
    if (e2 < adx) {
      err += adx;
      py += sy;
    }
  }
}

void draw_rect(int x0, int y0, int x1, int y1, int colour) {
  draw_line(x0, y0, x1, y0, colour);
  draw_line(x1, y0, x1, y1, colour);
  draw_line(x1, y1, x0, y1, colour);
  draw_line(x0, y1, x0, y0, colour);
}

int clip_rect(int& x0, int& y0, int& x1, int& y1) {
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 >= SCREEN_W) x1 = SCREEN_W - 1;
  if (y1 >= SCREEN_H) y1 = SCREEN_H - 1;
  return x0 <= x1 && y0 <= y1 ? 1 : 0;
}

void fill_rect(int x0, int y0, int x1, int y1, int colour) {
  if (!clip_rect(x0, y0, x1, y1)) return;
  const uint8_t value = colour_byte(colour);
  for (int y = y0; y <= y1; ++y) fill_span(y, x0, x1, value);
}

void fill_polygon(const PolyPoint* points, int count, int colour) {
  if (points == nullptr || count < 3) return;
  int64_t ymin = points[0].y, ymax = points[0].y;
  for (int k = 1; k < count; ++k) {
    if (points[k].y < ymin) ymin = points[k].y;
    if (points[k].y > ymax) ymax = points[k].y;
  }
  if (ymin < 0) ymin = 0;
  if (ymax > SCREEN_H) ymax = SCREEN_H;
  const uint8_t value = colour_byte(colour);
  for (int64_t y = ymin; y < ymax; ++y) {
    const int64_t j = 2 * y + 1;  // the line's centre in half pixels
    int n = 0;
    for (int k = 0; k < count; ++k) {
      const PolyPoint& a = points[k];
      const PolyPoint& b = points[k + 1 == count ? 0 : k + 1];
      const int64_t ya2 = 2 * int64_t{a.y}, yb2 = 2 * int64_t{b.y};
      // Half-open in y, so horizontal edges never cross and a shared vertex counts once.
      if (!((ya2 <= j && j < yb2) || (yb2 <= j && j < ya2))) continue;
      if (n == POLYGON_MAX_CROSSINGS) continue;
      crossings[n++] = crossing_x(a.x, a.y, b.x, b.y, j);
    }
    // Insertion sort: n is small and equal values keep their order.
    for (int i = 1; i < n; ++i) {
      const int32_t v = crossings[i];
      int m = i - 1;
      while (m >= 0 && crossings[m] > v) {
        crossings[m + 1] = crossings[m];
        --m;
      }
      crossings[m + 1] = v;
    }
    for (int i = 0; i + 1 < n; i += 2) {
      int32_t start = (crossings[i] + 0x7FFF) >> 16;
      int32_t end = (crossings[i + 1] + 0x7FFF) >> 16;
      if (start < 0) start = 0;
      if (end > SCREEN_W) end = SCREEN_W;
      if (end > start) fill_span(static_cast<int>(y), start, end - 1, value);
    }
  }
}

void draw_circle(int cx_in, int cy_in, int r, int colour) {
  if (r < 0) return;
  const uint8_t value = colour_byte(colour);
  const int64_t cx = cx_in, cy = cy_in;
  int64_t x = 0, y = r, d = 3 - 2 * int64_t{r};
  while (x <= y) {
    plot(cx + x, cy + y, value);
    plot(cx + x, cy - y, value);
    plot(cx - x, cy + y, value);
    plot(cx - x, cy - y, value);
    plot(cx + y, cy + x, value);
    plot(cx + y, cy - x, value);
    plot(cx - y, cy + x, value);
    plot(cx - y, cy - x, value);
    // d moves with the y of this step, before y decreases.
    if (d < 0) {
      d += 4 * x + 6;
    } else {
      d += 4 * (x - y) + 10;
      --y;
    }
    ++x;
  }
}

void fill_circle(int cx_in, int cy_in, int r, int colour) {
  if (r < 0) return;
  const uint8_t value = colour_byte(colour);
  const int64_t cx = cx_in, cy = cy_in;
  int64_t x = 0, y = r, d = 3 - 2 * int64_t{r};
  while (x <= y) {
    disc_span(cy - y, cx - x, cx + x, value);
    disc_span(cy + y, cx - x, cx + x, value);
    disc_span(cy - x, cx - y, cx + y, value);
    disc_span(cy + x, cx - y, cx + y, value);
    if (d < 0) {
      d += 4 * x + 6;
    } else {
      d += 4 * (x - y) + 10;
      --y;
    }
    ++x;
  }
}

int dither_level(int x, int y, int t, int n, int c0, int c1) {
  return dither_wide(x, y, t, n, c0, c1);
}

namespace {

// The rows of the last ramp drawn: the sea of the tide poem is 160 narrow ramps a frame, and
// side by side most have the same top as the one before, so the same rows. A ramp is at least
// one row high, so the empty start (n 0) matches none.
struct RampRows {
  int64_t top, n;
  int y0, y1, c0, c1;
  uint8_t row[SCREEN_H][8];  // of the rows y0..y1, each row's eight matrix columns
};
RampRows last_ramp;

void make_ramp_rows(RampRows& r) {
  const int64_t s = r.c1 >= r.c0 ? 1 : -1;
  const int64_t span = (static_cast<int64_t>(r.c1) - r.c0) * s;
  // v = (y - top) x span x 64 / (n - 1), truncating, for each row: the numerator is never
  // negative, so the quotient and remainder of the first row step on without a division.
  const int64_t d = r.n > 1 ? r.n - 1 : 1;
  const int64_t step = span * 64, step_q = step / d, step_r = step % d;
  int64_t v = (r.y0 - r.top) * step / d, v_r = (r.y0 - r.top) * step % d;
  for (int y = r.y0; y <= r.y1; ++y) {
    if (y > r.y0) {
      // Without a branch: the remainder's carry is a coin toss from row to row.
      v += step_q;
      v_r += step_r;
      const int64_t carry = v_r >= d ? 1 : 0;
      v += carry;
      v_r -= carry * d;
    }
    // The row's two indices: a matrix entry below f takes the upper one (f 0 takes none).
    uint8_t lower, upper;
    int64_t f = 0;
    if (r.n <= 1) {
      lower = upper = colour_byte(r.c0);
    } else if ((v >> 6) >= span) {
      lower = upper = colour_byte(r.c1);
    } else {
      const int64_t q = v >> 6;
      f = v & 63;
      lower = colour_byte(static_cast<int>(r.c0 + s * q));
      upper = colour_byte(static_cast<int>(r.c0 + s * (q + 1)));
    }
    const uint8_t* const bayer = bayer_matrix + (y & 7) * 8;
    for (int i = 0; i < 8; ++i) r.row[y][i] = bayer[i] < f ? upper : lower;
  }
}

}  // namespace

void fill_gradient(int x0, int y0, int x1, int y1, int c0, int c1) {
  // The ramp's extent is taken before clipping.
  const int64_t top = y0 < y1 ? y0 : y1;
  const int64_t n = (y1 > y0 ? int64_t{y1} - y0 : int64_t{y0} - y1) + 1;
  if (!clip_rect(x0, y0, x1, y1)) return;
  RampRows& r = last_ramp;
  if (!(r.top == top && r.n == n && r.y0 == y0 && r.y1 == y1 && r.c0 == c0 && r.c1 == c1)) {
    r.top = top;
    r.n = n;
    r.y0 = y0;
    r.y1 = y1;
    r.c0 = c0;
    r.c1 = c1;
    make_ramp_rows(r);
  }
  if (x1 - x0 < 8) {
    // Pixel by pixel, the loop's length the same on every row.
    for (int y = y0; y <= y1; ++y) {
      const uint8_t* const row = r.row[y];
      uint8_t* const p = frame_pixels + y * SCREEN_W;
      for (int x = x0; x <= x1; ++x) p[x] = row[x & 7];
    }
    return;
  }
  for (int y = y0; y <= y1; ++y) {
    const uint8_t* const row = r.row[y];
    uint8_t* const p = frame_pixels + y * SCREEN_W;
    int x = x0;
    for (; x <= x1 && (x & 7) != 0; ++x) p[x] = row[x & 7];
    for (; x + 7 <= x1; x += 8) std::memcpy(p + x, row, 8);  // x is a multiple of 8 here
    for (; x <= x1; ++x) p[x] = row[x & 7];
  }
}

void scatter_pixels(RandomState& state, int x0, int y0, int x1, int y1, int density, int cmin,
                    int cmax) {
  if (!clip_rect(x0, y0, x1, y1) || density <= 0) return;
  const int w = x1 - x0 + 1, h = y1 - y0 + 1;
  const int64_t count = int64_t{w} * h * density / 1024;
  for (int64_t i = 0; i < count; ++i) {
    const int x = x0 + static_cast<int>(rng_below(state, static_cast<uint32_t>(w)));
    const int y = y0 + static_cast<int>(rng_below(state, static_cast<uint32_t>(h)));
    const int c = rng_range(state, cmin, cmax);
    frame_pixels[y * SCREEN_W + x] = colour_byte(c);
  }
}
