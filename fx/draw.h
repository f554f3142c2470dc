// Clipped drawing primitives on the frame buffer.
//
// Every primitive takes signed 32-bit screen coordinates, clips to x 0..319, y 0..199 and
// never writes outside frame_pixels; of a colour only the low 8 bits are stored. None of them
// presents the frame, allocates or waits: scenes call them from their frame routines.
#pragma once

#include <cstdint>

#include "fx/random.h"

struct PolyPoint {
  int32_t x, y;
};

// Outcode bits of clip_outcode.
constexpr int CLIP_LEFT = 1;    // x < 0
constexpr int CLIP_RIGHT = 2;   // x >= 320
constexpr int CLIP_BOTTOM = 4;  // y >= 200
constexpr int CLIP_TOP = 8;     // y < 0

// The crossing list of fill_polygon holds at most this many crossings per scan line.
constexpr int POLYGON_MAX_CROSSINGS = 1024;

// Sets the pixel when it is on the screen, else nothing.
void put_pixel(int x, int y, int colour);
int clip_outcode(int x, int y);
// Line including both end points (Cohen-Sutherland clipping, then Bresenham).
void draw_line(int x0, int y0, int x1, int y1, int colour);
// Outline: the four sides as lines, top, right, bottom, left.
void draw_rect(int x0, int y0, int x1, int y1, int colour);
// Filled rectangle, corners inclusive and in any order.
void fill_rect(int x0, int y0, int x1, int y1, int colour);
// Orders and clips the four corners in place; 1 if anything is left on the screen, else 0.
int clip_rect(int& x0, int& y0, int& x1, int& y1);
// Scan-line fill by the even-odd rule, pixel centres sampled; left and top edges inclusive,
// right and bottom edges exclusive. Nothing when count < 3.
void fill_polygon(const PolyPoint* points, int count, int colour);
// Midpoint circle outline; a negative radius draws nothing, radius 0 the centre pixel.
void draw_circle(int cx, int cy, int r, int colour);
// Filled disc with the same steps as draw_circle.
void fill_circle(int cx, int cy, int r, int colour);

// The 8 x 8 Bayer ordered-dither matrix (values 0..63), indexed (y mod 8) * 8 + (x mod 8).
extern const uint8_t bayer_matrix[64];
// Colour of pixel (x, y) on row t of an n-row ramp from c0 to c1, dithered between
// neighbouring indices.
int dither_level(int x, int y, int t, int n, int c0, int c1);
// Vertical ramp from c0 on the top row to c1 on the bottom row; the ramp keeps its full
// extent when part of it is off the screen.
void fill_gradient(int x0, int y0, int x1, int y1, int c0, int c1);
// Random speckle over the clipped rectangle: (w * h * density) / 1024 pixels, each drawn as
// x, y, then colour in cmin..cmax from state; the same pixel may be hit twice.
void scatter_pixels(RandomState& state, int x0, int y0, int x1, int y1, int density, int cmin,
                    int cmax);
