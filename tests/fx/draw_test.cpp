#include "fx/draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "fx/picture.h"
#include "video/framebuffer.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

class Draw : public ::testing::Test {
 protected:
  void SetUp() override {
    if (frame_pixels == nullptr) {
      ASSERT_EQ(framebuffer_create(), 1);
    }
    framebuffer_clear(0);
  }
  static uint8_t at(int x, int y) { return frame_pixels[y * 320 + x]; }
  // Every pixel that is not 0, as (x, y).
  static Pixels lit() {
    Pixels p;
    for (int i = 0; i < 64000; ++i) {
      if (frame_pixels[i] != 0) p.insert({i % 320, i / 320});
    }
    return p;
  }
  static int count() { return static_cast<int>(lit().size()); }
};

TEST_F(Draw, PutPixelClipsAndKeepsTheLowByte) {
  put_pixel(319, 199, 0x1FF);
  put_pixel(0, 0, 256 + 7);
  for (auto xy : {std::pair{-1, 0}, {320, 0}, {0, -1}, {0, 200}, {INT_MIN, INT_MAX}}) {
    put_pixel(xy.first, xy.second, 9);
  }
  EXPECT_EQ(lit(), (Pixels{{319, 199}, {0, 0}}));
  EXPECT_EQ(at(319, 199), 255);
  EXPECT_EQ(at(0, 0), 7);
}

TEST_F(Draw, Outcodes) {
  EXPECT_EQ(clip_outcode(0, 0), 0);
  EXPECT_EQ(clip_outcode(319, 199), 0);
  EXPECT_EQ(clip_outcode(-1, 0), 1);
  EXPECT_EQ(clip_outcode(320, 0), 2);
  EXPECT_EQ(clip_outcode(0, 200), 4);
  EXPECT_EQ(clip_outcode(0, -1), 8);
  EXPECT_EQ(clip_outcode(INT_MIN, INT_MAX), 1 | 4);
  EXPECT_EQ(clip_outcode(INT_MAX, INT_MIN), 2 | 8);
}

TEST_F(Draw, Lines) {
  draw_line(0, 0, 5, 2, 1);
  EXPECT_EQ(lit(), (Pixels{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}));

  framebuffer_clear(0);
  draw_line(-10, 50, 400, 50, 1);
  Pixels row;
  for (int x = 0; x < 320; ++x) row.insert({x, 50});
  EXPECT_EQ(lit(), row);

  framebuffer_clear(0);
  draw_line(-10, 5, -1, 150, 1);  // both ends left of the screen
  draw_line(3, 250, 300, 201, 1);  // both ends below
  draw_line(7, 7, 7, 7, 1);        // a single point
  EXPECT_EQ(lit(), (Pixels{{7, 7}}));
}

TEST_F(Draw, LinesClipAtEveryEdgeAndFromFarAway) {
  // A vertical and a horizontal line through the whole screen, entering from each side.
  draw_line(100, -1000, 100, 1000, 1);
  draw_line(100, 1000, 100, -1000, 1);
  draw_line(-1000, 60, 1000, 60, 1);
  EXPECT_EQ(count(), 200 + 320 - 1);
  framebuffer_clear(0);
  // End points near the limits of int: the differences and products do not fit in 32 bits.
  const int far[][4] = {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {INT_MAX, INT_MIN, INT_MIN, INT_MAX},
                        {INT_MIN, 100, INT_MAX, 100},         {160, INT_MIN, 160, INT_MAX},
                        {-2000000000, -5, 2000000000, 300}};
  for (const auto& l : far) draw_line(l[0], l[1], l[2], l[3], 1);
  EXPECT_EQ(at(0, 100), 1);
  EXPECT_EQ(at(319, 100), 1);
  EXPECT_EQ(at(160, 0), 1);
  EXPECT_EQ(at(160, 199), 1);
  // Random clipped lines never leave the screen (the sanitizer build checks every write)
  // and always finish.
  uint32_t s = 1;
  for (int i = 0; i < 5000; ++i) {
    int v[4];
    for (int& c : v) {
      s = s * 1664525u + 1013904223u;
      c = static_cast<int>(s >> 20) - 1500;
    }
    draw_line(v[0], v[1], v[2], v[3], i);
  }
}

// The pixels of an unclipped line, step by step, for comparing clipped lines with.
Pixels line_pixels(int x0, int y0, int x1, int y1) {
  Pixels p;
  const int adx = std::abs(x1 - x0), ady = std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = adx - ady;
  for (;;) {
    p.insert({x0, y0});
    if (x0 == x1 && y0 == y1) return p;
    const int e2 = 2 * err;
    if (e2 > -ady) err -= ady, x0 += sx;
    if (e2 < adx) err += adx, y0 += sy;
  }
}

TEST_F(Draw, DiagonalLinesStartWhereTheyCrossTheEdge) {
  // The crossing is x0 + (edge - y0) dx / dy (or the same in y), truncated toward zero and
  // always from the first end point; the line is then stepped from the crossing, so its
  // pixels are not those of the unclipped line.
  struct Case {
    int line[4], clipped[4];
  };
  const Case cases[] = {
      {{-10, 0, 10, 7}, {0, 3, 10, 7}},              // left: 3.5 gives 3
      {{5, 190, 25, 215}, {5, 190, 12, 199}},        // bottom: 7.2 gives 7
      {{50, -7, 40, 13}, {47, 0, 40, 13}},           // top: -3.5 gives -3, not -4
      {{300, 10, 330, 17}, {300, 10, 319, 14}},      // right: 4.43 gives 4
      {{-20, 210, 340, -30}, {0, 197, 295, 0}},      // bottom, then left, then top
  };
  for (const Case& c : cases) {
    framebuffer_clear(0);
    draw_line(c.line[0], c.line[1], c.line[2], c.line[3], 1);
    EXPECT_EQ(lit(), line_pixels(c.clipped[0], c.clipped[1], c.clipped[2], c.clipped[3]))
        << c.line[0] << "," << c.line[1] << " - " << c.line[2] << "," << c.line[3];
  }
}

TEST_F(Draw, EveryPrimitiveStoresTheLowByteOfItsColour) {
  const PolyPoint triangle[] = {{10, 10}, {60, 15}, {20, 70}};
  RandomState s;
  rng_seed(s, 3);
  draw_line(0, 199, 319, 0, 0x305);
  draw_rect(5, 5, 300, 190, -251);  // -251 is 0x...05 in its low byte
  fill_rect(100, 100, 120, 110, 0x7FFFFF05);
  fill_polygon(triangle, 3, 0x105);
  draw_circle(200, 60, 30, 0x205);
  fill_circle(250, 150, 20, 0x405);
  fill_gradient(30, 120, 60, 180, 0x105, 0x105);
  scatter_pixels(s, 150, 20, 190, 50, 512, 0x505, 0x505);
  EXPECT_GT(count(), 3000);
  for (int i = 0; i < 64000; ++i) ASSERT_TRUE(frame_pixels[i] == 0 || frame_pixels[i] == 5) << i;
  // A ramp of over four billion rows, nearly all of it off the screen, shows its middle.
  fill_gradient(0, INT_MIN, 319, INT_MAX, 0, 200);
  EXPECT_EQ(at(0, 0), 100);
  EXPECT_EQ(at(319, 199), 100);
}

TEST_F(Draw, FarEndPointsClipToTheSamePixelsAsNearOnes) {
  // End points two billion pixels away: the first crossings' products pass 2^63, and the
  // exact quotient must still land on the screen's edge.
  struct Case {
    int line[4], clipped[4];
  };
  const Case cases[] = {
      {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {0, 0, 199, 199}},
      {{INT_MIN + 200, INT_MAX, INT_MAX - 200, -2147483248}, {0, 199, 199, 0}},
      {{-1073741823, -2147483646, 1073741823, 2147483646}, {0, 0, 99, 199}},
  };
  for (const Case& c : cases) {
    framebuffer_clear(0);
    draw_line(c.line[0], c.line[1], c.line[2], c.line[3], 1);
    EXPECT_EQ(lit(), line_pixels(c.clipped[0], c.clipped[1], c.clipped[2], c.clipped[3]))
        << c.line[0] << "," << c.line[1] << " - " << c.line[2] << "," << c.line[3];
  }
}

TEST_F(Draw, RectangleOutlineAndFill) {
  draw_rect(2, 2, 5, 4, 1);
  Pixels outline;
  for (int x = 2; x <= 5; ++x) outline.insert({x, 2}), outline.insert({x, 4});
  outline.insert({2, 3});
  outline.insert({5, 3});
  EXPECT_EQ(lit(), outline);

  framebuffer_clear(0);
  fill_rect(10, 5, 3, 1, 1);
  Pixels filled;
  for (int y = 1; y <= 5; ++y) {
    for (int x = 3; x <= 10; ++x) filled.insert({x, y});
  }
  EXPECT_EQ(lit(), filled);

  framebuffer_clear(0);
  fill_rect(-50, -50, -1, 300, 1);
  fill_rect(320, 0, 400, 10, 1);
  fill_rect(0, 200, 10, 250, 1);
  EXPECT_EQ(count(), 0);
  fill_rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0x1FF);
  EXPECT_EQ(count(), 64000);
  EXPECT_EQ(at(319, 199), 255);
}

// The right and bottom edges are exclusive limits of the screen: a primitive that reaches
// exactly x = 320 or y = 200 stops at column 319 and row 199, never wrapping to the next row
// or past the frame buffer.
TEST_F(Draw, AreasClippedAtExactlyTheRightAndBottomEdges) {
  struct Case {
    int x0, y0, x1, y1;
  };
  const Case cases[] = {{300, 10, 320, 10}, {300, 199, 320, 199}, {10, 190, 10, 200},
                        {310, 190, 320, 200}, {0, 199, 320, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1);
    Pixels want;
    for (int y = c.y0; y <= std::min(c.y1, 199); ++y) {
      for (int x = c.x0; x <= std::min(c.x1, 319); ++x) want.insert({x, y});
    }
    framebuffer_clear(0);
    fill_rect(c.x0, c.y0, c.x1, c.y1, 1);
    EXPECT_EQ(lit(), want) << "fill_rect";
    framebuffer_clear(0);
    fill_gradient(c.x0, c.y0, c.x1, c.y1, 1, 1);
    EXPECT_EQ(lit(), want) << "fill_gradient";

    // Scatter draws (w * h * density) / 1024 pixels of the clipped area, three draws each.
    framebuffer_clear(0);
    RandomState s, replay;
    rng_seed(s, 7);
    replay = s;
    scatter_pixels(s, c.x0, c.y0, c.x1, c.y1, 1024, 1, 2);
    for (size_t i = 0; i < 3 * want.size(); ++i) rng_next(replay);
    EXPECT_EQ(s.s0, replay.s0) << "scatter_pixels draws";
    EXPECT_EQ(s.s3, replay.s3) << "scatter_pixels draws";
    for (auto p : lit()) EXPECT_EQ(want.count(p), 1u) << "scatter at " << p.first << "," << p.second;
  }
}

TEST_F(Draw, ClipRectOrdersAndClamps) {
  struct Case {
    int in[4], out[4], result;
  };
  const Case cases[] = {
      {{10, 5, 3, 1}, {3, 1, 10, 5}, 1},
      {{-5, -5, 400, 300}, {0, 0, 319, 199}, 1},
      {{400, 10, 330, 20}, {330, 10, 319, 20}, 0},
      {{5, -10, 6, -1}, {5, 0, 6, -1}, 0},
      {{319, 199, 319, 199}, {319, 199, 319, 199}, 1},
  };
  for (const Case& c : cases) {
    int x0 = c.in[0], y0 = c.in[1], x1 = c.in[2], y1 = c.in[3];
    EXPECT_EQ(clip_rect(x0, y0, x1, y1), c.result);
    EXPECT_EQ(x0, c.out[0]);
    EXPECT_EQ(y0, c.out[1]);
    EXPECT_EQ(x1, c.out[2]);
    EXPECT_EQ(y1, c.out[3]);
  }
}

TEST_F(Draw, PolygonSquareAndTriangle) {
  const PolyPoint square[] = {{2, 2}, {6, 2}, {6, 6}, {2, 6}};
  fill_polygon(square, 4, 1);
  Pixels expected;
  for (int y = 2; y <= 5; ++y) {
    for (int x = 2; x <= 5; ++x) expected.insert({x, y});
  }
  EXPECT_EQ(lit(), expected);

  framebuffer_clear(0);
  const PolyPoint triangle[] = {{0, 0}, {10, 0}, {0, 10}};
  fill_polygon(triangle, 3, 1);
  expected.clear();
  for (int y = 0; y <= 8; ++y) {
    for (int x = 0; x < 9 - y; ++x) expected.insert({x, y});
  }
  EXPECT_EQ(lit(), expected);

  framebuffer_clear(0);
  fill_polygon(square, 2, 1);
  fill_polygon(nullptr, 0, 1);
  EXPECT_EQ(count(), 0);
}

TEST_F(Draw, PolygonEvenOddAndClipping) {
  // A square with a square hole drawn as one outline: the hole stays empty.
  const PolyPoint ring[] = {{0, 0}, {8, 0}, {8, 8}, {0, 8}, {0, 0},
                            {2, 2}, {2, 6}, {6, 6}, {6, 2}, {2, 2}};
  fill_polygon(ring, 10, 1);
  EXPECT_EQ(count(), 64 - 16);
  EXPECT_EQ(at(3, 3), 0);

  // Vertices far beyond every edge, up to the limits of int, still fill the whole screen.
  framebuffer_clear(0);
  const PolyPoint huge[] = {{-2000000000, -2000000000}, {INT_MAX, -5}, {2000000000, INT_MAX},
                            {INT_MIN, 2000000000}};
  fill_polygon(huge, 4, 3);
  EXPECT_EQ(count(), 64000);

  // A right half-plane whose left edge crosses the screen at x = 100.
  framebuffer_clear(0);
  const PolyPoint half[] = {{100, -100000}, {1000000, -100000}, {1000000, 100000}, {100, 100000}};
  fill_polygon(half, 4, 1);
  EXPECT_EQ(count(), 220 * 200);
  EXPECT_EQ(at(99, 50), 0);
  EXPECT_EQ(at(100, 50), 1);
}

TEST_F(Draw, PolygonKeepsAtMost1024CrossingsPerLine) {
  // A comb of 700 teeth crosses every line of rows 0..9 1400 times; the crossings beyond
  // 1024 are dropped and the fill stays on the screen.
  std::vector<PolyPoint> comb;
  for (int t = 0; t < 700; ++t) {
    comb.push_back({-350 + t, 0});
    comb.push_back({-350 + t, 10});
  }
  comb.push_back({400, 20});
  comb.push_back({-400, 20});
  fill_polygon(comb.data(), static_cast<int>(comb.size()), 1);
  EXPECT_GT(count(), 0);
}

// The eight-fold pixel set of one octant of steps (x, y).
Pixels circle_points(int cx, int cy, std::initializer_list<std::pair<int, int>> octant) {
  Pixels p;
  for (auto [x, y] : octant) {
    for (auto [a, b] : {std::pair{x, y}, {y, x}}) {
      p.insert({cx + a, cy + b});
      p.insert({cx + a, cy - b});
      p.insert({cx - a, cy + b});
      p.insert({cx - a, cy - b});
    }
  }
  return p;
}

TEST_F(Draw, Circles) {
  draw_circle(10, 10, 3, 1);
  Pixels r3 = {{7, 9}, {7, 10}, {7, 11}, {13, 9}, {13, 10}, {13, 11}, {9, 7},  {10, 7},
               {11, 7}, {9, 13}, {10, 13}, {11, 13}, {8, 8},  {12, 8},  {8, 12}, {12, 12}};
  EXPECT_EQ(lit(), r3);

  // From radius 4 on, the step must use y before it decreases.
  framebuffer_clear(0);
  draw_circle(50, 50, 4, 1);
  EXPECT_EQ(lit(), circle_points(50, 50, {{0, 4}, {1, 4}, {2, 3}, {3, 3}}));
  framebuffer_clear(0);
  draw_circle(50, 50, 12, 1);
  EXPECT_EQ(lit(), circle_points(50, 50,
                                 {{0, 12}, {1, 12}, {2, 12}, {3, 12}, {4, 11}, {5, 11}, {6, 10},
                                  {7, 10}, {8, 9}}));

  framebuffer_clear(0);
  draw_circle(5, 5, 0, 1);
  draw_circle(5, 5, -1, 1);
  EXPECT_EQ(lit(), (Pixels{{5, 5}}));

  // Partly and wholly off the screen, and centres near the limits of int.
  framebuffer_clear(0);
  draw_circle(0, 0, 4, 1);
  Pixels visible;
  for (auto p : circle_points(0, 0, {{0, 4}, {1, 4}, {2, 3}, {3, 3}})) {
    if (p.first >= 0 && p.second >= 0) visible.insert(p);
  }
  EXPECT_EQ(lit(), visible);
  draw_circle(INT_MAX, INT_MIN, 100, 1);
  fill_circle(INT_MIN, INT_MAX, 100, 1);
  EXPECT_EQ(lit(), visible);
}

// Every radius the scenes can reach, against the midpoint rule in its closed form: from (0, r),
// step x by one while x <= y, and step y down when the midpoint decision
// 2(x+1)^2 + y^2 + (y-1)^2 - 2r^2 is not negative. A wrong increment shows from radius 6 up.
TEST_F(Draw, CirclesFollowTheMidpointRuleForEveryRadius) {
  for (int r = 0; r < 400; ++r) {
    Pixels want;
    int64_t x = 0, y = r;
    while (x <= y) {
      for (auto [a, b] : {std::pair{x, y}, {y, x}}) {
        for (int64_t sx : {-1, 1}) {
          for (int64_t sy : {-1, 1}) {
            const int64_t px = 160 + sx * a, py = 100 + sy * b;
            if (px >= 0 && px < 320 && py >= 0 && py < 200) {
              want.insert({static_cast<int>(px), static_cast<int>(py)});
            }
          }
        }
      }
      if (2 * (x + 1) * (x + 1) + y * y + (y - 1) * (y - 1) - 2 * int64_t{r} * r >= 0) --y;
      ++x;
    }
    framebuffer_clear(0);
    draw_circle(160, 100, r, 1);
    ASSERT_EQ(lit(), want) << "radius " << r;
  }
}

// A disc covers, on every row, exactly the columns between the leftmost and the rightmost
// pixel of the circle of the same radius, clipped to the screen.
TEST_F(Draw, DiscsFillBetweenTheirCircle) {
  const int discs[][3] = {{10, 10, 3}, {160, 100, 4}, {160, 100, 57}, {3, 197, 9}, {316, 2, 20},
                          {-30, 100, 45}, {160, 100, 400}};
  for (const auto& d : discs) {
    // The circle on an unclipped canvas, so that its off-screen parts count too.
    std::vector<std::pair<int, int>> span(600, {INT_MAX, INT_MIN});
    int x = 0, y = d[2], e = 3 - 2 * d[2];
    while (x <= y) {
      for (auto [a, b] : {std::pair{x, y}, {y, x}}) {
        for (int sy : {-1, 1}) {
          const int row = d[1] + sy * b + 200;
          if (row < 0 || row >= 600) continue;
          span[row].first = std::min(span[row].first, d[0] - a);
          span[row].second = std::max(span[row].second, d[0] + a);
        }
      }
      if (e < 0) {
        e += 4 * x + 6;
      } else {
        e += 4 * (x - y) + 10;
        --y;
      }
      ++x;
    }
    framebuffer_clear(0);
    fill_circle(d[0], d[1], d[2], 1);
    for (int py = 0; py < 200; ++py) {
      for (int px = 0; px < 320; ++px) {
        const auto& s = span[py + 200];
        ASSERT_EQ(at(px, py), px >= s.first && px <= s.second ? 1 : 0)
            << "disc " << d[0] << "," << d[1] << " r " << d[2] << " at " << px << "," << py;
      }
    }
  }
  framebuffer_clear(0);
  fill_circle(5, 5, 0, 1);
  fill_circle(5, 5, -2, 1);
  EXPECT_EQ(lit(), (Pixels{{5, 5}}));
}

TEST_F(Draw, BayerMatrix) {
  const uint8_t first[] = {0, 32, 8, 40, 2, 34, 10, 42};
  const uint8_t last[] = {63, 31, 55, 23, 61, 29, 53, 21};
  EXPECT_EQ(std::memcmp(bayer_matrix, first, 8), 0);
  EXPECT_EQ(std::memcmp(bayer_matrix + 56, last, 8), 0);
  std::set<int> values(bayer_matrix, bayer_matrix + 64);
  EXPECT_EQ(values.size(), 64u);
  EXPECT_EQ(*values.rbegin(), 63);
}

TEST_F(Draw, DitherLevel) {
  for (int t : {0, 5, 99}) EXPECT_EQ(dither_level(3, 4, t, 100, 40, 40), 40);
  EXPECT_EQ(dither_level(3, 4, 7, 1, 12, 30), 12);
  EXPECT_EQ(dither_level(3, 4, 7, 0, 12, 30), 12);
  EXPECT_EQ(dither_level(0, 0, 0, 100, 16, 31), 16);
  EXPECT_EQ(dither_level(0, 0, 99, 100, 16, 31), 31);
  // Falling ramps step downward.
  EXPECT_EQ(dither_level(0, 0, 0, 11, 30, 20), 30);
  EXPECT_EQ(dither_level(0, 0, 10, 11, 30, 20), 20);
  EXPECT_EQ(dither_level(0, 0, 5, 11, 30, 20), 25);
  // Half way between two indices: the matrix entries below 32 take the upper one.
  int upper = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) upper += dither_level(x, y, 1, 3, 0, 1) == 1;
  }
  EXPECT_EQ(upper, 32);
}

TEST_F(Draw, GradientEndsAndExtent) {
  fill_gradient(0, 0, 319, 99, 16, 31);
  for (int x = 0; x < 320; ++x) {
    ASSERT_EQ(at(x, 0), 16);
    ASSERT_EQ(at(x, 99), 31);
    ASSERT_EQ(at(x, 100), 0);
  }
  // A ramp half above the screen keeps its full height: row 0 is its middle.
  framebuffer_clear(0);
  fill_gradient(319, 99, 0, -100, 0, 199);
  for (int x = 0; x < 320; ++x) {
    ASSERT_EQ(at(x, 0), 100);
    ASSERT_EQ(at(x, 99), 199);
    ASSERT_EQ(at(x, 100), 0);
  }
  framebuffer_clear(0);
  fill_gradient(0, 300, 10, 250, 1, 2);
  EXPECT_EQ(count(), 0);
}

// Every pixel of a ramp is dither_level's colour for its row, narrow or wide, at any column
// phase, rising or falling, clipped, of one row, and with indices whose low byte wraps; also
// drawn again, and after ramps that share all but one of its values.
TEST_F(Draw, GradientIsDitherLevelAtEveryPixel) {
  struct Case {
    int x0, y0, x1, y1, c0, c1;
  };
  const Case cases[] = {
      {0, 0, 319, 199, 16, 47},   {10, 50, 11, 199, 47, 24}, {3, 20, 3, 90, 0, 255},
      {5, 7, 11, 130, 100, 37},   {8, 0, 15, 199, 1, 2},     {9, 60, 17, 61, 30, 20},
      {200, 40, 290, 40, 5, 90},  {6, -80, 30, 120, 16, 31}, {310, 150, 330, 260, 0x1F0, 0x20F},
      {40, 199, 2, 100, 60, 61},  {0, 0, 319, 199, 7, 7},    {12, 50, 13, 120, 47, 24},
      {12, 50, 13, 199, 47, 25},  {6, -80, 30, 100, 16, 31}, {6, -80, 30, 120, 16, 31},
      {20, 30, 21, 120, 47, 24},  {20, 30, 21, 120, 47, 26}, {20, 30, 21, 120, 45, 26},
      {20, 31, 21, 121, 45, 26},  {0, 150, 3, 250, 16, 31},  {0, 150, 3, 260, 16, 31},
      {6, -80, 30, 219, 16, 31},  {6, -90, 30, 209, 16, 31},
  };
  for (const Case& c : cases) {
    framebuffer_clear(0xEE);
    // Twice: a ramp like the last one drawn reuses its rows.
    fill_gradient(c.x0, c.y0, c.x1, c.y1, c.c0, c.c1);
    fill_gradient(c.x0, c.y0, c.x1, c.y1, c.c0, c.c1);
    const int top = std::min(c.y0, c.y1), bottom = std::max(c.y0, c.y1);
    const int left = std::min(c.x0, c.x1), right = std::max(c.x0, c.x1);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const bool inside = x >= left && x <= right && y >= top && y <= bottom;
        const int want = inside ? dither_level(x, y, y - top, bottom - top + 1, c.c0, c.c1) & 0xFF : 0xEE;
        ASSERT_EQ(at(x, y), want) << "ramp " << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1
                                  << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(Draw, ScatterDrawsCountPixelsOfThreeDraws) {
  RandomState s, replay;
  rng_seed(s, 99);
  replay = s;
  scatter_pixels(s, 0, 0, 319, 199, 16, 5, 9);
  // 64000 * 16 / 1024 = 1000 pixels, each x, y and colour: 3000 draws.
  for (int i = 0; i < 3000; ++i) rng_next(replay);
  EXPECT_EQ(s.s0, replay.s0);
  EXPECT_EQ(s.s3, replay.s3);
  for (auto [x, y] : lit()) {
    ASSERT_GE(at(x, y), 5);
    ASSERT_LE(at(x, y), 9);
  }
  EXPECT_GT(count(), 900);

  // Clipped to the screen; a fixed colour does not draw.
  framebuffer_clear(0);
  rng_seed(s, 5);
  replay = s;
  scatter_pixels(s, -320, -100, 9, 9, 1024, 7, 7);  // clipped to 10 x 10: 100 pixels
  for (int i = 0; i < 200; ++i) rng_next(replay);
  EXPECT_EQ(s.s1, replay.s1);
  for (auto [x, y] : lit()) {
    ASSERT_LT(x, 10);
    ASSERT_LT(y, 10);
  }
  const RandomState before = s;
  scatter_pixels(s, 0, 0, 10, 10, 0, 1, 2);
  scatter_pixels(s, 400, 0, 500, 10, 100, 1, 2);
  EXPECT_EQ(s.s2, before.s2);
}

TEST_F(Draw, PictureSaveAndRestore) {
  uint8_t* pic = picture_alloc();
  ASSERT_NE(pic, nullptr);
  fill_circle(100, 100, 30, 9);
  picture_save(pic);
  framebuffer_clear(4);
  picture_restore(pic);
  EXPECT_EQ(at(100, 100), 9);
  EXPECT_EQ(at(0, 0), 0);
  EXPECT_EQ(count(), static_cast<int>(std::count(pic, pic + 64000, 9)));
  picture_free(pic);
  picture_free(nullptr);
}

// Every index at every place of a 16-byte group: above the floor one lower, the rest 0; the
// overlay takes the picture's indices other than 0 and keeps the frame's elsewhere.
TEST_F(Draw, PictureFadeAndOverlay) {
  std::vector<uint8_t> pic(64000), frame(64000);
  for (int i = 0; i < 64000; ++i) pic[i] = static_cast<uint8_t>((i * 37 + i / 256) & 0xFF);
  for (const int floor : {0, 16, 49, 254}) {
    std::vector<uint8_t> faded = pic;
    picture_fade(faded.data(), floor);
    for (int i = 0; i < 64000; ++i) {
      ASSERT_EQ(faded[i], pic[i] > floor ? pic[i] - 1 : 0) << "floor " << floor << " index " << int(pic[i]) << " at " << i;
    }
  }
  for (int i = 0; i < 64000; ++i) frame_pixels[i] = frame[i] = static_cast<uint8_t>(i % 251 + 1);
  std::vector<uint8_t> sparse(64000, 0);
  for (int i = 0; i < 64000; i += 7) sparse[i] = static_cast<uint8_t>(i % 255 + 1);
  picture_overlay(sparse.data());
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(frame_pixels[i], sparse[i] != 0 ? sparse[i] : frame[i]) << i;
}

}  // namespace
