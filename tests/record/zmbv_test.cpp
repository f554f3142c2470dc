// The ZMBV encoder: the byte-exact frames, what a delta frame marks, and the conversion.
#include <gtest/gtest.h>

#include <cstring>

#include "record/avi.h"
#include "record/zmbv.h"
#include "tests/record/record_fixture.h"

namespace {

// Opens a recording and lets the test write frames straight from pictures it sets itself.
class ZmbvFile : public ::testing::Test {
 protected:
  // Start comes before the tests touch recorder.picture_current, which they fill directly.
  void SetUp() override {
    recording_environment();
    path_ = own_test_path(".avi");
    ASSERT_EQ(recorder_start(path_.c_str(), RECORD_FAST), 0);
  }
  // After finish() this is a second stop. It is the first one when a failed ASSERT ends the test
  // early.
  void TearDown() override { recorder_stop(); }

  // One frame from the picture the test filled; the pictures then swap as the loop does.
  void encode(int key) {
    // The swap makes the picture just encoded the reference for the next delta. The copy then
    // starts the new current picture equal to it, so a delta holds only what the test changes
    // afterwards. Without the copy, the buffer would still hold the picture from two frames back.
    zmbv_encode_frame(key);
    std::swap(recorder.picture_current, recorder.picture_previous);
    std::memcpy(recorder.picture_current, recorder.picture_previous, RECORD_PICTURE_BYTES);
  }
  uint8_t* pixel(int x, int y) { return recorder.picture_current + y * 1280 + 4 * x; }

  // Stops the recorder before reading, so the chunks come from a finished file. Nothing can be
  // encoded after this call.
  std::vector<Chunk> finish() {
    recorder_stop();
    return movi_chunks(read_file(path_));
  }

  std::string path_;
};

// After the first byte, the rest inflates to 520 zero bytes, but only in the stream that the key
// frame began.
const Bytes empty_delta = {0x00, 0x62, 0x60, 0x60, 0x60, 0x18, 0xc5,
                           0xa3, 0x18, 0x00, 0x00, 0x00, 0xff, 0xff};

const Bytes white_pixel_delta = {
    0x00, 0x62, 0x64, 0x60, 0x60, 0x60, 0x18, 0xc5, 0x23, 0x1e, 0xff, 0xff, 0xff, 0x9f, 0x81, 0x81,
    0x81, 0x81, 0x6c, 0xcc, 0xc0, 0xc0, 0x40, 0x91, 0x7e, 0x4a, 0xf5, 0x53, 0xaa, 0x9f, 0x52, 0xfd,
    0x94, 0xea, 0xa7, 0x54, 0x3f, 0xa5, 0xfa, 0x29, 0xd5, 0x4f, 0xa9, 0x7e, 0x4a, 0xf5, 0x53, 0xaa,
    0x9f, 0x52, 0xfd, 0x94, 0xea, 0xa7, 0x54, 0x3f, 0xa5, 0xfa, 0x01, 0x00, 0x00, 0x00, 0xff, 0xff};

// Which blocks a delta frame marks, read from its inflated table.
std::vector<int> marked(const Bytes& inflated) {
  // The picture is cut into 16 x 16 blocks, 20 columns by 13 rows, numbered row by row. Each of
  // the 260 has two table bytes, and a nonzero first one counts as marked. The input must hold at
  // least those 520 bytes.
  std::vector<int> m;
  for (int n = 0; n < 260; n++) {
    if (inflated[static_cast<size_t>(2 * n)] != 0) m.push_back(n);
  }
  return m;
}

}  // namespace

TEST_F(ZmbvFile, BlackKeyFrameEmptyDeltaAndOneWhitePixel) {
  std::memset(recorder.picture_current, 0, RECORD_PICTURE_BYTES);
  encode(1);
  encode(0);
  // Three bytes only: blue, green and red turn white, and the fourth byte stays 0.
  std::memset(pixel(0, 0), 0xFF, 3);
  encode(0);
  const std::vector<Chunk> chunks = finish();
  ASSERT_EQ(chunks.size(), 3u);

  const Bytes& key = chunks[0].payload;
  ASSERT_EQ(key.size(), 1993u);
  EXPECT_EQ(Bytes(key.begin(), key.begin() + 9),
            (Bytes{0x01, 0x00, 0x01, 0x01, 0x08, 0x10, 0x10, 0x78, 0x01}));
  EXPECT_EQ(Bytes(key.end() - 6, key.end()), (Bytes{0x03, 0x00, 0x00, 0x00, 0xff, 0xff}));
  // Odd: one pad byte, and the next chunk starts after it.
  EXPECT_EQ(chunks[1].offset, chunks[0].offset + 8 + 1993 + 1);
  EXPECT_EQ(chunks[1].payload, empty_delta);
  EXPECT_EQ(chunks[2].payload, white_pixel_delta);

  // One inflater takes the three frames in file order, because a delta continues the compressed
  // stream of the frames before it. The uncompressed start is 7 bytes in a key frame and 1 in a
  // delta.
  Inflater z;
  Bytes picture, table, delta;
  ASSERT_TRUE(z.feed(key.data() + 7, key.size() - 7, &picture));
  EXPECT_EQ(picture, Bytes(256000, 0));
  ASSERT_TRUE(z.feed(empty_delta.data() + 1, empty_delta.size() - 1, &table));
  EXPECT_EQ(table, Bytes(520, 0));
  ASSERT_TRUE(z.feed(white_pixel_delta.data() + 1, white_pixel_delta.size() - 1, &delta));
  // Block 0 is marked, and its XOR data follows the table: 16 rows of 16 pixels at 4 bytes, 1024
  // bytes in all. XOR against black leaves the new pixel value itself.
  Bytes expected(520 + 16 * 64, 0);
  expected[0] = 1;
  std::memset(&expected[520], 0xFF, 3);
  EXPECT_EQ(delta, expected);
}

TEST_F(ZmbvFile, DeltaFramesMarkTheChangedBlocksOnly) {
  struct Case {
    const char* name;
    int x, y;
    std::vector<int> blocks;
    size_t xor_rows;
  };
  // Block number is y / 16 * 20 + x / 16: (21, 199) gives 12 * 20 + 1 = 241. Rows 192 to 199 are
  // all that block row 12 has, so its XOR data is 8 * 64 = 512 bytes instead of 1024.
  const std::vector<Case> cases = {
      {"block row 12 is 8 rows tall", 21, 199, {241}, 8},
      {"last row of a full block", 319, 15, {19}, 16},
      {"first row of the bottom row", 0, 192, {240}, 8},
  };
  std::memset(recorder.picture_current, 0, RECORD_PICTURE_BYTES);
  encode(1);
  for (const Case& c : cases) {
    // Flipping a bit guarantees a difference. Changes from earlier cases are in both pictures by
    // now, so they do not show up again.
    pixel(c.x, c.y)[1] ^= 0x40;
    encode(0);
  }
  const std::vector<Chunk> chunks = finish();
  ASSERT_EQ(chunks.size(), 1 + cases.size());
  Inflater z;
  Bytes out;
  // The key frame's picture is not checked here, but it must be inflated first to give the deltas
  // their history.
  ASSERT_TRUE(z.feed(chunks[0].payload.data() + 7, chunks[0].payload.size() - 7, &out));
  for (size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE(cases[i].name);
    const Bytes& p = chunks[i + 1].payload;
    Bytes inflated;
    ASSERT_TRUE(z.feed(p.data() + 1, p.size() - 1, &inflated));
    EXPECT_EQ(marked(inflated), cases[i].blocks);
    EXPECT_EQ(inflated.size(), 520 + cases[i].xor_rows * 64);
  }
}

TEST_F(ZmbvFile, APaletteChangeAloneMarksTheBlocksUsingTheEntry) {
  uint8_t pixels[64000] = {};
  // Entry 7 appears in block 21 (column 1, row 1) and block 259 only.
  pixels[20 * 320 + 20] = 7;
  pixels[199 * 320 + 319] = 7;
  uint8_t palette[768] = {};
  zmbv_convert_frame(pixels, palette, 256);
  encode(1);
  palette[3 * 7 + 2] = 63;  // blue of entry 7
  palette[3 * 8 + 0] = 63;  // entry 8 is used nowhere
  // The pixel indices are the same as before, so any difference comes from the palette. Entry 8
  // changes too, but no pixel shows it, so it must mark no block.
  zmbv_convert_frame(pixels, palette, 256);
  encode(0);
  const std::vector<Chunk> chunks = finish();
  ASSERT_EQ(chunks.size(), 2u);
  Inflater z;
  Bytes key, delta;
  ASSERT_TRUE(z.feed(chunks[0].payload.data() + 7, chunks[0].payload.size() - 7, &key));
  ASSERT_TRUE(z.feed(chunks[1].payload.data() + 1, chunks[1].payload.size() - 1, &delta));
  EXPECT_EQ(marked(delta), (std::vector<int>{21, 259}));
}

TEST(ZmbvConvert, ColoursExpandAndScaleWithTheLevel) {
  // The values fit v * 4 + v / 16, which stretches 0..63 to the full 0..255: 32 gives 128 + 2 =
  // 130.
  EXPECT_EQ(expand_6bit(0), 0u);
  EXPECT_EQ(expand_6bit(1), 4u);
  EXPECT_EQ(expand_6bit(32), 130u);
  EXPECT_EQ(expand_6bit(63), 255u);

  recording_environment();
  ASSERT_EQ(recorder_start(test_path("convert_test.avi").c_str(), RECORD_FAST), 0);
  uint8_t pixels[64000] = {};
  pixels[1] = 1;
  pixels[63999] = 255;
  uint8_t palette[768] = {};
  // Palette entries are red, green, blue, while the picture stores blue first, so the expected
  // bytes come out reversed.
  const uint8_t rgb1[3] = {63, 32, 1};
  std::memcpy(palette + 3, rgb1, 3);
  std::memset(palette + 765, 63, 3);
  struct Case {
    uint32_t level;
    Bytes pixel1;  // blue, green, red, 0
  };
  // Scaling follows the expansion to 8 bits and rounds down: at level 128, red 63 becomes 255,
  // then 255 * 128 / 256 = 127.
  const Case cases[] = {
      {256, {4, 130, 255, 0}},
      {128, {2, 65, 127, 0}},
      {0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    zmbv_convert_frame(pixels, palette, c.level);
    const uint8_t* p = recorder.picture_current;
    EXPECT_EQ(Bytes(p + 4, p + 8), c.pixel1);
    EXPECT_EQ(Bytes(p, p + 4), (Bytes{0, 0, 0, 0}));
    // The last pixel uses entry 255, at byte 63999 * 4 = 255996, so this also checks that the
    // conversion reaches the end of the picture.
    const uint8_t w = static_cast<uint8_t>(255 * c.level >> 8);
    EXPECT_EQ(Bytes(p + 255996, p + 256000), (Bytes{w, w, w, 0}));
  }
  recorder_stop();
}
