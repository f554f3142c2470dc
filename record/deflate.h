// The deflate writer of the video stream: zlib framing around fixed-Huffman deflate blocks.
//
// What it does not try to do: no dynamic Huffman, no stored blocks with data, no hash chains,
// no lazy matching, no final block and no Adler-32 trailer. Matches are found by a greedy
// two-candidate rule: a run one 32-bit pixel back (distance 4), or the same position in the
// span compressed just before (distance n). Each video frame ends with a sync flush, so every
// chunk ends on a byte boundary and inflates with everything seen since its key frame.
//
// State: an output buffer and the bit accumulator, in a DeflateStream; no window, no
// allocation. The recording file's stream (the functions without a stream argument) sends its
// 16 KiB buffer to the file through avi_write; a stream over memory keeps what it writes, so
// that a frame can be compressed away from the file (on another thread) and written later.
#pragma once

#include <cstdint>

struct DeflateStream {
  uint8_t* buffer;
  uint32_t capacity;
  uint32_t count;     // bytes in buffer
  uint32_t bits;      // bit accumulator: bit_count valid low bits, 0..7 between calls
  int bit_count;
  int to_file;        // 1: a full buffer and every flush go to avi_write
  int overflow;       // memory stream: more came than capacity holds, and was lost
};
// A stream over capacity bytes of memory (at least 16 bytes), emptied.
void deflate_stream_memory(DeflateStream* s, uint8_t* buffer, uint32_t capacity);
// The recording file's stream, on which the functions without a stream argument work.
DeflateStream& deflate_file_stream();
// The same operations on any stream. Streams share nothing: each may be used on its own
// thread.
void deflate_reset(DeflateStream& s);
void deflate_put_byte(DeflateStream& s, uint32_t byte);
void deflate_flush_output(DeflateStream& s);
void deflate_put_bits(DeflateStream& s, uint32_t value, int n);
void deflate_put_code(DeflateStream& s, uint32_t code, int n);
void deflate_align(DeflateStream& s);
void deflate_literal(DeflateStream& s, uint32_t symbol);
void deflate_match(DeflateStream& s, uint32_t length, uint32_t distance);
void deflate_begin_block(DeflateStream& s);
void deflate_sync_flush(DeflateStream& s);
void deflate_span(DeflateStream& s, const uint8_t* data, const uint8_t* previous, uint32_t n);
void deflate_zero_span(DeflateStream& s, uint32_t n, int previous_zero);
// What deflate_span (s, data, previous, 64) writes, for a caller who already knows which bytes
// match: bit i of run is set when data[i] == data[i - 4] (bits 0..3 clear), bit i of same when
// data[i] == previous[i] (0 without a previous span).
void deflate_row_masked(DeflateStream& s, const uint8_t* data, uint64_t run, uint64_t same);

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
