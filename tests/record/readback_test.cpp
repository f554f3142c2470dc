// A recording read back by the real tools: zlib inflates every video chunk in order, one
// inflater per key-frame group; ffprobe and ffmpeg see the stream that was meant; ffmpeg's
// decoded pictures are the recorder's converted pictures, frame for frame.
#include <gtest/gtest.h>

#include <cstring>

#include "record/avi.h"
#include "record/zmbv.h"
#include "tests/record/record_fixture.h"
#include "video/framebuffer.h"

namespace {

constexpr uint32_t FRAMES = 610;  // key frames 0, 300 and 600

struct Recorded {
  std::string path;
  std::vector<uint64_t> pictures;  // hash of each converted picture, in frame order
};

// Records the moving test picture. Some passes present twice, some not at all, as scenes do.
const Recorded& recording() {
  static Recorded r;
  if (!r.pictures.empty()) return r;
  recording_environment();
  r.path = own_test_path(".avi");
  if (recorder_start(r.path.c_str(), RECORD_FAST) != 0) return r;
  for (uint32_t t = 0; t < FRAMES; t++) {
    if (t % 7 != 3) {
      if (t % 11 == 0) {
        draw_test_picture(t + 1000);
        present_frame();
      }
      draw_test_picture(t);
      present_frame();
    }
    recorder_frame();
    // After the swap, picture_previous holds what was just encoded.
    r.pictures.push_back(fnv1a(recorder.picture_previous, RECORD_PICTURE_BYTES));
  }
  recorder_stop();
  return r;
}

}  // namespace

TEST(Readback, ZlibInflatesEveryChunkIntoTheConvertedPictures) {
  const Recorded& r = recording();
  ASSERT_EQ(r.pictures.size(), FRAMES);
  const std::vector<Chunk> chunks = movi_chunks(read_file(r.path));
  ASSERT_EQ(chunks.size(), 2 * FRAMES);
  std::unique_ptr<Inflater> z;
  Bytes picture(RECORD_PICTURE_BYTES);
  for (uint32_t n = 0; n < FRAMES; n++) {
    SCOPED_TRACE(n);
    const Chunk& v = chunks[2 * n];
    ASSERT_EQ(v.code, "00dc");
    ASSERT_EQ(chunks[2 * n + 1].code, "01wb");
    ASSERT_EQ(chunks[2 * n + 1].payload.size(), 630u);
    const bool key = (v.payload[0] & 1) != 0;
    EXPECT_EQ(key, n % 300 == 0);
    Bytes out;
    if (key) {
      z.reset(new Inflater);
      ASSERT_TRUE(z->feed(v.payload.data() + 7, v.payload.size() - 7, &out));
      ASSERT_EQ(out.size(), RECORD_PICTURE_BYTES);
      picture = out;
    } else {
      ASSERT_TRUE(z != nullptr);
      ASSERT_TRUE(z->feed(v.payload.data() + 1, v.payload.size() - 1, &out));
      ASSERT_GE(out.size(), ZMBV_TABLE_BYTES);
      size_t at = ZMBV_TABLE_BYTES;
      for (uint32_t b = 0; b < ZMBV_BLOCKS; b++) {
        ASSERT_EQ(out[2 * b + 1], 0);
        if (out[2 * b] == 0) continue;
        ASSERT_EQ(out[2 * b], 1);
        const uint32_t c = b % 20, row = b / 20, h = row == 12 ? 8 : 16;
        for (uint32_t y = 16 * row; y < 16 * row + h; y++) {
          ASSERT_LE(at + 64, out.size());
          for (uint32_t i = 0; i < 64; i++) picture[y * 1280 + 64 * c + i] ^= out[at++];
        }
      }
      EXPECT_EQ(at, out.size());
    }
    EXPECT_EQ(fnv1a(picture.data(), picture.size()), r.pictures[n]);
  }
}

TEST(Readback, FfprobeSeesZmbvAtSeventyFramesAndMonoPcm) {
  const Recorded& r = recording();
  const Probe p = ffprobe(r.path);
  EXPECT_EQ(p.video,
            "codec_name=zmbv\nwidth=320\nheight=200\nr_frame_rate=70/1\nnb_read_frames=610\n");
  EXPECT_EQ(p.audio, "codec_name=pcm_s16le\nsample_rate=22050\nchannels=1\nbits_per_sample=16\n"
                     "nb_frames=192150\nnb_read_packets=610\n");  // nb_frames: samples
}

TEST(Readback, FfmpegDecodesWithoutAWarningToTheSamePictures) {
  const Recorded& r = recording();
  std::string warnings;
  const std::vector<uint64_t> decoded = ffmpeg_frame_hashes(r.path, &warnings);
  EXPECT_EQ(warnings, "");
  ASSERT_EQ(decoded.size(), r.pictures.size());
  for (size_t n = 0; n < decoded.size(); n++) EXPECT_EQ(decoded[n], r.pictures[n]) << "frame " << n;
  const std::vector<int16_t> samples = ffmpeg_samples(r.path, &warnings);
  EXPECT_EQ(warnings, "");
  EXPECT_EQ(samples.size(), FRAMES * 315);
  EXPECT_EQ(samples, file_samples(read_file(r.path)));
}
