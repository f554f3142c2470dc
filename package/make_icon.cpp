// The show's icon, drawn from its own parts: the word "LUNE" (the night sky's word) as two rows
// of the show's 8 x 8 letters, each letter in a colour of the name card's hue wheel, on the
// screen's black. The 16 x 16 picture is enlarged by whole pixels to the size asked (a
// multiple of 16) and written as an indexed-colour PNG.
//   make_icon <out.png> <size>
// The PNG's zlib stream holds stored deflate blocks: the icons are small, and the format needs
// nothing more.
#include "video/glyphs.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int DESIGN = 16;  // the picture's side in show pixels

// One colour of the name card's wheel: 384 steps round six segments of 64 (red to yellow,
// green, cyan, blue, magenta and back towards red), 6-bit values as in the show's palette.
void wheel_colour(int q, uint8_t rgb[3]) {
  const uint8_t b = static_cast<uint8_t>(q & 63), c = static_cast<uint8_t>(63 - b);
  const uint8_t segments[6][3] = {
      {63, b, 0}, {c, 63, 0}, {0, 63, b}, {0, c, 63}, {b, 0, 63}, {63, 0, c},
  };
  std::memcpy(rgb, segments[(q >> 6) % 6], 3);
}

uint32_t crc_table[256];

void crc_init() {
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc_table[n] = c;
  }
}

uint32_t crc32(const std::vector<uint8_t>& bytes, size_t from) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = from; i < bytes.size(); i++) c = crc_table[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void chunk(std::vector<uint8_t>& png, const char type[5], const std::vector<uint8_t>& data) {
  put32(png, static_cast<uint32_t>(data.size()));
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put32(png, crc32(png, start));
}

// A zlib stream of stored blocks (at most 65535 bytes each) around raw.
std::vector<uint8_t> zlib_stored(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> z = {0x78, 0x01};
  size_t at = 0;
  do {
    const size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
    const bool last = at + n == raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
    at += n;
  } while (at < raw.size());
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, b << 16 | a);
  return z;
}

}  // namespace

int main(int argc, char** argv) {
  const int size = argc == 3 ? std::atoi(argv[2]) : 0;
  if (size <= 0 || size % DESIGN != 0 || size > 1024) {
    std::fprintf(stderr, "usage: make_icon <out.png> <size, a multiple of 16 up to 1024>\n");
    return 2;
  }
  font8_create();
  const GlyphSet& set = *font8_set;

  // Index 0 is the black screen; letters take indices 1..4.
  const char letters[] = "LUNE";
  uint8_t design[DESIGN][DESIGN] = {};
  for (int l = 0; l < 4; l++) {
    const uint8_t* rows = set.data + set.map[static_cast<uint8_t>(letters[l])] * set.glyph_bytes;
    for (int y = 0; y < 8; y++) {
      for (int x = 0; x < 8; x++) {
        if (rows[y] & (0x80 >> x)) design[(l / 2) * 8 + y][(l % 2) * 8 + x] = static_cast<uint8_t>(l + 1);
      }
    }
  }
  glyphset_free(font8_set);
  std::vector<uint8_t> palette(3 * 5, 0);
  for (int l = 0; l < 4; l++) {
    uint8_t rgb[3];
    wheel_colour(96 * l, rgb);
    // 6-bit DAC values to 8 bits, 63 becoming 255.
    for (int c = 0; c < 3; c++) palette[3 * (l + 1) + c] = static_cast<uint8_t>(rgb[c] << 2 | rgb[c] >> 4);
  }

  const int scale = size / DESIGN;
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(size) * static_cast<size_t>(size + 1));
  for (int y = 0; y < size; y++) {
    raw.push_back(0);  // filter: none
    for (int x = 0; x < size; x++) raw.push_back(design[y / scale][x / scale]);
  }

  crc_init();
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  put32(header, static_cast<uint32_t>(size));
  put32(header, static_cast<uint32_t>(size));
  header.insert(header.end(), {8, 3, 0, 0, 0});  // 8 bits, indexed, deflate, filter 0, no interlace
  chunk(png, "IHDR", header);
  chunk(png, "PLTE", palette);
  chunk(png, "IDAT", zlib_stored(raw));
  chunk(png, "IEND", {});

  FILE* f = std::fopen(argv[1], "wb");
  bool written = f != nullptr && std::fwrite(png.data(), 1, png.size(), f) == png.size();
  if (f != nullptr && std::fclose(f) != 0) written = false;
  if (!written) {
    std::fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
