// The deflate writer. See deflate.h for what it is and is not.
//
// Format notes (RFC 1951):
// - Bits fill bytes from the least significant end; Huffman codes are sent most significant
//   bit first, so they are reversed before they join the accumulator, extra bits are not.
// - The fixed literal/length code: 0..143 are 8 bits from 0x30, 144..255 are 9 bits from
//   0x190, 256..279 are 7 bits from 0, 280..287 are 8 bits from 0xC0. Distance codes are
//   plain 5-bit numbers.
// - A match may overlap the bytes it produces (distance 4 with length 258 repeats a pixel).
#include "record/deflate.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "record/avi.h"

namespace {

constexpr uint32_t OUTPUT_BYTES = 16384;
constexpr uint32_t MAX_MATCH = 258;

uint8_t output[OUTPUT_BYTES];
// The recording file's stream: the writer of the recorder's own thread.
DeflateStream file_stream = {output, OUTPUT_BYTES, 0, 0, 0, 1, 0};

constexpr uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t distance_base[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                        33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                        1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385,
                                        24577};
constexpr uint8_t distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
static_assert(sizeof length_base / sizeof length_base[0] == 29, "length codes 257..285");
static_assert(sizeof distance_base / sizeof distance_base[0] == 30, "distance codes 0..29");

constexpr uint32_t reverse_bits(uint32_t code, int n) {
  uint32_t r = 0;
  for (int i = 0; i < n; i++) r |= ((code >> i) & 1u) << (n - 1 - i);
  return r;
}

// A ready-to-send bit string: value goes straight into the accumulator.
struct Bits {
  uint32_t value;
  int count;
};

constexpr Bits fixed_literal(uint32_t s) {
  if (s < 144) return {reverse_bits(0x30 + s, 8), 8};
  if (s < 256) return {reverse_bits(0x190 + (s - 144), 9), 9};
  if (s < 280) return {reverse_bits(s - 256, 7), 7};
  return {reverse_bits(0xC0 + (s - 280), 8), 8};
}

// Length symbol and its extra bits in one string, for lengths 3..258 (at most 13 bits).
constexpr Bits length_bits(uint32_t length) {
  int i = 28;
  while (length_base[i] > length) i--;
  const Bits code = fixed_literal(257 + static_cast<uint32_t>(i));
  return {code.value | (length - length_base[i]) << code.count, code.count + length_extra[i]};
}

// Distance code and its extra bits in one string (at most 18 bits).
constexpr Bits distance_bits(uint32_t distance) {
  int j = 29;
  while (distance_base[j] > distance) j--;
  return {reverse_bits(static_cast<uint32_t>(j), 5) | (distance - distance_base[j]) << 5,
          5 + distance_extra[j]};
}

struct LiteralTable {
  Bits code[288];
};
constexpr LiteralTable make_literals() {
  LiteralTable t{};
  for (uint32_t s = 0; s < 288; s++) t.code[s] = fixed_literal(s);
  return t;
}
struct LengthTable {
  Bits code[MAX_MATCH + 1];
};
constexpr LengthTable make_lengths() {
  LengthTable t{};
  for (uint32_t l = 3; l <= MAX_MATCH; l++) t.code[l] = length_bits(l);
  return t;
}
constexpr LiteralTable literals = make_literals();
constexpr LengthTable lengths = make_lengths();
static_assert(sizeof literals.code / sizeof literals.code[0] == 288, "fixed literal/length code");

// The buffer is full: a file stream empties it into the file; a memory stream cannot grow, so
// it notes the overflow and starts over (its caller then discards what it wrote).
void make_space(DeflateStream& s) {
  if (s.to_file) {
    deflate_flush_output(s);
  } else {
    s.overflow = 1;
    s.count = 0;
  }
}

inline void put_byte(DeflateStream& s, uint32_t byte) {
  s.buffer[s.count++] = static_cast<uint8_t>(byte);
  if (s.count == s.capacity) make_space(s);
}

// The accumulator never holds more than 7 + 18 bits, so one string of up to 25 bits fits.
inline void put(DeflateStream& s, Bits b) {
  s.bits |= b.value << s.bit_count;
  s.bit_count += b.count;
  while (s.bit_count >= 8) {
    put_byte(s, s.bits & 0xFF);
    s.bits >>= 8;
    s.bit_count -= 8;
  }
}

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

constexpr bool LITTLE_ENDIAN_HOST = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// The 8 bytes of v, least significant first, whatever the host's byte order: one store on a
// little-endian machine.
inline void store_le64(uint8_t* p, uint64_t v) {
  if constexpr (LITTLE_ENDIAN_HOST) {
    std::memcpy(p, &v, 8);
  } else {
    for (int i = 0; i < 8; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

// The XOR of two little-endian 8-byte loads: how many of their first bytes agree, 8 when all
// do. The first differing byte is the lowest set byte.
inline uint32_t equal_leading_bytes(uint64_t x) {
  return x == 0 ? 8 : static_cast<uint32_t>(__builtin_ctzll(x)) / 8;
}

// The number of equal leading bytes of two 8-byte loads, 8 when all agree; byte by byte on a
// host of the other byte order.
inline uint32_t agree8(const uint8_t* a, const uint8_t* b) {
  if constexpr (LITTLE_ENDIAN_HOST) {
    return equal_leading_bytes(load64(a) ^ load64(b));
  } else {
    uint32_t k = 0;
    while (k < 8 && a[k] == b[k]) k++;
    return k;
  }
}

// How many leading bytes of a and b agree, at most limit. a may lie 4 bytes after b in the
// same buffer: only reads happen, so the overlap is harmless.
inline uint32_t agree(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t k = 0;
  while (k + 8 <= limit) {
    const uint32_t e = agree8(a + k, b + k);
    if (e < 8) return k + e;
    k += 8;
  }
  while (k < limit && a[k] == b[k]) k++;
  return k;
}

// The 5-bit distance codes 0..29, bit-reversed, ready for the accumulator.
struct DistanceCodes {
  uint32_t code[30];
};
constexpr DistanceCodes make_distance_codes() {
  DistanceCodes t{};
  for (uint32_t j = 0; j < 30; j++) t.code[j] = reverse_bits(j, 5);
  return t;
}
constexpr DistanceCodes reversed_distance_codes = make_distance_codes();

// Distance code and extra bits without a table search. Above 4, distance - 1 = x has its top
// bit at k; the code is 2k plus the bit below it, and the other k - 1 bits are the extra bits.
constexpr Bits distance_bits_direct(uint32_t distance) {
  if (distance <= 4) return {reversed_distance_codes.code[distance - 1], 5};
  const uint32_t x = distance - 1;
  const int k = 31 - __builtin_clz(x);
  const uint32_t half = (x >> (k - 1)) & 1u;
  const uint32_t code = 2 * static_cast<uint32_t>(k) + half;
  const uint32_t base = ((2u + half) << (k - 1)) + 1;
  return {reversed_distance_codes.code[code] | (distance - base) << 5, 5 + (k - 1)};
}

constexpr bool direct_distances_agree() {
  for (uint32_t d = 1; d <= 32768; d++) {
    const Bits a = distance_bits(d), b = distance_bits_direct(d);
    if (a.value != b.value || a.count != b.count) return false;
  }
  return true;
}
static_assert(direct_distances_agree(), "the direct distance code is the table's");

// The bit writer of a span: a 64-bit accumulator in registers and a pointer into the output
// buffer. Every string is followed by one unconditional 8-byte store of the accumulator; the
// whole bytes it completed are kept, the partial byte is written again by the next store. The
// caller makes room for 8 bytes before each token.
struct SpanWriter {
  uint64_t acc;
  uint32_t count;  // 0..7 between strings
  uint8_t* out;

  // At most 38 bits: a 7-bit remainder and a length with its distance (13 + 18 bits).
  void emit(uint32_t value, uint32_t n) {
    acc |= static_cast<uint64_t>(value) << count;
    count += n;
    store_le64(out, acc);
    out += count / 8;
    acc >>= count & ~7u;
    count &= 7;
  }
  // At most 56 bits.
  void emit_long(uint64_t value, uint32_t n) {
    acc |= value << count;
    count += n;
    store_le64(out, acc);
    out += count / 8;
    acc >>= count & ~7u;
    count &= 7;
  }
};

// Past this the buffer may not hold the next token: a token stores 8 bytes and completes at
// most 4 (7 + 31 bits).
const uint8_t* token_room_end(const DeflateStream& s) { return s.buffer + (s.capacity - 8); }

// Where the buffer may fill within a span (checked), makes room once the writer has passed
// room_end; the partial byte stays in the accumulator.
template <bool checked>
inline void keep_token_room(SpanWriter& w, DeflateStream& s, const uint8_t* room_end) {
  if (checked && w.out > room_end) {
    s.count = static_cast<uint32_t>(w.out - s.buffer);
    make_space(s);
    w.out = s.buffer + s.count;
  }
}

// Writes the token the greedy rule chose at p (a literal when best is below 3) and returns the
// number of bytes it covers. Inlined into each loop of span_tokens, so w stays in registers.
__attribute__((always_inline)) inline uint32_t write_token(SpanWriter& w, const uint8_t* p,
                                                           uint32_t best, Bits distance) {
  if (best < 3) {
    const Bits literal = literals.code[*p];
    w.emit(literal.value, static_cast<uint32_t>(literal.count));
    return 1;
  }
  // Length and distance leave as one string.
  const Bits length = lengths.code[best];
  w.emit(length.value | distance.value << length.count,
         static_cast<uint32_t>(length.count + distance.count));
  return best;
}

// The match finder of deflate_span. with_previous says whether a previous span was given, so
// that the loop without one carries no test for it; checked, whether the buffer may fill up
// within the span, so that the loop with room enough carries no test for that.
template <bool with_previous, bool checked>
void span_tokens(DeflateStream& s, const uint8_t* data, const uint8_t* previous, uint32_t n) {
  // Only two distances ever occur in a span; encode them once.
  constexpr Bits run_distance = distance_bits(4);
  const Bits span_distance = with_previous ? distance_bits_direct(n) : Bits{0, 0};
  SpanWriter w{s.bits, static_cast<uint32_t>(s.bit_count), s.buffer + s.count};
  const uint8_t* const room_end = token_room_end(s);
  auto make_room = [&w, &s, room_end] { keep_token_room<checked>(w, s, room_end); };
  auto limit_at = [n](uint32_t pos) { return n - pos < MAX_MATCH ? n - pos : MAX_MATCH; };
  uint32_t pos = 0;

  // The first four bytes have no run candidate.
  while (pos < n && pos < 4) {
    make_room();
    const uint32_t j = with_previous ? agree(data + pos, previous + pos, limit_at(pos)) : 0;
    pos += write_token(w, data + pos, j, span_distance);
  }
  // While 8 bytes can be loaded at pos, both candidates are measured 8 bytes at a time from
  // the start, which settles literals and short matches without a loop.
  while (n >= 8 && pos <= n - 8) {
    make_room();
    const uint8_t* p = data + pos;
    uint32_t best = 0, j = 0;
    if constexpr (LITTLE_ENDIAN_HOST) {
      // Most tokens are literals: a position is one unless a candidate agrees in its first
      // three bytes, which one test of both XORs tells.
      const uint64_t here = load64(p);
      const uint64_t run_xor = here ^ load64(p - 4);
      const uint64_t previous_xor = with_previous ? here ^ load64(previous + pos) : ~uint64_t{0};
      constexpr uint64_t FIRST_THREE = 0xFFFFFF;
      if (((run_xor & FIRST_THREE) != 0) & ((previous_xor & FIRST_THREE) != 0)) {
        const Bits literal = literals.code[*p];
        w.emit(literal.value, static_cast<uint32_t>(literal.count));
        pos += 1;
        continue;
      }
      best = equal_leading_bytes(run_xor);
      j = equal_leading_bytes(previous_xor);
    } else {
      best = agree8(p, p - 4);
      if constexpr (with_previous) j = agree8(p, previous + pos);
    }
    if (best == 8) best += agree(p + 8, p + 4, limit_at(pos) - 8);
    bool from_previous = false;
    if constexpr (with_previous) {
      if (j == 8) j += agree(p + 8, previous + pos + 8, limit_at(pos) - 8);
      from_previous = j > best;  // a tie keeps the run
      best = from_previous ? j : best;
    }
    pos += write_token(w, p, best, from_previous ? span_distance : run_distance);
  }
  // The last bytes (fewer than 8). An 8-byte load from pos would pass the end of the span,
  // so the XORs of the last 8 bytes are shifted down to pos instead: what comes in from above
  // is zero, "equal", and the lengths are cut at the end. Their run candidates start 12 bytes
  // before the end; in a shorter span the candidate load starts at the span's first byte and
  // is moved up into place, since the bytes it then lacks belong to positions below 4, which
  // have no run candidate and lie below pos.
  if (LITTLE_ENDIAN_HOST && n >= 8 && pos < n) {
    const uint64_t last = load64(data + n - 8);
    const uint64_t run_candidates = n >= 12 ? load64(data + n - 12) : load64(data) << 8 * (12 - n);
    const uint64_t run_xor = last ^ run_candidates;
    const uint64_t previous_xor = with_previous ? last ^ load64(previous + n - 8) : 0;
    while (pos < n) {
      make_room();
      const uint32_t left = n - pos;  // 1..7
      const uint32_t shift = 8 * (8 - left);
      uint32_t best = equal_leading_bytes(run_xor >> shift);
      best = best < left ? best : left;
      bool from_previous = false;
      if constexpr (with_previous) {
        uint32_t j = equal_leading_bytes(previous_xor >> shift);
        j = j < left ? j : left;
        from_previous = j > best;
        best = from_previous ? j : best;
      }
      pos += write_token(w, data + pos, best, from_previous ? span_distance : run_distance);
    }
  }
  // Short spans, byte by byte.
  while (pos < n) {
    make_room();
    const uint8_t* p = data + pos;
    const uint32_t limit = limit_at(pos);
    uint32_t best = agree(p, p - 4, limit);  // pos is 4 or more here
    bool from_previous = false;
    if constexpr (with_previous) {
      const uint32_t j = agree(p, previous + pos, limit);
      from_previous = j > best;
      best = from_previous ? j : best;
    }
    pos += write_token(w, p, best, from_previous ? span_distance : run_distance);
  }

  s.count = static_cast<uint32_t>(w.out - s.buffer);
  s.bits = static_cast<uint32_t>(w.acc);
  s.bit_count = static_cast<int>(w.count);
}

// Spans of one block row (64 bytes, the XOR rows of a delta frame): which bytes equal their
// run candidate (4 bytes back) and their previous-span candidate, as one bit per byte, found
// before any token. The greedy rule then reads off the masks: a match begins where three
// bits in a row are set in either, and runs as far as its bits do.
constexpr uint32_t MASKED_SPAN = 64;

// Bit i set when a[i] == b[i], for i below 64.
inline uint64_t equal_bits64(const uint8_t* a, const uint8_t* b) {
#if defined(__SSE2__)
  uint64_t m = 0;
  #pragma GCC unroll 4
  for (int k = 0; k < 4; k++) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * k));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * k));
    m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)))) << (16 * k);
  }
  return m;
#else
  uint64_t m = 0;
  for (uint32_t i = 0; i < MASKED_SPAN; i++) m |= static_cast<uint64_t>(a[i] == b[i]) << i;
  return m;
#endif
}

// Bit i set when data[i] == data[i - 4], for i from 4 to 63; bits 0..3 are clear (no run
// candidate there). Nothing before data is read.
inline uint64_t run_bits64(const uint8_t* data) {
#if defined(__SSE2__)
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
  uint64_t m = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(first, _mm_slli_si128(first, 4))));
  #pragma GCC unroll 4
  for (int k = 1; k < 4; k++) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * k));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * k - 4));
    m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)))) << (16 * k);
  }
  return m & ~uint64_t{0xF};
#else
  uint64_t m = 0;
  for (uint32_t i = 4; i < MASKED_SPAN; i++) m |= static_cast<uint64_t>(data[i] == data[i - 4]) << i;
  return m;
#endif
}

// The number of set bits of m from bit pos up, until the first clear one (pos below 64).
inline uint32_t ones_from(uint64_t m, uint32_t pos) {
  const uint64_t clear = ~(m >> pos);
  return clear == 0 ? MASKED_SPAN - pos : static_cast<uint32_t>(__builtin_ctzll(clear));
}

template <bool checked>
__attribute__((always_inline)) inline void span_tokens_masked(DeflateStream& s, const uint8_t* data,
                                                              uint64_t run, uint64_t same) {
  constexpr Bits run_distance = distance_bits(4);
  constexpr Bits span_distance = distance_bits(MASKED_SPAN);
  // Where a match of at least 3 may start; bits past the span are clear, so none runs over.
  const uint64_t starts = (run & run >> 1 & run >> 2) | (same & same >> 1 & same >> 2);
  SpanWriter w{s.bits, static_cast<uint32_t>(s.bit_count), s.buffer + s.count};
  const uint8_t* const room_end = token_room_end(s);
  auto make_room = [&w, &s, room_end] { keep_token_room<checked>(w, s, room_end); };
  uint32_t pos = 0;
  while (pos < MASKED_SPAN) {
    const uint64_t ahead = starts >> pos;
    const uint32_t end = ahead == 0 ? MASKED_SPAN : pos + static_cast<uint32_t>(__builtin_ctzll(ahead));
    // The literals before it, up to four in one string (at most 36 bits).
    while (pos < end) {
      make_room();
      const uint32_t take = end - pos < 4 ? end - pos : 4;
      uint64_t value = 0;
      uint32_t bits = 0;
      for (uint32_t i = 0; i < take; i++) {
        const Bits literal = literals.code[data[pos + i]];
        value |= static_cast<uint64_t>(literal.value) << bits;
        bits += static_cast<uint32_t>(literal.count);
      }
      w.emit_long(value, bits);
      pos += take;
    }
    if (pos >= MASKED_SPAN) break;
    make_room();
    const uint32_t by_run = ones_from(run, pos);
    const uint32_t by_previous = ones_from(same, pos);
    const bool from_previous = by_previous > by_run;  // a tie keeps the run
    const uint32_t best = from_previous ? by_previous : by_run;
    pos += write_token(w, data + pos, best, from_previous ? span_distance : run_distance);
  }
  s.count = static_cast<uint32_t>(w.out - s.buffer);
  s.bits = static_cast<uint32_t>(w.acc);
  s.bit_count = static_cast<int>(w.count);
}

void span_masked(DeflateStream& s, const uint8_t* data, uint64_t run, uint64_t same) {
  // As in deflate_span: room for 4 bytes a byte and the last store.
  if (s.capacity - s.count >= 4 * MASKED_SPAN + 8) {
    span_tokens_masked<false>(s, data, run, same);
  } else {
    span_tokens_masked<true>(s, data, run, same);
  }
}

// A match as one string for the accumulator, which takes 25 bits at once. The zero spans stay
// within that: a length of 227..257 (13 bits) comes only with the distance n = length (at most
// 12 bits), longer spans match 258 (8 bits) at a distance of at most 1024 (13 bits), and the
// run matches have distance 4 (5 bits).
constexpr Bits match_bits(uint32_t length, uint32_t distance) {
  const Bits l = lengths.code[length], d = distance_bits_direct(distance);
  return {l.value | d.value << l.count, l.count + d.count};
}

}  // namespace

void deflate_stream_memory(DeflateStream* s, uint8_t* buffer, uint32_t capacity) {
  *s = {buffer, capacity, 0, 0, 0, 0, 0};
}

void deflate_reset(DeflateStream& s) {
  s.count = 0;
  s.bits = 0;
  s.bit_count = 0;
  s.overflow = 0;
}

void deflate_put_byte(DeflateStream& s, uint32_t byte) { put_byte(s, byte); }

void deflate_flush_output(DeflateStream& s) {
  // A memory stream keeps its bytes for whoever handed the work over.
  if (!s.to_file) return;
  if (s.count > 0) avi_write(s.buffer, s.count);
  s.count = 0;
}

void deflate_put_bits(DeflateStream& s, uint32_t value, int n) { put(s, {value, n}); }

void deflate_put_code(DeflateStream& s, uint32_t code, int n) { put(s, {reverse_bits(code, n), n}); }

void deflate_align(DeflateStream& s) {
  if (s.bit_count > 0) deflate_put_bits(s, 0, 8 - s.bit_count);
}

void deflate_literal(DeflateStream& s, uint32_t symbol) { put(s, literals.code[symbol]); }

void deflate_match(DeflateStream& s, uint32_t length, uint32_t distance) {
  put(s, lengths.code[length]);
  put(s, distance_bits(distance));
}

void deflate_begin_block(DeflateStream& s) {
  deflate_put_bits(s, 0, 1);  // BFINAL = 0: the stream goes on into the next frame
  deflate_put_bits(s, 1, 2);  // BTYPE = 01: fixed Huffman
}

void deflate_sync_flush(DeflateStream& s) {
  deflate_literal(s, 256);    // end of the fixed block
  deflate_put_bits(s, 0, 1);  // BFINAL = 0
  deflate_put_bits(s, 0, 2);  // BTYPE = 00: stored
  deflate_align(s);
  deflate_put_byte(s, 0x00);  // LEN = 0
  deflate_put_byte(s, 0x00);
  deflate_put_byte(s, 0xFF);  // NLEN = ~LEN
  deflate_put_byte(s, 0xFF);
  deflate_flush_output(s);
}

void deflate_span(DeflateStream& s, const uint8_t* data, const uint8_t* previous, uint32_t n) {
  // An empty span has no distance n to encode, and nothing to say.
  if (n == 0) return;
  // A token covers at least one byte and completes at most 4 bytes of output, so a buffer
  // with 4 bytes a byte to spare, and 8 for the last store, cannot fill up within the span.
  if (n == MASKED_SPAN) {
    span_masked(s, data, run_bits64(data), previous != nullptr ? equal_bits64(data, previous) : 0);
    return;
  }
  const bool room = s.capacity - s.count >= uint64_t{4} * n + 8;
  if (previous != nullptr) {
    if (room) {
      span_tokens<true, false>(s, data, previous, n);
    } else {
      span_tokens<true, true>(s, data, previous, n);
    }
  } else if (room) {
    span_tokens<false, false>(s, data, nullptr, n);
  } else {
    span_tokens<false, true>(s, data, nullptr, n);
  }
}

namespace {

// A bit string of up to 56 bits, for the accumulator's at most 7 waiting bits.
struct LongBits {
  uint64_t value;
  int count;
};

constexpr LongBits join(LongBits a, Bits b) {
  return {a.value | static_cast<uint64_t>(b.value) << a.count, a.count + b.count};
}

// The tokens deflate_zero_span sends for an all-zero block row of 64 bytes, made once by the
// same rule: after a zero row, one match of the whole row at distance 64; otherwise four zero
// literals and the run of the other 60 at distance 4.
constexpr uint32_t ZERO_ROW = 64;
constexpr LongBits zero_row_after_zero = join({0, 0}, match_bits(ZERO_ROW, ZERO_ROW));
constexpr LongBits zero_row_first =
    join(join(join(join(join({0, 0}, literals.code[0]), literals.code[0]), literals.code[0]), literals.code[0]),
         match_bits(ZERO_ROW - 4, 4));
static_assert(zero_row_first.count <= 56 && zero_row_after_zero.count <= 56, "one 8-byte store");

// Sends b with one 8-byte store where the buffer has room for it, which then completes at most
// 7 bytes and so never fills it; otherwise in pieces, as put would.
void put_long(DeflateStream& s, LongBits b) {
  if (s.capacity - s.count >= 8) {
    const uint64_t acc = s.bits | b.value << s.bit_count;
    const uint32_t bits = static_cast<uint32_t>(s.bit_count + b.count);
    store_le64(s.buffer + s.count, acc);
    s.count += bits / 8;
    s.bits = static_cast<uint32_t>(acc >> (bits & ~7u));
    s.bit_count = static_cast<int>(bits & 7);
    return;
  }
  for (int done = 0; done < b.count; done += 16) {
    const int n = b.count - done < 16 ? b.count - done : 16;
    put(s, {static_cast<uint32_t>(b.value >> done) & ((1u << n) - 1), n});
  }
}

}  // namespace

void deflate_zero_span(DeflateStream& s, uint32_t n, int previous_zero) {
  if (n == ZERO_ROW) {
    put_long(s, previous_zero ? zero_row_after_zero : zero_row_first);
    return;
  }
  // The greedy rule on zeros: the previous span matches from the start as far as it may; the
  // run one pixel back matches everything from byte 4 on, and wins the ties after that.
  uint32_t pos = 0;
  if (previous_zero && n >= 3) {
    pos = n < MAX_MATCH ? n : MAX_MATCH;
    if (n <= 1024) {
      put(s, match_bits(pos, n));
    } else {
      deflate_match(s, pos, n);
    }
  }
  if (pos == 0 && n >= 4) {
    const Bits zero = literals.code[0];  // 8 bits: two of them in one string
    const Bits two = {zero.value | zero.value << zero.count, 2 * zero.count};
    put(s, two);
    put(s, two);
    pos = 4;
  }
  for (; pos < n && pos < 4; pos++) deflate_literal(s, 0);
  while (pos < n) {
    const uint32_t left = n - pos < MAX_MATCH ? n - pos : MAX_MATCH;
    if (left < 3) {
      for (uint32_t i = 0; i < left; i++) deflate_literal(s, 0);
    } else {
      put(s, match_bits(left, 4));
    }
    pos += left;
  }
}

void deflate_row_masked(DeflateStream& s, const uint8_t* data, uint64_t run, uint64_t same) {
  span_masked(s, data, run, same);
}

DeflateStream& deflate_file_stream() { return file_stream; }
void deflate_reset() { deflate_reset(file_stream); }
void deflate_put_byte(uint32_t byte) { deflate_put_byte(file_stream, byte); }
void deflate_flush_output() { deflate_flush_output(file_stream); }
void deflate_put_bits(uint32_t value, int n) { deflate_put_bits(file_stream, value, n); }
void deflate_put_code(uint32_t code, int n) { deflate_put_code(file_stream, code, n); }
void deflate_align() { deflate_align(file_stream); }
void deflate_literal(uint32_t symbol) { deflate_literal(file_stream, symbol); }
void deflate_match(uint32_t length, uint32_t distance) { deflate_match(file_stream, length, distance); }
void deflate_begin_block() { deflate_begin_block(file_stream); }
void deflate_sync_flush() { deflate_sync_flush(file_stream); }
void deflate_span(const uint8_t* data, const uint8_t* previous, uint32_t n) {
  deflate_span(file_stream, data, previous, n);
}
void deflate_zero_span(uint32_t n, int previous_zero) { deflate_zero_span(file_stream, n, previous_zero); }
