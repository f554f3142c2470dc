// Renders the 8 x 8 and the 16 x 16 glyph sets to PNG sheets for looking at them:
//   glyph_sheet [output directory]   (default: the working directory)
// writes glyphs8.png and glyphs16.png: 16 x 16 cells in code order with a grid, scaled up,
// and under the 16 x 16 cells a few lines of sample text drawn with advance 9.
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "video/glyphs.h"

namespace {

struct Image {
  int w, h;
  std::vector<uint8_t> rgb;
  void set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
    p[0] = r;
    p[1] = g;
    p[2] = b;
  }
};

bool ink(const GlyphSet& set, int code, int x, int y) {
  const int slot = set.map[code];
  if (slot < 0) return false;
  const uint8_t* g = set.data + slot * set.glyph_bytes;
  if (set.kind == GLYPHS_16X16) return (((g[2 * y] << 8) | g[2 * y + 1]) >> (15 - x)) & 1;
  return (g[y] >> (7 - x)) & 1;
}

// One glyph cell at pixel (ox, oy) of the image, each glyph pixel scale x scale.
void cell(Image& img, const GlyphSet& set, int code, int size, int ox, int oy, int scale,
          bool guides) {
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const bool on = ink(set, code, x, y);
      uint8_t r = 255, g = 255, b = 255;
      if (on) {
        r = g = b = 0;
      } else if (guides && y == 12) {
        r = 255, g = 225, b = 225;  // the baseline row
      }
      for (int dy = 0; dy < scale; ++dy) {
        for (int dx = 0; dx < scale; ++dx) img.set(ox + x * scale + dx, oy + y * scale + dy, r, g, b);
      }
    }
  }
}

bool write_png(const Image& img, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(img.w), static_cast<png_uint_32>(img.h), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < img.h; ++y) {
    png_write_row(png, &img.rgb[static_cast<size_t>(y) * img.w * 3]);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

Image sheet(const GlyphSet& set, int size, int scale, const char* const* samples, int lines) {
  const int pitch = size * scale + 2;
  const int text_h = lines * (size + 2) * scale;
  Image img{16 * pitch + 2, 16 * pitch + 2 + text_h, {}};
  img.rgb.assign(static_cast<size_t>(img.w) * img.h * 3, 160);
  for (int code = 0; code < 256; ++code) {
    cell(img, set, code, size, 2 + (code % 16) * pitch, 2 + (code / 16) * pitch, scale, size == 16);
  }
  for (int l = 0; l < lines; ++l) {
    const int oy = 16 * pitch + 2 + l * (size + 2) * scale;
    int ox = 2;
    for (const char* p = samples[l]; *p != 0; ++p) {
      const int code = static_cast<unsigned char>(*p);
      // Sample text: tight advance, no guides; only the ink of each cell is copied.
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          if (ink(set, code, x, y)) {
            for (int dy = 0; dy < scale; ++dy) {
              for (int dx = 0; dx < scale; ++dx) {
                img.set(ox + (x - 1) * scale + dx, oy + y * scale + dy, 0, 0, 0);
              }
            }
          }
        }
      }
      ox += (size == 16 ? 9 : 8) * scale;
    }
  }
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? std::string(argv[1]) + "/" : std::string();
  font8_create();
  static const char* const samples8[] = {"\x82toile \x90TOILE c\x87ur lune 0123"};
  const Image a = sheet(*font8_set, 8, 4, samples8, 1);
  GlyphSet big{};
  glyphset_init(&big, GLYPHS_16X16);
  font16_build(&big);
  // Latin-1 sample lines.
  static const char* const samples16[] = {
      "Portez ce vieux whisky",
      "au juge blond qui fume.",
      "\xC9t\xE9 \xE0 No\xEBl, \xE7" "a ira: 0123456789",
      "\xC0\xC2\xC7\xC8\xCA\xCB\xCE\xCF\xD4\xD9\xDB\xDC \xE2\xEA\xEE\xF4\xFB\xF9\xFF \xE6\xC6\xDF",
      "(l'\xE9t\xE9) [1+2=3] {x*y} #$%&@ ~ \xAB\xBB \xA9\xAE",
  };
  const Image b = sheet(big, 16, 3, samples16, 5);
  std::free(big.data);
  glyphset_free(font8_set);
  const bool ok = write_png(a, dir + "glyphs8.png") && write_png(b, dir + "glyphs16.png");
  if (!ok) std::fputs("glyph_sheet: cannot write the PNG files\n", stderr);
  return ok ? 0 : 1;
}
