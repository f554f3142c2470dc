// The WAV loader and the sample bank, fed files built byte by byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "audio/mixer.h"
#include "audio/output.h"
#include "audio/samples.h"
#include "tests/audio/wav_bytes.h"

namespace {

// Sound on without a device: the loader runs as in a device-less recording.
class WavLoader : public ::testing::Test {
 protected:
  // With sound off every load returns -AUDIO_OFF, so the fatal check keeps the test body from
  // running in that state.
  void SetUp() override {
    audio_use_output(nullptr);
    audio_start_recording();
    ASSERT_TRUE(audio_sound_on());
  }
  void TearDown() override { audio_stop(); }
};

// Returns a copy, which stays valid after release_sample. The slot must hold a loaded sample.
std::vector<int16_t> frames_of(int slot) {
  uint32_t n = 0;
  EXPECT_EQ(sample_info(slot, nullptr, nullptr, &n), AUDIO_OK);
  const int16_t* d = sample_bank.slots[slot].data;
  return std::vector<int16_t>(d, d + n);
}

struct Fixture {
  const char* name;
  std::vector<uint8_t> file;
  int result;                      // the slot (0) or the negative failure
  std::vector<int16_t> frames = {};  // the decoded sample, when it loads
  // step is the file's rate over 22050 in 16.16 fixed point, so 65536 means one source frame per
  // output frame. Failing fixtures leave these fields at 0 and they are not compared.
  uint32_t rate = 0, bits = 0, step = 0;
};

std::vector<Fixture> fixtures() {
  std::vector<Fixture> f;
  f.push_back({"plain 22050 Hz 16-bit mono", wav16({1, -2, 32767, -32768}, 22050), 0,
               {1, -2, 32767, -32768}, 22050, 16, 65536});
  f.push_back({"44100 Hz step", wav16({5}, 44100), 0, {5}, 44100, 16, 131072});
  f.push_back({"11025 Hz step", wav16({5}, 11025), 0, {5}, 11025, 16, 32768});
  // 65536 / 22050 is 2.97, cut to 2.
  f.push_back({"1 Hz rounds the step down", wav16({5}, 1), 0, {5}, 1, 16, 2});
  f.push_back({"rate 0 is the output rate", wav16({5}, 0), 0, {5}, 22050, 16, 65536});
  // The three-byte body is followed by a pad byte, which has to be skipped for fmt to be found.
  f.push_back({"odd LIST chunk before fmt",
               WavBytes().riff().chunk("LIST", {1, 2, 3}).fmt(1, 1, 22050, 16).data16({7, -7}).b,
               0, {7, -7}, 22050, 16, 65536});
  // 8-bit samples are unsigned around 128: (0 - 128) x 256 = -32768 and (255 - 128) x 256 = 32512.
  // The step is 8000 x 65536 / 22050 = 23777.2, cut.
  f.push_back({"8-bit mono", WavBytes().riff().fmt(1, 1, 8000, 8).chunk("data", {0, 128, 255}).b,
               0, {-32768, 0, 32512}, 8000, 8, 23777});
  // The channels are widened first and then averaged: (-32768 + 32512) / 2 = -128.
  f.push_back({"8-bit stereo 0 and 255",
               WavBytes().riff().fmt(1, 2, 22050, 8).chunk("data", {0, 255}).b, 0, {-128}, 22050,
               8, 65536});
  // -3 / 2 must give -1; an arithmetic shift would give -2.
  f.push_back({"16-bit stereo -3 and 0 truncates toward zero",
               WavBytes().riff().fmt(1, 2, 22050, 16).data16({-3, 0, 3, 0, 100, 200}).b, 0,
               {-1, 1, 150}, 22050, 16, 65536});
  f.push_back({"a later fmt overrides an earlier one",
               WavBytes().riff().fmt(1, 2, 8000, 8).fmt(1, 1, 22050, 16).data16({300, -300}).b, 0,
               {300, -300}, 22050, 16, 65536});
  // The second fmt has format 3, which is refused when it is read, so loading at all shows that
  // the reader stopped at the data.
  f.push_back({"chunks after the first data are not read",
               WavBytes().riff().fmt(1, 1, 22050, 16).data16({9}).fmt(3, 1, 22050, 32).b, 0, {9},
               22050, 16, 65536});
  f.push_back({"odd data size drops the half frame",
               WavBytes().riff().fmt(1, 1, 22050, 16).chunk("data", {1, 0, 2}).b, 0, {1}, 22050,
               16, 65536});
  // 4 frames claimed, 1 and a half present: the block that cannot be read whole is silent.
  f.push_back({"data longer than the file",
               WavBytes().riff().fmt(1, 1, 22050, 16).tag("data").u32(8).bytes({4, 0, 5}).b, 0,
               {0, 0, 0, 0}, 22050, 16, 65536});
  f.push_back({"fmt after data", WavBytes().riff().data16({1}).fmt(1, 1, 22050, 16).b,
               -AUDIO_BAD_FORMAT});
  f.push_back({"no data", WavBytes().riff().fmt(1, 1, 22050, 16).b, -AUDIO_BAD_FORMAT});
  // This file and the next two hold exactly one whole frame each (4, 3 and 6 bytes), so it is not
  // a lack of data that gets them refused.
  f.push_back({"format 3 (floating point)", WavBytes().riff().fmt(3, 1, 22050, 32).data16({1, 2}).b,
               -AUDIO_BAD_FORMAT});
  f.push_back({"24-bit", WavBytes().riff().fmt(1, 1, 22050, 24).chunk("data", {1, 2, 3}).b,
               -AUDIO_BAD_FORMAT});
  f.push_back({"3 channels", WavBytes().riff().fmt(1, 3, 22050, 16).data16({1, 2, 3}).b,
               -AUDIO_BAD_FORMAT});
  // A 16-bit stereo frame takes 4 bytes and only 3 are here, which leaves no frames at all.
  f.push_back({"data smaller than one frame",
               WavBytes().riff().fmt(1, 2, 22050, 16).chunk("data", {1, 2, 3}).b,
               -AUDIO_BAD_FORMAT});
  f.push_back({"not RIFF", WavBytes().tag("RIFX").u32(0).tag("WAVE").fmt(1, 1, 22050, 16).b,
               -AUDIO_BAD_FORMAT});
  f.push_back({"not WAVE", WavBytes().tag("RIFF").u32(0).tag("AVI ").fmt(1, 1, 22050, 16).b,
               -AUDIO_BAD_FORMAT});
  // Six bytes, where the RIFF header takes twelve.
  f.push_back({"shorter than a header", WavBytes().tag("RIFF").u16(0).b, -AUDIO_BAD_FORMAT});
  return f;
}

TEST_F(WavLoader, Fixtures) {
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.name);
    const int slot = load_bytes(f.file);
    // Fatal, because the checks below index the bank with this slot.
    ASSERT_EQ(slot, f.result);
    if (slot < 0) continue;
    EXPECT_EQ(frames_of(slot), f.frames);
    uint32_t rate = 0, bits = 0;
    EXPECT_EQ(sample_info(slot, &rate, &bits, nullptr), AUDIO_OK);
    EXPECT_EQ(rate, f.rate);
    EXPECT_EQ(bits, f.bits);
    EXPECT_EQ(sample_bank.slots[slot].step, f.step);
    // Frees slot 0 again: each fixture that loads expects to land there.
    release_sample(slot);
  }
}

TEST_F(WavLoader, LongDataTailIsSilentFromTheShortBlock) {
  // 300 frames claimed; 200 present: the first 128-frame block decodes, the rest is silence.
  std::vector<uint8_t> body;
  for (int i = 0; i < 200; i++) {
    // Frame i holds i + 1, at most 200, so the high byte stays 0 and no present frame can be
    // mistaken for silence.
    body.push_back(static_cast<uint8_t>(i + 1));
    body.push_back(0);
  }
  const auto file = WavBytes().riff().fmt(1, 1, 22050, 16).tag("data").u32(600).bytes(body).b;
  const int slot = load_bytes(file);
  ASSERT_GE(slot, 0);
  const std::vector<int16_t> f = frames_of(slot);
  ASSERT_EQ(f.size(), 300u);
  // Frames 128 to 199 are in the file but still come out as 0, since their block, 128 to 255,
  // cannot be read whole.
  for (int i = 0; i < 300; i++) ASSERT_EQ(f[i], i < 128 ? i + 1 : 0) << i;
}

int progress_calls = 0;
// The hook takes no arguments, so the count has to live in a global, which each case resets.
void count_progress() { progress_calls++; }

TEST_F(WavLoader, ProgressAfterEveryWhole128FrameBlock) {
  sample_bank.progress = count_progress;
  const struct {
    uint32_t frames_present, frames_claimed;
    // Only whole blocks that were really read count: 300 frames are 128 + 128 + 44, giving 2,
    // while 200 of 300 leaves 72 for the second block, giving 1.
    int calls;
  } cases[] = {{300, 300, 2}, {256, 256, 2}, {127, 127, 0}, {200, 300, 1}, {128, 300, 1}};
  for (const auto& c : cases) {
    progress_calls = 0;
    std::vector<uint8_t> body(c.frames_present * 2, 1);
    const auto file =
        WavBytes().riff().fmt(1, 1, 22050, 16).tag("data").u32(c.frames_claimed * 2).bytes(body).b;
    const int slot = load_bytes(file);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(progress_calls, c.calls) << c.frames_present << " of " << c.frames_claimed;
    release_sample(slot);
  }
  // The bank is global and outlives this test, so the hook must not stay set for later ones.
  sample_bank.progress = nullptr;
}

TEST_F(WavLoader, BankFullThenLowestFreedSlot) {
  const auto file = wav16({1}, 22050);
  for (int i = 0; i < SAMPLE_SLOTS; i++) ASSERT_EQ(load_bytes(file), i);
  EXPECT_EQ(load_bytes(file), -AUDIO_BANK_FULL);
  // A missing file would otherwise give -AUDIO_OPEN_FAILED, so this result shows which check comes
  // first.
  EXPECT_EQ(load_sample("no such file anywhere.wav"), -AUDIO_BANK_FULL);  // before opening
  // The higher slot is freed first, so reuse in order of release would give 20 before 9.
  release_sample(20);
  release_sample(9);
  EXPECT_EQ(load_bytes(file), 9);
  EXPECT_EQ(load_bytes(file), 20);
  EXPECT_EQ(load_bytes(file), -AUDIO_BANK_FULL);
}

TEST_F(WavLoader, SlotQueries) {
  const int slot = load_bytes(wav16({1, 2, 3}, 44100));
  ASSERT_EQ(slot, 0);
  uint32_t frames = 0;
  EXPECT_EQ(sample_info(slot, nullptr, nullptr, &frames), AUDIO_OK);
  EXPECT_EQ(frames, 3u);
  // Only slot 0 is loaded, so all of these must be refused, whether empty or out of range.
  for (int bad : {-1, 1, 31, 32}) {
    EXPECT_EQ(sample_info(bad, &frames, &frames, &frames), AUDIO_BAD_SLOT) << bad;
    EXPECT_EQ(release_sample(bad), AUDIO_BAD_SLOT) << bad;
  }
  EXPECT_EQ(release_sample(slot), AUDIO_OK);
  // With no outputs asked for, the call simply tells whether the slot is in use.
  EXPECT_EQ(sample_info(slot, nullptr, nullptr, nullptr), AUDIO_BAD_SLOT);
}

TEST_F(WavLoader, FromAFileByItsDosName) {
  namespace fs = std::filesystem;
  fs::create_directories("loader_files/Audios");
  {
    const auto bytes = wav16({11, 22, 33}, 22050);
    // The inner scope closes the stream, so the bytes are written out before the loader opens the
    // file.
    std::ofstream out("loader_files/Audios/m02.Wav", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  // The name differs from the one on disk in letter case and in its separators, and must still
  // find it.
  const int slot = load_sample("loader_files\\audios\\M02.WAV");
  ASSERT_EQ(slot, 0);
  EXPECT_EQ(frames_of(slot), (std::vector<int16_t>{11, 22, 33}));
  EXPECT_EQ(load_sample("loader_files\\audios\\M99.WAV"), -AUDIO_OPEN_FAILED);
  {
    // This file opens but ends after four bytes, so the failure is one of format and not of
    // opening.
    std::ofstream out("loader_files/Audios/junk.wav", std::ios::binary);
    out << "RIFF";
  }
  EXPECT_EQ(load_sample("loader_files\\audios\\junk.wav"), -AUDIO_BAD_FORMAT);
  EXPECT_EQ(sample_info(1, nullptr, nullptr, nullptr), AUDIO_BAD_SLOT);  // failures keep slots free
  audio_stop();
  // Sound off: the file is not even looked at.
  EXPECT_EQ(load_sample("loader_files\\audios\\M02.WAV"), -AUDIO_OFF);
  // M99 does not exist, yet the answer is the same as for M02, so the sound check comes before the
  // file search.
  EXPECT_EQ(load_sample("loader_files\\audios\\M99.WAV"), -AUDIO_OFF);
  EXPECT_EQ(load_bytes(wav16({1}, 22050)), -AUDIO_OFF);
  // The code is positive here: only the loaders negate their failures, because their results from
  // 0 up are slots.
  EXPECT_EQ(release_sample(0), AUDIO_OFF);
}

}  // namespace
