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
  void SetUp() override {
    audio_use_output(nullptr);
    audio_start_recording();
    // With the sound off every load would return -AUDIO_OFF. A fatal failure in SetUp skips the
    // test body, so the cause shows here and not as a row of failed loads.
    ASSERT_TRUE(audio_sound_on());
  }
  // Some tests leave slots loaded while others expect slot 0 from their first load. Run in one
  // process, they count on this stop and the next start to give them an empty bank.
  void TearDown() override { audio_stop(); }
};

// Copies the slot's frames, so the result stays valid after release_sample. The slot must be a
// loaded one: its number indexes the bank unchecked, and a failed EXPECT does not end the
// function.
std::vector<int16_t> frames_of(int slot) {
  uint32_t n = 0;
  EXPECT_EQ(sample_info(slot, nullptr, nullptr, &n), AUDIO_OK);
  const int16_t* d = sample_bank.slots[slot].data;
  return std::vector<int16_t>(d, d + n);
}

// One file and what loading it must give. The result, refusal and value are compared for every
// fixture; frames, rate, bits and step only when the file loads, so a refused fixture leaves them
// empty or zero.
struct Fixture {
  const char* name;
  std::vector<uint8_t> file;
  int result;                      // the slot (0) or the negative failure
  std::vector<int16_t> frames = {};  // the decoded sample, when it loads
  // The step is the file's rate over the 22050 Hz output rate in 16.16 fixed point, rounded down:
  // 8000 * 65536 / 22050 = 23777.2 gives 23777.
  uint32_t rate = 0, bits = 0, step = 0;
  int refusal = 0;     // why a -4 (WavNotes)
  uint32_t value = 0;  // the refused tag, bits or channels
};

// A refused file and its reason.
Fixture refused(const char* name, std::vector<uint8_t> file, int refusal, uint32_t value = 0) {
  // Loads return a slot number from 0 up, so their failure codes come back negated; sample_info
  // and release_sample return the same kind of code as it stands.
  return {name, std::move(file), -AUDIO_BAD_FORMAT, {}, 0, 0, 0, refusal, value};
}

std::vector<Fixture> fixtures() {
  std::vector<Fixture> f;
  f.push_back({"plain 22050 Hz 16-bit mono", wav16({1, -2, 32767, -32768}, 22050), 0,
               {1, -2, 32767, -32768}, 22050, 16, 65536});
  f.push_back({"44100 Hz step", wav16({5}, 44100), 0, {5}, 44100, 16, 131072});
  f.push_back({"11025 Hz step", wav16({5}, 11025), 0, {5}, 11025, 16, 32768});
  // 65536 / 22050 = 2.97, and the fraction is dropped, not rounded to 3.
  f.push_back({"1 Hz rounds the step down", wav16({5}, 1), 0, {5}, 1, 16, 2});
  f.push_back({"rate 0 is the output rate", wav16({5}, 0), 0, {5}, 22050, 16, 65536});
  // The chunk's size says 3, but a pad byte follows it. A reader that skipped only 3 bytes would
  // look for the fmt tag one byte too early.
  f.push_back({"odd LIST chunk before fmt",
               WavBytes().riff().chunk("LIST", {1, 2, 3}).fmt(1, 1, 22050, 16).data16({7, -7}).b,
               0, {7, -7}, 22050, 16, 65536});
  // 8-bit samples are unsigned with 128 as silence, so each becomes (v - 128) * 256: 0 gives
  // -32768, 128 gives 0 and 255 gives 127 * 256 = 32512.
  f.push_back({"8-bit mono", WavBytes().riff().fmt(1, 1, 8000, 8).chunk("data", {0, 128, 255}).b,
               0, {-32768, 0, 32512}, 8000, 8, 23777});
  // Each side is widened before the average: (-32768 + 32512) / 2 = -128.
  f.push_back({"8-bit stereo 0 and 255",
               WavBytes().riff().fmt(1, 2, 22050, 8).chunk("data", {0, 255}).b, 0, {-128}, 22050,
               8, 65536});
  // (-3 + 0) / 2 is -1 by integer division; an arithmetic right shift would give -2.
  f.push_back({"16-bit stereo -3 and 0 truncates toward zero",
               WavBytes().riff().fmt(1, 2, 22050, 16).data16({-3, 0, 3, 0, 100, 200}).b, 0,
               {-1, 1, 150}, 22050, 16, 65536});
  // Under the first fmt the same 4 data bytes would also make two frames, 8-bit stereo at 8000 Hz,
  // so the values, rate and bits tell which fmt was used.
  f.push_back({"a later fmt overrides an earlier one",
               WavBytes().riff().fmt(1, 2, 8000, 8).fmt(1, 1, 22050, 16).data16({300, -300}).b, 0,
               {300, -300}, 22050, 16, 65536});
  // The trailing fmt names floating point, which is refused when it stands before the data.
  // Loading without a refusal shows that reading ended at the data.
  f.push_back({"chunks after the first data are not read",
               WavBytes().riff().fmt(1, 1, 22050, 16).data16({9}).fmt(3, 1, 22050, 32).b, 0, {9},
               22050, 16, 65536});
  // 3 bytes / 2 bytes a frame = 1 frame; the third byte must not become a sample.
  f.push_back({"odd data size drops the half frame",
               WavBytes().riff().fmt(1, 1, 22050, 16).chunk("data", {1, 0, 2}).b, 0, {1}, 22050,
               16, 65536});
  // 4 frames claimed, 1 and a half present: the block that cannot be read whole is silent.
  f.push_back({"data longer than the file",
               WavBytes().riff().fmt(1, 1, 22050, 16).tag("data").u32(8).bytes({4, 0, 5}).b, 0,
               {0, 0, 0, 0}, 22050, 16, 65536});
  // Extensible integer PCM reads as tag 1, whatever its valid bits and channel mask say.
  f.push_back({"extensible PCM 16-bit stereo 96 kHz",
               WavBytes().riff().fmt_extensible(1, 2, 96000, 16, 16).data16({-3, 0, 100, 200}).b,
               0, {-1, 150}, 96000, 16, 285326});
  f.push_back({"extensible PCM 8-bit mono",
               WavBytes().riff().fmt_extensible(1, 1, 8000, 8, 8).chunk("data", {0, 128, 255}).b,
               0, {-32768, 0, 32512}, 8000, 8, 23777});
  // The 12 valid bits fill the top of each 16-bit sample, so both values are multiples of 16
  // (32752 = 2047 * 16). They come through unscaled.
  f.push_back({"extensible PCM 16-bit with 12 valid bits",
               WavBytes().riff().fmt_extensible(1, 1, 48000, 16, 12).data16({-16, 32752}).b, 0,
               {-16, 32752}, 48000, 16, 142663});
  // A format may be refused only once the data is reached. Refusing at the float fmt would miss
  // the usable one after it.
  f.push_back({"a later plain fmt overrides an extensible float one",
               WavBytes().riff().fmt_extensible(3, 2, 44100, 32, 32).fmt(1, 1, 22050, 16)
                   .data16({4}).b,
               0, {4}, 22050, 16, 65536});
  f.push_back({"odd LIST before an extensible fmt",
               WavBytes().riff().chunk("LIST", {1}).fmt_extensible(1, 1, 22050, 16, 16)
                   .data16({8}).b,
               0, {8}, 22050, 16, 65536});
  // Data met before any fmt cannot be decoded, and the fmt after it is not looked for. The reason
  // is the same as for a file without data.
  f.push_back(refused("fmt after data", WavBytes().riff().data16({1}).fmt(1, 1, 22050, 16).b,
                      WAV_NOT_RIFF));
  f.push_back(refused("no data", WavBytes().riff().fmt(1, 1, 22050, 16).b, WAV_NOT_RIFF));
  f.push_back(refused("format 3 (floating point)",
                      WavBytes().riff().fmt(3, 1, 22050, 32).data16({1, 2}).b, WAV_FLOAT));
  f.push_back(refused("format 2 (ADPCM)", WavBytes().riff().fmt(2, 1, 22050, 4).data16({1}).b,
                      WAV_OTHER_FORMAT, 2));
  f.push_back(refused("extensible float",
                      WavBytes().riff().fmt_extensible(3, 2, 96000, 32, 32).data16({1, 2}).b,
                      WAV_FLOAT));
  f.push_back(refused("extensible A-law (subformat 6)",
                      WavBytes().riff().fmt_extensible(6, 1, 8000, 8, 8).data16({1}).b,
                      WAV_OTHER_SUBFORMAT));
  // Only the last byte of the GUID differs (0x72 for 0x71), so matching the subformat's first two
  // bytes is not enough: the tail has to be compared too.
  f.push_back(refused("extensible of a foreign GUID that begins as PCM's",
                      WavBytes().riff().fmt_extensible(1, 1, 22050, 16, 16, false).data16({1}).b,
                      WAV_OTHER_SUBFORMAT));
  // The tag promises an extension that a 16-byte chunk has no room for. Reading on for the
  // subformat would take bytes of the data chunk for it.
  f.push_back(refused("extensible in a 16-byte fmt chunk",
                      WavBytes().riff().fmt(0xFFFE, 1, 22050, 16).data16({1}).b,
                      WAV_SHORT_EXTENSIBLE));
  // The 3 bytes are one whole 24-bit frame, so the refusal comes from the bit depth and not from
  // missing data.
  f.push_back(refused("24-bit", WavBytes().riff().fmt(1, 1, 22050, 24).chunk("data", {1, 2, 3}).b,
                      WAV_BITS, 24));
  f.push_back(refused("extensible PCM 24-bit",
                      WavBytes().riff().fmt_extensible(1, 2, 96000, 24, 24).data16({1, 2, 3}).b,
                      WAV_BITS, 24));
  f.push_back(refused("3 channels", WavBytes().riff().fmt(1, 3, 22050, 16).data16({1, 2, 3}).b,
                      WAV_CHANNELS, 3));
  // The 4 data bytes are less than one 12-byte frame, yet the reason expected is the channel
  // count: it has to be checked before the frame count.
  f.push_back(refused("extensible PCM 6 channels",
                      WavBytes().riff().fmt_extensible(1, 6, 48000, 16, 16).data16({1, 2}).b,
                      WAV_CHANNELS, 6));
  // A 16-bit stereo frame takes 4 bytes, and only 3 are there.
  f.push_back(refused("data smaller than one frame",
                      WavBytes().riff().fmt(1, 2, 22050, 16).chunk("data", {1, 2, 3}).b,
                      WAV_NO_FRAME));
  f.push_back(refused("not RIFF",
                      WavBytes().tag("RIFX").u32(0).tag("WAVE").fmt(1, 1, 22050, 16).b,
                      WAV_NOT_RIFF));
  f.push_back(refused("not WAVE",
                      WavBytes().tag("RIFF").u32(0).tag("AVI ").fmt(1, 1, 22050, 16).b,
                      WAV_NOT_RIFF));
  f.push_back(refused("shorter than a header", WavBytes().tag("RIFF").u16(0).b, WAV_NOT_RIFF));
  return f;
}

TEST_F(WavLoader, Fixtures) {
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.name);
    WavNotes notes;
    notes.left_frames = 99;  // every load sets what it has to tell
    const int slot = load_bytes(f.file, &notes);
    // Each loaded fixture is released at the end of its turn, so the next one gets slot 0 again. A
    // wrong result ends the loop, as a slot left loaded would shift the numbers after it.
    ASSERT_EQ(slot, f.result);
    EXPECT_EQ(notes.refusal, f.refusal);
    EXPECT_EQ(notes.value, f.value);
    EXPECT_EQ(notes.left_frames, 0u);
    if (slot < 0) continue;
    EXPECT_EQ(frames_of(slot), f.frames);
    uint32_t rate = 0, bits = 0;
    EXPECT_EQ(sample_info(slot, &rate, &bits, nullptr), AUDIO_OK);
    EXPECT_EQ(rate, f.rate);
    EXPECT_EQ(bits, f.bits);
    EXPECT_EQ(sample_bank.slots[slot].step, f.step);
    release_sample(slot);
  }
}

TEST_F(WavLoader, LongDataTailIsSilentFromTheShortBlock) {
  // 300 frames claimed; 200 present: the first 128-frame block decodes, the rest is silence.
  std::vector<uint8_t> body;
  for (int i = 0; i < 200; i++) {
    body.push_back(static_cast<uint8_t>(i + 1));
    body.push_back(0);
  }
  const auto file = WavBytes().riff().fmt(1, 1, 22050, 16).tag("data").u32(600).bytes(body).b;
  const int slot = load_bytes(file);
  ASSERT_GE(slot, 0);
  const std::vector<int16_t> f = frames_of(slot);
  ASSERT_EQ(f.size(), 300u);
  // Frames 0 to 127 hold 1 to 128. The next block has only 72 of its 128 frames in the file, and
  // these 72 are dropped as well.
  for (int i = 0; i < 300; i++) ASSERT_EQ(f[i], i < 128 ? i + 1 : 0) << i;
}

// A file that is not in memory: the given header, then data up to size bytes in all, each byte
// the low byte of its offset. Counts the bytes it gives.
struct PatternFile {
  std::vector<uint8_t> header;
  // given adds up over all reads, so a byte read twice counts twice; a seek moves at without
  // counting.
  uint64_t size = 0, at = 0, given = 0;
  WavReader reader() {
    return {this,
            [](void* u, void* buffer, size_t n) -> size_t {
              auto* f = static_cast<PatternFile*>(u);
              auto* out = static_cast<uint8_t*>(buffer);
              size_t got = 0;
              for (; got < n && f->at < f->size; got++, f->at++)
                out[got] = f->at < f->header.size() ? f->header[f->at] : uint8_t(f->at);
              f->given += got;
              return got;
            },
            [](void* u, uint32_t offset) {
              static_cast<PatternFile*>(u)->at = offset;
              return 0;
            },
            [](void* u) { return uint32_t(static_cast<PatternFile*>(u)->at); }};
  }
};

// Of a longer sound only the first 61 s at the file's rate are read and kept (a header claiming
// 4 GB costs a few megabytes), and the loader tells how many frames it left.
TEST_F(WavLoader, AtMost61SecondsAreRead) {
  // The limit is in time, not in frames or bytes: 61 s at 1 Hz is 61 frames, so 100 frames leave
  // 39. At 96 kHz stereo, 120 s leave 59 * 96000.
  const struct {
    const char* name;
    uint32_t channels, rate, data_bytes;
    bool extensible;
    uint32_t frames, left;
  } cases[] = {
      {"4 GB claimed at 22050 Hz", 1, 22050, 0xFFFFFF00u, false, 61 * 22050,
       0x7FFFFF80u - 61 * 22050},
      {"61 s exactly", 1, 22050, 61 * 22050 * 2, false, 61 * 22050, 0},
      {"61 s and one frame", 1, 22050, 61 * 22050 * 2 + 2, false, 61 * 22050, 1},
      {"rate 0 counts as the output rate", 1, 0, 62 * 22050 * 2, false, 61 * 22050, 22050},
      {"96 kHz stereo extensible, 2 minutes", 2, 96000, 120 * 96000 * 4, true, 61 * 96000,
       59 * 96000},
      {"1 Hz, 100 frames", 1, 1, 200, false, 61, 39},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WavBytes h;
    h.riff();
    if (c.extensible) {
      h.fmt_extensible(1, c.channels, c.rate, 16, 16);
    } else {
      h.fmt(1, c.channels, c.rate, 16);
    }
    h.tag("data").u32(c.data_bytes);
    PatternFile file{h.b, h.b.size() + uint64_t(c.data_bytes)};
    const WavReader r = file.reader();
    WavNotes notes;
    const int slot = load_sample_from(&r, &notes);
    ASSERT_EQ(slot, 0);
    const SampleSlot& s = sample_bank.slots[slot];
    EXPECT_EQ(s.frames, c.frames);
    EXPECT_EQ(notes.left_frames, c.left);
    EXPECT_EQ(notes.refusal, 0);
    const uint32_t frame_bytes = 2 * c.channels;
    // An exact count also binds the last block: 61 * 22050 = 10508 * 128 + 26, so the final read
    // must ask for 26 frames, not 128.
    EXPECT_EQ(file.given, h.b.size() + uint64_t(c.frames) * frame_bytes) << "nothing more is read";
    // The last frame kept is the file's, not a silent tail.
    const uint64_t last = h.b.size() + uint64_t(c.frames - 1) * frame_bytes;
    // Rebuilds the little-endian sample PatternFile gives at an offset. In the 1 Hz case the last
    // frame is at 44 + 60 * 2 = 164, bytes 0xA4 and 0xA5, which make -23132.
    const auto value = [](uint64_t at) { return int(int16_t(uint16_t(uint8_t(at) | uint8_t(at + 1) << 8))); };
    const int expected = c.channels == 1 ? value(last) : (value(last) + value(last + 2)) / 2;
    EXPECT_EQ(s.data[c.frames - 1], expected);
    release_sample(slot);
  }
}

// The callback takes no argument that could carry a counter, so the count is a global, set to zero
// before each load.
int progress_calls = 0;
void count_progress() { progress_calls++; }

TEST_F(WavLoader, ProgressAfterEveryWhole128FrameBlock) {
  sample_bank.progress = count_progress;
  const struct {
    uint32_t frames_present, frames_claimed;
    // Only blocks read whole count. 300 frames are two blocks and 44 frames over, so 2 calls; with
    // 200 of 300 present the second block is short, so 1.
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
  // The bank is global and outlives the test; a hook left in place would be called by later loads.
  sample_bank.progress = nullptr;
}

TEST_F(WavLoader, BankFullThenLowestFreedSlot) {
  const auto file = wav16({1}, 22050);
  for (int i = 0; i < SAMPLE_SLOTS; i++) ASSERT_EQ(load_bytes(file), i);
  EXPECT_EQ(load_bytes(file), -AUDIO_BANK_FULL);
  EXPECT_EQ(load_sample("no such file anywhere.wav"), -AUDIO_BANK_FULL);  // before opening
  // 20 is released before 9, yet 9 is handed out first: a queue of freed slots would give 20.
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
  // Only slot 0 is loaded, so 1 is an empty slot, while -1 is no slot at all; both get the same
  // answer.
  for (int bad : {-1, 1, 31, 32}) {
    EXPECT_EQ(sample_info(bad, &frames, &frames, &frames), AUDIO_BAD_SLOT) << bad;
    EXPECT_EQ(release_sample(bad), AUDIO_BAD_SLOT) << bad;
  }
  EXPECT_EQ(release_sample(slot), AUDIO_OK);
  EXPECT_EQ(sample_info(slot, nullptr, nullptr, nullptr), AUDIO_BAD_SLOT);
}

TEST_F(WavLoader, FromAFileByItsDosName) {
  namespace fs = std::filesystem;
  fs::create_directories("loader_files/Audios");
  {
    const auto bytes = wav16({11, 22, 33}, 22050);
    // The name on disk differs in case from the one asked for below, which also uses backslashes,
    // so a plain open would fail on a case-sensitive system. The inner block closes the stream,
    // and so writes the bytes out, before the load.
    std::ofstream out("loader_files/Audios/m02.Wav", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  const int slot = load_sample("loader_files\\audios\\M02.WAV");
  ASSERT_EQ(slot, 0);
  EXPECT_EQ(frames_of(slot), (std::vector<int16_t>{11, 22, 33}));
  EXPECT_EQ(load_sample("loader_files\\audios\\M99.WAV"), -AUDIO_OPEN_FAILED);
  {
    std::ofstream out("loader_files/Audios/junk.wav", std::ios::binary);
    out << "RIFF";
  }
  EXPECT_EQ(load_sample("loader_files\\audios\\junk.wav"), -AUDIO_BAD_FORMAT);
  EXPECT_EQ(sample_info(1, nullptr, nullptr, nullptr), AUDIO_BAD_SLOT);  // failures keep slots free
  audio_stop();
  // Sound off: the file is not even looked at.
  EXPECT_EQ(load_sample("loader_files\\audios\\M02.WAV"), -AUDIO_OFF);
  // This file does not exist, yet the answer is -AUDIO_OFF and not -AUDIO_OPEN_FAILED, because the
  // sound state is checked before the file.
  EXPECT_EQ(load_sample("loader_files\\audios\\M99.WAV"), -AUDIO_OFF);
  EXPECT_EQ(load_bytes(wav16({1}, 22050)), -AUDIO_OFF);
  EXPECT_EQ(release_sample(0), AUDIO_OFF);
}

}  // namespace
