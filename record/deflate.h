// The deflate writer of the video stream: zlib framing around fixed-Huffman deflate blocks.
//
// What it does not try to do: no dynamic Huffman, no stored blocks with data, no hash chains,
// no lazy matching, no final block and no Adler-32 trailer. Matches are found by a greedy
// two-candidate rule: a run one 32-bit pixel back (distance 4), or the same position in the
// span compressed just before (distance n). Each video frame ends with a sync flush, so every
// chunk ends on a byte boundary and inflates with everything seen since its key frame.
//
// State: a 16 KiB output buffer and the bit accumulator, static; no window, no allocation.
// Output goes to the recording file through avi_write in blocks of up to 16384 bytes.
#pragma once

#include <cstdint>

// Empties the output buffer and the bit accumulator; at the start of every video chunk.
void deflate_reset();
// Stores one byte of output (also the uncompressed ZMBV and zlib header bytes).
void deflate_put_byte(uint32_t byte);
// Hands the buffered bytes to the file.
void deflate_flush_output();
// The n low bits of value, least significant first; value must fit in n bits.
void deflate_put_bits(uint32_t value, int n);
// The n low bits of a Huffman code, most significant first.
void deflate_put_code(uint32_t code, int n);
// Pads to a byte boundary with zero bits.
void deflate_align();
// A symbol 0..287 of the fixed literal/length code.
void deflate_literal(uint32_t symbol);
// A match of length 3..258 at distance 1..32768.
void deflate_match(uint32_t length, uint32_t distance);
// BFINAL = 0, BTYPE = 01: a fixed-Huffman block begins.
void deflate_begin_block();
// Ends the frame's data: end of block, an empty stored block, byte alignment, output flushed.
void deflate_sync_flush();
// Compresses n bytes into the current block. previous is null or the n bytes compressed
// immediately before data in the same stream.
void deflate_span(const uint8_t* data, const uint8_t* previous, uint32_t n);
// What deflate_span writes for n zero bytes, without reading them: previous_zero = 1 when the
// previous span was n zero bytes too, 0 when there is no previous span.
void deflate_zero_span(uint32_t n, int previous_zero);
