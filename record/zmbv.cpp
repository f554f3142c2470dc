// The ZMBV video encoder.
//
// Format notes:
// - A key frame's payload is a 7-byte header (flags 0x01, version 0.1, compression 1 = zlib,
//   format 8 = 32 bpp, block 16 x 16) followed by a fresh zlib stream holding the whole
//   picture; a delta frame's payload is the flags byte 0x00 and more of the same stream.
// - A delta frame inflates to the block table (two bytes per block: byte 0 is dx * 2 + the
//   XOR bit, byte 1 is dy * 2), then, for each block with the XOR bit, its rows XORed with
//   the previous picture. Blocks are numbered row by row; the bottom row is 8 pixels tall.
// - Pixels are stored blue, green, red, 0: the little-endian value 0x00RRGGBB.
#include "record/zmbv.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "record/avi.h"
#include "record/deflate.h"

namespace {

constexpr uint32_t BLOCK = 16;
constexpr uint32_t BLOCK_ROW_BYTES = BLOCK * 4;

uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// 1 when the 64 bytes of a block row differ; word by word, without a call per row.
int row_differs(const uint8_t* a, const uint8_t* b) {
  uint64_t d = 0;
  for (uint32_t i = 0; i < BLOCK_ROW_BYTES; i += 8) d |= load64(a + i) ^ load64(b + i);
  return d != 0;
}

inline void xor_words(uint8_t* out, const uint8_t* a, const uint8_t* b, uint32_t n) {
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint64_t x = load64(a + i) ^ load64(b + i);
    std::memcpy(out + i, &x, 8);
  }
  for (; i < n; i++) out[i] = static_cast<uint8_t>(a[i] ^ b[i]);
}

uint32_t block_height(uint32_t row) { return 200 - BLOCK * row < BLOCK ? 200 - BLOCK * row : BLOCK; }

void key_header(DeflateStream& s) {
  static const uint8_t header[9] = {
      0x01,        // flags: key frame (bit 1, a palette change, is never set)
      0x00, 0x01,  // version 0.1
      0x01,        // compression: zlib
      0x08,        // format: 32 bits per pixel
      0x10, 0x10,  // block width and height
      0x78, 0x01,  // zlib: deflate, 32 KiB window, fastest level, no dictionary
  };
  for (uint8_t b : header) deflate_put_byte(s, b);
  deflate_begin_block(s);
}

// The block table, the first span of a delta frame. Most frames change no block (the show
// draws every second tick): their table's tokens follow from its length alone.
void table_span(DeflateStream& s, const uint8_t* table) {
  uint8_t any = 0;
  for (uint32_t i = 0; i < ZMBV_TABLE_BYTES; i++) any |= table[i];
  if (any == 0) {
    deflate_zero_span(s, ZMBV_TABLE_BYTES, 0);
  } else {
    deflate_span(s, table, nullptr, ZMBV_TABLE_BYTES);
  }
}

void encode_key(const uint8_t* picture) {
  DeflateStream& s = deflate_file_stream();
  key_header(s);
  const uint8_t* previous = nullptr;
  for (uint32_t y = 0; y < 200; y++) {
    const uint8_t* row = picture + y * RECORD_ROW_BYTES;
    deflate_span(s, row, previous, RECORD_ROW_BYTES);
    previous = row;
  }
}

void encode_delta(const uint8_t* same_rows) {
  const RecorderState& r = recorder;
  deflate_put_byte(0x00);  // flags: delta frame
  deflate_begin_block();
  uint8_t table[ZMBV_TABLE_BYTES] = {};
  for (uint32_t row = 0; row < ZMBV_BLOCK_ROWS; row++) {
    const uint32_t top = BLOCK * row, h = block_height(row);
    // The rows of this block row that may differ; none, and its 20 blocks are unchanged.
    uint32_t rows[BLOCK];
    uint32_t count = 0;
    for (uint32_t y = top; y < top + h; y++) {
      if (same_rows == nullptr || same_rows[y] == 0) rows[count++] = y;
    }
    if (count == 0) continue;
    for (uint32_t c = 0; c < ZMBV_BLOCK_COLUMNS; c++) {
      for (uint32_t i = 0; i < count; i++) {
        const uint32_t at = rows[i] * RECORD_ROW_BYTES + BLOCK_ROW_BYTES * c;
        if (row_differs(r.picture_current + at, r.picture_previous + at)) {
          table[2 * (row * ZMBV_BLOCK_COLUMNS + c)] = 1;  // vector (0, 0) with XOR data
          break;
        }
      }
    }
  }
  table_span(deflate_file_stream(), table);
  for (uint32_t n = 0; n < ZMBV_BLOCKS; n++) {
    if (table[2 * n] == 0) continue;
    const uint32_t c = n % ZMBV_BLOCK_COLUMNS, row = n / ZMBV_BLOCK_COLUMNS;
    const uint32_t h = block_height(row);
    // Each XOR row is compressed against the one before it, which must still be intact:
    // two buffers in turn.
    const uint8_t* history = nullptr;
    int which = 0;
    for (uint32_t y = BLOCK * row; y < BLOCK * row + h; y++) {
      const uint32_t at = y * RECORD_ROW_BYTES + BLOCK_ROW_BYTES * c;
      uint8_t* out = r.xor_rows[which];
      xor_words(out, r.picture_current + at, r.picture_previous + at, BLOCK_ROW_BYTES);
      deflate_span(out, history, BLOCK_ROW_BYTES);
      history = out;
      which ^= 1;
    }
  }
}

}  // namespace

void zmbv_convert_frame(const uint8_t* pixels, const uint8_t* palette, uint32_t level,
                        const uint8_t* same_rows) {
  // Each entry as the 4 bytes blue, green, red, 0, kept in a word so a pixel is one store.
  uint32_t colours[256];
  zmbv_colour_table(palette, level, colours);
  // Local words: the stores into the picture cannot then be taken to change the indices.
  uint8_t* __restrict out = recorder.picture_current;
  const uint8_t* __restrict in = pixels;
  const uint8_t* __restrict old = recorder.picture_previous;
  for (uint32_t y = 0; y < ZMBV_ROWS; y++) {
    const uint32_t at = y * RECORD_ROW_BYTES;
    // A copy of a row costs a fraction of its 320 table look-ups.
    if (same_rows != nullptr && same_rows[y] != 0) {
      std::memcpy(out + at, old + at, RECORD_ROW_BYTES);
      continue;
    }
    for (uint32_t p = 320 * y; p < 320 * (y + 1); p += 4) {
      const uint32_t c[4] = {colours[in[p]], colours[in[p + 1]], colours[in[p + 2]], colours[in[p + 3]]};
      std::memcpy(out + 4 * p, c, 16);
    }
  }
}

void xor_bytes(uint8_t* out, const uint8_t* a, const uint8_t* b, uint32_t n) { xor_words(out, a, b, n); }

namespace {

// The chunk around a frame's data: code, size placeholder, the data, sync flush, pad byte,
// size patch, index entry.
template <typename Body>
void write_chunk(int key, Body body, bool compresses = true) {
  RecorderState& r = recorder;
  const uint32_t chunk_at = r.file_pos;
  if (r.status != 0) return;
  r.chunk_open_at = chunk_at;  // kept in the file buffer until its size is patched, if it fits
  avi_write_fourcc(fourcc("00dc"));
  avi_write_u32(0);  // payload size, patched below
  const uint32_t data_at = r.file_pos;

  DeflateStream& s = deflate_file_stream();
  if (compresses) {
    deflate_reset(s);
    body();
    deflate_sync_flush(s);
  } else {
    body();
  }

  const uint32_t size = r.file_pos - data_at;
  if (size & 1) avi_write_u8(0);
  avi_patch_u32(data_at - 4, size);
  r.chunk_open_at = 0;
  if (r.status != 0) return;
  // Unlike an audio chunk, the data is already in the file when the index entry is added: a
  // full index leaves the chunk in place, unindexed.
  if (!avi_index_add(fourcc("00dc"), key ? AVI_KEYFRAME : 0, chunk_at - (r.file_origin + AVI_MOVI_CODE),
                     size)) {
    return;
  }
  if (size > r.max_chunk) r.max_chunk = size;
  if (size > r.max_video_chunk) r.max_video_chunk = size;
}

// 16 palette indices of a block row through their colour tables, as the 64 bytes of the
// 32-bit picture. One store per pixel: gathered into a vector first, the row would be read
// back from the stack before the stores had landed.
inline void colour_row(uint8_t* out, const uint8_t* indices, const uint32_t* colours) {
  for (uint32_t i = 0; i < BLOCK; i++) std::memcpy(out + 4 * i, &colours[indices[i]], 4);
}

inline bool same_indices(const uint8_t* now, const uint8_t* before) {
  return ((load64(now) ^ load64(before)) | (load64(now + 8) ^ load64(before + 8))) == 0;
}

// 1 when a block row of 16 pixels shows other colours now than in the last frame. Equal
// indices under equal tables are equal colours; differing indices may still be one colour
// (index 0 and the first entry of every palette range are all black).
inline int indexed_row_differs(const uint8_t* now, const uint8_t* before, const uint32_t* colours,
                               const uint32_t* colours_before, bool same_colours) {
  if (same_colours && same_indices(now, before)) return 0;
  uint32_t d = 0;
  for (uint32_t i = 0; i < BLOCK; i++) d |= colours[now[i]] ^ colours_before[before[i]];
  return d != 0;
}

#if !defined(__SSE2__)

// The XOR row of a block row, from the new indices and the last picture's row, which takes
// the new colours in the same pass; returns 0 when the row is all zero, and then touches
// neither out nor the picture.
inline uint32_t indexed_xor_row(uint8_t* __restrict out, uint8_t* __restrict picture_row,
                                const uint8_t* __restrict now, const uint8_t* before,
                                const uint32_t* __restrict colours, bool same_colours) {
  if (same_colours && same_indices(now, before)) return 0;
  // The colours first, then the row in words of 4 pixels; no pointer here aliases another.
  uint32_t colour[BLOCK];
  for (uint32_t i = 0; i < BLOCK; i++) colour[i] = colours[now[i]];
  uint32_t any = 0;
  for (uint32_t i = 0; i < BLOCK; i++) {
    uint32_t old;
    std::memcpy(&old, picture_row + 4 * i, 4);
    const uint32_t x = colour[i] ^ old;
    std::memcpy(out + 4 * i, &x, 4);
    std::memcpy(picture_row + 4 * i, &colour[i], 4);
    any |= x;
  }
  return any;
}

// The same XOR row from both frames' indices and tables, for an encoder that has no picture.
inline uint32_t table_xor_row(uint8_t* out, const uint8_t* now, const uint8_t* before,
                              const uint32_t* colours, const uint32_t* colours_before, bool same_colours) {
  if (same_colours && same_indices(now, before)) return 0;
  uint32_t any = 0;
  for (uint32_t i = 0; i < BLOCK; i++) {
    const uint32_t x = colours[now[i]] ^ colours_before[before[i]];
    std::memcpy(out + 4 * i, &x, 4);
    any |= x;
  }
  return any;
}

#else  // SSE2

// A block row's XOR data in four vectors, so that the deflate writer's match masks come from
// registers: built from 4-byte look-ups and stored, the row would be read back as vectors
// before the stores had landed.
struct XorRow {
  __m128i v[4];
};

inline uint64_t equal_bits(const XorRow& a, const XorRow& b) {
  uint64_t m = 0;
  #pragma GCC unroll 4
  for (int k = 0; k < 4; k++) {
    m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a.v[k], b.v[k])))) << (16 * k);
  }
  return m;
}

// Bit i: byte i equals byte i - 4 (bits 0..3 clear).
inline uint64_t run_bits(const XorRow& x) {
  uint64_t m = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x.v[0], _mm_slli_si128(x.v[0], 4))));
  #pragma GCC unroll 4
  for (int k = 1; k < 4; k++) {
    const __m128i back = _mm_or_si128(_mm_slli_si128(x.v[k], 4), _mm_srli_si128(x.v[k - 1], 12));
    m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x.v[k], back)))) << (16 * k);
  }
  return m & ~uint64_t{0xF};
}

inline bool row_is_zero(const XorRow& x) {
  const __m128i any = _mm_or_si128(_mm_or_si128(x.v[0], x.v[1]), _mm_or_si128(x.v[2], x.v[3]));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}

inline __m128i four_colours(const uint32_t* colours, const uint8_t* indices) {
  return _mm_set_epi32(static_cast<int>(colours[indices[3]]), static_cast<int>(colours[indices[2]]),
                       static_cast<int>(colours[indices[1]]), static_cast<int>(colours[indices[0]]));
}

// From the last picture's row, which takes the new colours.
inline void picture_xor_row(XorRow& x, uint8_t* picture_row, const uint8_t* now, const uint32_t* colours) {
  #pragma GCC unroll 4
  for (int k = 0; k < 4; k++) {
    const __m128i colour = four_colours(colours, now + 4 * k);
    __m128i* const at = reinterpret_cast<__m128i*>(picture_row + 16 * k);
    x.v[k] = _mm_xor_si128(colour, _mm_loadu_si128(at));
    _mm_storeu_si128(at, colour);
  }
}

// From both frames' indices and tables.
inline void tables_xor_row(XorRow& x, const uint8_t* now, const uint8_t* before, const uint32_t* colours,
                           const uint32_t* colours_before) {
  #pragma GCC unroll 4
  for (int k = 0; k < 4; k++) {
    x.v[k] = _mm_xor_si128(four_colours(colours, now + 4 * k), four_colours(colours_before, before + 4 * k));
  }
}

// The rows of one changed block, as delta_body's plain loop sends them; the history stays in
// registers, so a zero row is never stored.
void block_rows(DeflateStream& s, const ZmbvFrame& f, uint32_t n, uint8_t* picture, uint8_t* out) {
  static const uint8_t zeros[BLOCK_ROW_BYTES] = {};
  const bool same = f.same_colours != 0;
  const uint32_t c = n % ZMBV_BLOCK_COLUMNS, row = n / ZMBV_BLOCK_COLUMNS;
  const uint32_t h = block_height(row);
  XorRow history = {{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()}};
  bool have_history = false, history_zero = false;
  for (uint32_t y = BLOCK * row; y < BLOCK * row + h; y++) {
    const uint32_t at = 320 * y + BLOCK * c;
    const uint8_t* const now = f.pixels + at;
    const uint8_t* const before = f.pixels_before + at;
    XorRow x;
    bool zero;
    if (same && same_indices(now, before)) {
      #pragma GCC unroll 4
      for (int k = 0; k < 4; k++) x.v[k] = _mm_setzero_si128();
      zero = true;
    } else {
      if (picture != nullptr) {
        picture_xor_row(x, picture + y * RECORD_ROW_BYTES + BLOCK_ROW_BYTES * c, now, f.colours);
      } else {
        tables_xor_row(x, now, before, f.colours, f.colours_before);
      }
      zero = row_is_zero(x);
    }
    if (!zero) {
      #pragma GCC unroll 4
      for (int k = 0; k < 4; k++) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), x.v[k]);
      deflate_row_masked(s, out, run_bits(x), have_history ? equal_bits(x, history) : 0);
    } else if (!have_history || history_zero) {
      deflate_zero_span(s, BLOCK_ROW_BYTES, have_history ? 1 : 0);
    } else {
      deflate_row_masked(s, zeros, ~uint64_t{0xF}, equal_bits(x, history));
    }
    history = x;
    have_history = true;
    history_zero = zero;
  }
}

#endif  // SSE2

// The block table of a delta frame from the indices.
void mark_blocks(uint8_t* table, const ZmbvFrame& f) {
  const bool same = f.same_colours != 0;
  std::memset(table, 0, ZMBV_TABLE_BYTES);
#if defined(__SSE2__)
  if (same) {
    // Under equal tables only a block whose indices differ somewhere can differ: its rows'
    // indices are compared whole, five blocks side by side, and only such a block's rows are
    // then looked at one by one.
    constexpr uint32_t GROUP = 5;
    static_assert(ZMBV_BLOCK_COLUMNS % GROUP == 0, "whole groups");
    for (uint32_t row = 0; row < ZMBV_BLOCK_ROWS; row++) {
      const uint32_t top = BLOCK * row, h = block_height(row);
      for (uint32_t c0 = 0; c0 < ZMBV_BLOCK_COLUMNS; c0 += GROUP) {
        __m128i differ[GROUP];
        for (uint32_t j = 0; j < GROUP; j++) differ[j] = _mm_setzero_si128();
        for (uint32_t y = top; y < top + h; y++) {
          const uint32_t at = 320 * y + BLOCK * c0;
#pragma GCC unroll 5
          for (uint32_t j = 0; j < GROUP; j++) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f.pixels + at + BLOCK * j));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f.pixels_before + at + BLOCK * j));
            differ[j] = _mm_or_si128(differ[j], _mm_xor_si128(a, b));
          }
        }
        for (uint32_t j = 0; j < GROUP; j++) {
          if (_mm_movemask_epi8(_mm_cmpeq_epi8(differ[j], _mm_setzero_si128())) == 0xFFFF) continue;
          const uint32_t c = c0 + j;
          for (uint32_t y = top; y < top + h; y++) {
            const uint32_t at = 320 * y + BLOCK * c;
            if (indexed_row_differs(f.pixels + at, f.pixels_before + at, f.colours, f.colours_before, true)) {
              table[2 * (row * ZMBV_BLOCK_COLUMNS + c)] = 1;  // vector (0, 0) with XOR data
              break;
            }
          }
        }
      }
    }
    return;
  }
#endif
  for (uint32_t n = 0; n < ZMBV_BLOCKS; n++) {
    const uint32_t c = n % ZMBV_BLOCK_COLUMNS, row = n / ZMBV_BLOCK_COLUMNS;
    const uint32_t top = BLOCK * row, h = block_height(row);
    for (uint32_t y = top; y < top + h; y++) {
      const uint32_t at = 320 * y + BLOCK * c;
      if (indexed_row_differs(f.pixels + at, f.pixels_before + at, f.colours, f.colours_before, same)) {
        table[2 * n] = 1;  // vector (0, 0) with XOR data
        break;
      }
    }
  }
}

// A delta frame's data after its table has been marked. With a picture (the last frame's, 32
// bits), the XOR rows are taken from it and bring it up to this frame; without one, from the
// two colour tables.
void delta_body(DeflateStream& s, const uint8_t* table, const ZmbvFrame& f, uint8_t* picture,
                uint8_t* const xor_rows[2]) {
  deflate_put_byte(s, 0x00);  // flags: delta frame
  deflate_begin_block(s);
  table_span(s, table);
  for (uint32_t n = 0; n < ZMBV_BLOCKS; n++) {
    if (table[2 * n] == 0) continue;
#if defined(__SSE2__)
    block_rows(s, f, n, picture, xor_rows[0]);
#else
    const bool same = f.same_colours != 0;
    const uint32_t c = n % ZMBV_BLOCK_COLUMNS, row = n / ZMBV_BLOCK_COLUMNS;
    const uint32_t h = block_height(row);
    // Each XOR row is compressed against the one before it, which must still be intact:
    // two buffers in turn. An all-zero row (the most common kind) is never read back: its
    // tokens follow from whether the row before it was all zero too.
    const uint8_t* history = nullptr;
    bool history_zero = false;
    int which = 0;
    for (uint32_t y = BLOCK * row; y < BLOCK * row + h; y++) {
      const uint32_t at = 320 * y + BLOCK * c;
      uint8_t* out = xor_rows[which];
      const uint32_t any =
          picture != nullptr
              ? indexed_xor_row(out, picture + y * RECORD_ROW_BYTES + BLOCK_ROW_BYTES * c, f.pixels + at,
                                f.pixels_before + at, f.colours, same)
              : table_xor_row(out, f.pixels + at, f.pixels_before + at, f.colours, f.colours_before, same);
      if (any != 0) {
        deflate_span(s, out, history, BLOCK_ROW_BYTES);
        history_zero = false;
      } else {
        std::memset(out, 0, BLOCK_ROW_BYTES);  // the next row may be compressed against it
        if (history == nullptr || history_zero) {
          deflate_zero_span(s, BLOCK_ROW_BYTES, history != nullptr ? 1 : 0);
        } else {
          deflate_span(s, out, history, BLOCK_ROW_BYTES);
        }
        history_zero = true;
      }
      history = out;
      which ^= 1;
    }
#endif
  }
}

}  // namespace

void zmbv_colour_table(const uint8_t* palette, uint32_t level, uint32_t* colours) {
  for (uint32_t i = 0; i < 256; i++) {
    const uint8_t* rgb = palette + 3 * i;
    const uint8_t bytes[4] = {static_cast<uint8_t>((expand_6bit(rgb[2]) * level) >> 8),
                              static_cast<uint8_t>((expand_6bit(rgb[1]) * level) >> 8),
                              static_cast<uint8_t>((expand_6bit(rgb[0]) * level) >> 8), 0};
    std::memcpy(&colours[i], bytes, 4);
  }
}

void zmbv_encode_frame(int key, const uint8_t* same_rows) {
  write_chunk(key, [key, same_rows] {
    if (key) {
      encode_key(recorder.picture_current);
    } else {
      encode_delta(same_rows);
    }
  });
}

void zmbv_encode_indexed(int key, const uint8_t* pixels, const uint32_t* colours,
                         const uint8_t* pixels_before, const uint32_t* colours_before,
                         int same_colours) {
  RecorderState& r = recorder;
  uint8_t* const picture = r.picture_previous;
  if (key) {
    for (uint32_t p = 0; p < 64000; p += BLOCK) colour_row(picture + 4 * p, pixels + p, colours);
    write_chunk(1, [picture] { encode_key(picture); });
    return;
  }
  const ZmbvFrame f = {key, pixels, colours, pixels_before, colours_before, same_colours};
  uint8_t table[ZMBV_TABLE_BYTES];
  mark_blocks(table, f);
  // The XOR rows bring the picture up to this frame as they go; when the chunk is refused
  // (a write error), the picture is still brought up to date below.
  bool picture_done = false;
  write_chunk(0, [&] {
    picture_done = true;
    delta_body(deflate_file_stream(), table, f, picture, r.xor_rows);
  });
  if (picture_done) return;
  // Only changed blocks show other colours.
  for (uint32_t n = 0; n < ZMBV_BLOCKS; n++) {
    if (table[2 * n] == 0) continue;
    const uint32_t c = n % ZMBV_BLOCK_COLUMNS, row = n / ZMBV_BLOCK_COLUMNS;
    for (uint32_t y = BLOCK * row; y < BLOCK * row + block_height(row); y++) {
      colour_row(picture + y * RECORD_ROW_BYTES + BLOCK_ROW_BYTES * c, pixels + 320 * y + BLOCK * c, colours);
    }
  }
}

void zmbv_compress(DeflateStream& s, const ZmbvFrame& f, ZmbvScratch& scratch) {
  deflate_reset(s);
  if (f.key) {
    key_header(s);
    // Two rows of the picture in turn: each is compressed against the one before it.
    const uint8_t* previous = nullptr;
    for (uint32_t y = 0; y < 200; y++) {
      uint8_t* row = scratch.rows[y & 1];
      for (uint32_t p = 320 * y; p < 320 * (y + 1); p += BLOCK) colour_row(row + 4 * (p - 320 * y), f.pixels + p, f.colours);
      deflate_span(s, row, previous, RECORD_ROW_BYTES);
      previous = row;
    }
  } else {
    uint8_t table[ZMBV_TABLE_BYTES];
    mark_blocks(table, f);
    uint8_t* const xor_rows[2] = {scratch.xor_rows[0], scratch.xor_rows[1]};
    delta_body(s, table, f, nullptr, xor_rows);
  }
  deflate_sync_flush(s);
}

void zmbv_write_payload(int key, const uint8_t* payload, uint32_t size) {
  write_chunk(key, [payload, size] { avi_write(payload, size); }, false);
}

void zmbv_write_unchanged() {
  // Every chunk starts the compressor afresh and ends on a byte boundary, so this payload is
  // the same bytes in every frame: made once.
  static uint8_t payload[64];
  static uint32_t size = 0;
  if (size == 0) {
    DeflateStream s;
    deflate_stream_memory(&s, payload, sizeof payload);
  deflate_put_byte(s, 0x00);  // flags: delta frame
    deflate_begin_block(s);
    deflate_zero_span(s, ZMBV_TABLE_BYTES, 0);
    deflate_sync_flush(s);
    size = s.count;
  }
  zmbv_write_payload(0, payload, size);
}
