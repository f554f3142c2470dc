// The deflate writer: the byte-exact vectors, the greedy rule's choices, and zlib's verdict.
#include <gtest/gtest.h>

#include <cstring>

#include "record/deflate.h"
#include "tests/record/record_fixture.h"

namespace {

// One complete frame's worth of stream: zlib header, a block, the span, the sync flush.
Bytes compress(const Bytes& data, const Bytes* previous) {
  return capture_writes([&] {
    deflate_reset();
    deflate_put_byte(0x78);
    deflate_put_byte(0x01);
    deflate_begin_block();
    deflate_span(data.data(), previous != nullptr ? previous->data() : nullptr,
                 static_cast<uint32_t>(data.size()));
    deflate_sync_flush();
  });
}

// The same stream written token by token: what the greedy rule is expected to choose.
struct Token {
  uint32_t literal_or_length;
  uint32_t distance;  // 0 for a literal
};
Bytes from_tokens(const std::vector<Token>& tokens) {
  return capture_writes([&] {
    deflate_reset();
    deflate_put_byte(0x78);
    deflate_put_byte(0x01);
    deflate_begin_block();
    for (const Token& t : tokens) {
      if (t.distance == 0) {
        deflate_literal(t.literal_or_length);
      } else {
        deflate_match(t.literal_or_length, t.distance);
      }
    }
    deflate_sync_flush();
  });
}

Bytes inflate_all(const Bytes& stream) {
  Inflater z;
  Bytes out;
  EXPECT_TRUE(z.feed(stream.data(), stream.size(), &out));
  return out;
}

Bytes pixel_run(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>("\x11\x22\x33\x00"[i % 4]);
  return b;
}

}  // namespace

TEST(Deflate, AbcdStreamIsTheSeventeenKnownBytes) {
  const Bytes abcd = {'A', 'B', 'C', 'D', 'A', 'B', 'C', 'D', 'A', 'B', 'C', 'D', 'x', 'y', 'z'};
  const Bytes expected = {0x78, 0x01, 0x72, 0x74, 0x72, 0x76, 0x81, 0xe1, 0x8a,
                          0xca, 0x2a, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff};
  const Bytes out = compress(abcd, nullptr);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(inflate_all(out), abcd);
}

TEST(Deflate, GreedyChoicesTokenByToken) {
  struct Case {
    const char* name;
    Bytes data;
    Bytes previous;  // empty: none
    std::vector<Token> tokens;
  };
  const Bytes run600 = pixel_run(600), run522 = pixel_run(522);
  Bytes tie_previous = pixel_run(12);
  for (int i = 0; i < 4; i++) tie_previous[i] ^= 0xFF;  // no match at 0..3, the same run after
  Bytes longer_previous = pixel_run(12);
  longer_previous[4] = 9;  // the run breaks at 4 ...
  const std::vector<Case> cases = {
      {"three bytes are literals", {7, 7, 7}, {}, {{7, 0}, {7, 0}, {7, 0}}},
      {"600-byte run", run600, {},
       {{0x11, 0}, {0x22, 0}, {0x33, 0}, {0x00, 0}, {258, 4}, {258, 4}, {80, 4}}},
      {"522-byte run ends in two literals", run522, {},
       {{0x11, 0}, {0x22, 0}, {0x33, 0}, {0x00, 0}, {258, 4}, {258, 4}, {0x11, 0}, {0x22, 0}}},
      {"a tie keeps distance 4", pixel_run(12), tie_previous,
       {{0x11, 0}, {0x22, 0}, {0x33, 0}, {0x00, 0}, {8, 4}}},
      // ... the previous span matches it all, from the first byte on.
      {"the previous span wins when longer", longer_previous, longer_previous, {{12, 12}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes out = compress(c.data, c.previous.empty() ? nullptr : &c.previous);
    EXPECT_EQ(out, from_tokens(c.tokens));
    if (c.previous.empty()) {
      EXPECT_EQ(inflate_all(out), c.data);
    }
  }
}

TEST(Deflate, AnEmptySpanAddsNothingWithOrWithoutAPreviousSpan) {
  const uint8_t row[4] = {1, 2, 3, 4};
  for (const uint8_t* previous : {static_cast<const uint8_t*>(nullptr), row}) {
    SCOPED_TRACE(previous != nullptr);
    const Bytes out = capture_writes([&] {
      deflate_reset();
      deflate_put_byte(0x78);
      deflate_put_byte(0x01);
      deflate_begin_block();
      deflate_span(row, previous, 0);
      deflate_sync_flush();
    });
    EXPECT_EQ(out, from_tokens({}));
  }
}

TEST(Deflate, EveryLengthAndBothDistancesInflate) {
  // Rows compressed against the row before, as a key frame does: zlib must rebuild them all,
  // which checks every length code and the distance codes that occur.
  Bytes stream = {0x78, 0x01};
  Bytes expected;
  const Bytes body = capture_writes([&] {
    deflate_reset();
    deflate_begin_block();
    Bytes previous;
    uint32_t seed = 1;
    for (int row = 0; row < 64; row++) {
      Bytes data(1280);
      for (size_t i = 0; i < data.size(); i++) {
        seed = seed * 1103515245u + 12345u;
        // Runs of varied length, some copied from the row before.
        const bool copy = !previous.empty() && ((seed >> 20) & 3) == 0;
        data[i] = copy ? previous[i] : (i >= 4 && ((seed >> 16) & 7) != 0) ? data[i - 4]
                                                                        : static_cast<uint8_t>(seed >> 24);
      }
      deflate_span(data.data(), previous.empty() ? nullptr : previous.data(), 1280);
      expected.insert(expected.end(), data.begin(), data.end());
      previous = data;
    }
    deflate_sync_flush();
  });
  stream.insert(stream.end(), body.begin(), body.end());
  EXPECT_EQ(inflate_all(stream), expected);
  ASSERT_GE(stream.size(), 4u);
  EXPECT_EQ(Bytes(stream.end() - 4, stream.end()), (Bytes{0x00, 0x00, 0xff, 0xff}));
}

TEST(Deflate, TheMatchFinderChoosesAsTheGreedyRuleSays) {
  // The rule written out plainly, byte by byte, against the writer on spans of every size the
  // encoder uses and some others: runs, copies of the previous span, noise, and all of them
  // cut at every kind of place.
  auto greedy = [](const Bytes& data, const Bytes* previous) {
    std::vector<Token> tokens;
    const size_t n = data.size();
    for (size_t pos = 0; pos < n;) {
      uint32_t best = 0, distance = 0;
      if (pos >= 4) {
        uint32_t k = 0;
        while (pos + k < n && data[pos + k] == data[pos + k - 4] && k < 258) k++;
        best = k;
        distance = 4;
      }
      if (previous != nullptr) {
        uint32_t j = 0;
        while (pos + j < n && data[pos + j] == (*previous)[pos + j] && j < 258) j++;
        if (j > best) {
          best = j;
          distance = static_cast<uint32_t>(n);
        }
      }
      if (best < 3) {
        tokens.push_back({data[pos], 0});
        pos += 1;
      } else {
        tokens.push_back({best, distance});
        pos += best;
      }
    }
    return tokens;
  };
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (const size_t n : {1u, 3u, 4u, 5u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 64u, 300u, 520u, 1280u}) {
    for (int round = 0; round < 40; round++) {
      Bytes previous(n), data(n);
      for (size_t i = 0; i < n; i++) previous[i] = static_cast<uint8_t>(next() % 4);
      // Short mixed stretches; long runs past 258; long copies; plain noise.
      const uint32_t run_odds[4] = {3, 63, 1, 0}, copy_odds[4] = {3, 0, 62, 0};
      const uint32_t mode = static_cast<uint32_t>(round) % 4;
      for (size_t i = 0; i < n; i++) {
        const uint32_t r = next() % 64;
        if (r < run_odds[mode] && i >= 4) {
          data[i] = data[i - 4];
        } else if (r < run_odds[mode] + copy_odds[mode]) {
          data[i] = previous[i];
        } else {
          data[i] = static_cast<uint8_t>(mode == 3 ? next() : next() % 4);
        }
      }
      SCOPED_TRACE(testing::Message() << n << " bytes, round " << round);
      EXPECT_EQ(compress(data, &previous), from_tokens(greedy(data, &previous)));
      EXPECT_EQ(compress(data, nullptr), from_tokens(greedy(data, nullptr)));
    }
  }
}

TEST(Deflate, FixedCodesOfTheFourSymbolRanges) {
  // Each symbol alone, after the two block bits; read back least significant bit first.
  struct Case {
    uint32_t symbol;
    uint32_t code;
    int bits;
  };
  const Case cases[] = {{0, 0x30, 8},   {143, 0xBF, 8},  {144, 0x190, 9}, {255, 0x1FF, 9},
                        {256, 0x00, 7}, {279, 0x17, 7},  {280, 0xC0, 8},  {287, 0xC7, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    const Bytes out = capture_writes([&] {
      deflate_reset();
      deflate_literal(c.symbol);
      deflate_align();
      deflate_flush_output();
    });
    uint32_t read = 0;
    for (int i = 0; i < c.bits; i++) {
      const uint32_t bit = (out[static_cast<size_t>(i / 8)] >> (i % 8)) & 1u;
      read = read << 1 | bit;  // Huffman codes arrive most significant bit first
    }
    EXPECT_EQ(read, c.code);
    EXPECT_EQ(out.size(), static_cast<size_t>((c.bits + 7) / 8));
  }
}

TEST(Deflate, SpansEndingAtEveryPlaceOfTheOutputBuffer) {
  // Spans of literals ending in one match, of many lengths, after 0 to 3 extra bytes, so that
  // spans end at every place around the 16 KiB output buffer's flush: the stream stays whole.
  for (uint32_t header = 0; header < 4; header++) {
    for (uint32_t literals = 1; literals <= 16; literals++) {
      for (uint32_t run = 3; run <= 6; run++) {
        SCOPED_TRACE(testing::Message() << header << ", " << literals << ", " << run);
        Bytes expected;
        const Bytes out = capture_writes([&] {
          deflate_reset();
          deflate_put_byte(0x78);
          deflate_put_byte(0x01);
          for (uint32_t i = 0; i < header; i++) deflate_put_byte(0);  // shifts the byte count
          deflate_begin_block();
          uint32_t seed = literals * 16 + run;
          Bytes span(literals + run);
          while (expected.size() < 20000) {
            for (uint32_t i = 0; i < literals; i++) {
              // Never equal to the byte 4 back: no match until the run.
              do {
                seed = seed * 1103515245u + 12345u;
                span[i] = static_cast<uint8_t>(seed >> 24);
              } while (i >= 4 && span[i] == span[i - 4]);
            }
            for (uint32_t i = literals; i < literals + run; i++) {
              span[i] = i >= 4 ? span[i - 4] : 0;
            }
            deflate_span(span.data(), nullptr, static_cast<uint32_t>(span.size()));
            expected.insert(expected.end(), span.begin(), span.end());
          }
          deflate_sync_flush();
        });
        Bytes stream(out.begin(), out.begin() + 2);
        stream.insert(stream.end(), out.begin() + 2 + header, out.end());
        ASSERT_EQ(inflate_all(stream), expected);
      }
    }
  }
}

TEST(Deflate, ZeroSpansWithoutReadingThemAreTheSpansOfZeros) {
  // Lengths around the literal start, the 3-byte minimum, one and two whole matches, and a
  // 2-byte tail that must stay literals.
  for (uint32_t n : {1u, 2u, 3u, 4u, 5u, 7u, 64u, 227u, 257u, 258u, 259u, 260u, 261u, 262u, 522u, 600u, 1280u}) {
    for (int previous_zero : {0, 1}) {
      SCOPED_TRACE(testing::Message() << n << " bytes, previous zero " << previous_zero);
      const Bytes zeros(n, 0);
      const Bytes expected = compress(zeros, previous_zero ? &zeros : nullptr);
      const Bytes out = capture_writes([&] {
        deflate_reset();
        deflate_put_byte(0x78);
        deflate_put_byte(0x01);
        deflate_begin_block();
        deflate_zero_span(n, previous_zero);
        deflate_sync_flush();
      });
      EXPECT_EQ(out, expected);
    }
  }
}
