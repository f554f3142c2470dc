// The ZMBV video encoder (Zip Motion Blocks Video 0.1, zlib, 32 bits per pixel).
//
// Each recorded frame is turned from palette indices into a 32-bit picture (so the stream
// never carries a palette) and written as one "00dc" chunk: a key frame holds the whole
// picture, a delta frame a table of 16 x 16 blocks and the XOR rows of the blocks that
// changed. No motion search: every block's vector is (0, 0).
#pragma once

#include <cstdint>

#include "record/deflate.h"

constexpr uint32_t ZMBV_BLOCK_COLUMNS = 20;
constexpr uint32_t ZMBV_BLOCK_ROWS = 13;  // the last row is 8 pixels tall
constexpr uint32_t ZMBV_BLOCKS = ZMBV_BLOCK_COLUMNS * ZMBV_BLOCK_ROWS;
constexpr uint32_t ZMBV_TABLE_BYTES = 2 * ZMBV_BLOCKS;  // a multiple of 4, so no padding
constexpr uint32_t ZMBV_KEY_INTERVAL = 300;

// A 6-bit DAC component 0..63 spread over 0..255.
inline uint32_t expand_6bit(uint32_t v) { return ((v << 2) | (v >> 4)) & 0xFF; }

constexpr uint32_t ZMBV_ROWS = 200;

// Fills recorder.picture_current from 64000 palette indices and a 768-byte palette (red,
// green, blue), each component scaled by level / 256 (256 unchanged, 0 black).
// same_rows, when not null, holds 200 flags from a caller who knows that picture_previous was
// made from the same palette and level: a row flagged 1 has the same indices as
// picture_previous's and is copied from it instead of converted.
void zmbv_convert_frame(const uint8_t* pixels, const uint8_t* palette, uint32_t level,
                        const uint8_t* same_rows = nullptr);
void xor_bytes(uint8_t* out, const uint8_t* a, const uint8_t* b, uint32_t n);
// Writes one "00dc" chunk from picture_current (and picture_previous for a delta frame) and
// indexes it. key = 1 starts a new zlib stream. same_rows, when not null, holds 200 flags: a
// row flagged 1 is known to be equal in both pictures, and a delta frame neither compares nor
// reads it (with every row flagged, picture_current is not read at all). The chunk is the same
// as without the flags.
void zmbv_encode_frame(int key, const uint8_t* same_rows = nullptr);

// The colour table of a palette at a level: entry i is the 4 bytes blue, green, red, 0 of
// palette entry i, scaled by level / 256, kept in one word (byte order as stored).
void zmbv_colour_table(const uint8_t* palette, uint32_t level, uint32_t* colours);
// The recorder's way to the same chunk: the frame given as palette indices and its colour
// table, against the last frame's indices and table, without converting either picture.
// picture_previous holds the last frame's 32-bit picture and is brought up to this frame
// (only the changed blocks are rewritten); picture_current is not touched. same_colours = 1
// tells that both tables are equal, so equal indices need no look-up. The chunk is the one
// zmbv_convert_frame and zmbv_encode_frame write for the same frame.
void zmbv_encode_indexed(int key, const uint8_t* pixels, const uint32_t* colours,
                         const uint8_t* pixels_before, const uint32_t* colours_before,
                         int same_colours);

// One frame as the recorder hands it over: its indices and colour table, the last frame's, and
// whether both tables are equal. The arrays must stay unchanged until the frame is compressed.
struct ZmbvFrame {
  int key;
  const uint8_t* pixels;
  const uint32_t* colours;
  const uint8_t* pixels_before;  // unused by a key frame
  const uint32_t* colours_before;
  int same_colours;
};
// Working rows of one compression: two picture rows of a key frame, two XOR rows.
struct ZmbvScratch {
  uint8_t rows[2][320 * 4];
  uint8_t xor_rows[2][64];
};
// The most a frame's payload can take: every byte a 9-bit literal, plus headers and the flush.
constexpr uint32_t ZMBV_PAYLOAD_BOUND = (320 * 200 * 4 + ZMBV_TABLE_BYTES) / 8 * 9 + 64;
// The payload of the chunk zmbv_encode_indexed would write for the frame, into s (a memory
// stream of ZMBV_PAYLOAD_BOUND bytes). Reads only f and writes only s and scratch: frames
// may be compressed on several threads at once.
void zmbv_compress(DeflateStream& s, const ZmbvFrame& f, ZmbvScratch& scratch);
// Writes and indexes one "00dc" chunk whose payload zmbv_compress made.
void zmbv_write_payload(int key, const uint8_t* payload, uint32_t size);
// Writes and indexes the delta frame in which no block changed (what zmbv_encode_frame (0)
// writes when both pictures are equal), without looking at either picture.
void zmbv_write_unchanged();
