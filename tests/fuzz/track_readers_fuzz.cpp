// The build's readers of a user's track on arbitrary bytes: the analyser's WAV reader with the
// analysis of what it accepts, and the importer (libsndfile, libsamplerate, libebur128). Both
// must refuse or take any input within the input's own size, in bounded time.
#include <cstdlib>

#include "band/band_analysis.h"
#include "band/track_analysis.h"
#include "music/import.h"
#include "tests/audio/wav_bytes.h"
#include "tests/fuzz/fuzz_seeds.h"

// Nothing here may allocate what a header claims: an allocation above 64 MB is a failure.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=64"; }

std::vector<FuzzInput> fuzz_seeds() {
  std::vector<int16_t> tone(3000);
  for (size_t i = 0; i < tone.size(); i++) tone[i] = int16_t((i * 2311) % 20000 - 10000);
  return {
      wav16(tone, 22050),
      wav16({5, -5, 7}, 0),
      WavBytes().riff().fmt(1, 2, 44100, 16).data16({-3, 0, 3, 0, 100, 200}).b,
      WavBytes().riff().fmt(1, 1, 8000, 8).chunk("data", {0, 128, 255, 7}).b,
      WavBytes().riff().fmt(3, 1, 48000, 32).chunk("data", {0, 0, 0x80, 0x3F, 0, 0, 0x80, 0xBF}).b,
      WavBytes().riff().fmt(1, 1, 44100, 24).chunk("data", {1, 2, 3, 4, 5, 6}).b,
      WavBytes().riff().chunk("LIST", {1, 2, 3}).fmt(1, 1, 22050, 16).data16({7, -7}).b,
      // 4 GB of data claimed, and a 4.16 GHz rate.
      WavBytes().riff().fmt(1, 1, 22050, 16).tag("data").u32(0xFFFFFFF0u).bytes({1, 2, 3, 4}).b,
      WavBytes().riff().fmt(1, 1, 4160000000u, 16).data16({1, 2}).b,
      // AIFF: FORM, COMM (1 channel, 2 frames, 16 bits, 22050 Hz as an 80-bit float), SSND.
      fuzz_text(
          std::string("FORM\0\0\0\x2E"
                      "AIFFCOMM\0\0\0\x12\0\x01\0\0\0\x02\0\x10"
                      "\x40\x0D\xAC\x44\0\0\0\0\0\0SSND\0\0\0\x0C\0\0\0\0\0\0\0\0\x01\x02\x03\x04",
                      54)),
      fuzz_text("fLaC"),
      fuzz_text("OggS"),
      fuzz_text("ID3\x03"),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PcmTrack track;
  if (pcm_parse_wav(data, size, &track) == PCM_OK) {
    const std::vector<uint8_t> block = analyse_track(track);
    uint32_t print = 0;
    if (block.empty() || !band_block_fingerprint(block.data(), uint32_t(block.size()), &print))
      std::abort();
  }
  ImportResult result;
  if (import_audio(data, size, &result) && result.samples.empty()) std::abort();
  return 0;
}
