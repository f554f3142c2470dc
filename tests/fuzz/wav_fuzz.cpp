// The WAV loader on arbitrary bytes, read from memory through its read/seek/tell functions.
#include <cstdlib>

#include "audio/mixer.h"
#include "audio/output.h"
#include "audio/samples.h"
#include "tests/audio/wav_bytes.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

uint32_t progress_calls = 0;
void count_progress() { progress_calls++; }

}  // namespace

// A header may claim 4 GiB of data, and the loader allocates what the header claims up to 61 s
// at the header's rate, which may be any (the part the file lacks stays silent). Here an allocation above 32 MB fails, as on a machine without
// that memory: such claims take the no-memory path instead of mapping gigabytes per input.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=32";
}

std::vector<FuzzInput> fuzz_seeds() {
  std::vector<uint8_t> long_body(600, 1);
  return {
      wav16({1, -2, 32767, -32768}, 22050),
      wav16({5}, 0),
      wav16({5}, 1),
      WavBytes().riff().chunk("LIST", {1, 2, 3}).fmt(1, 1, 22050, 16).data16({7, -7}).b,
      WavBytes().riff().fmt(1, 1, 8000, 8).chunk("data", {0, 128, 255}).b,
      WavBytes().riff().fmt(1, 2, 22050, 8).chunk("data", {0, 255}).b,
      WavBytes().riff().fmt(1, 2, 22050, 16).data16({-3, 0, 3, 0, 100, 200}).b,
      WavBytes().riff().fmt(1, 2, 8000, 8).fmt(1, 1, 22050, 16).data16({300, -300}).b,
      WavBytes().riff().fmt(1, 1, 22050, 16).data16({9}).fmt(3, 1, 22050, 32).b,
      WavBytes().riff().fmt(1, 1, 22050, 16).chunk("data", {1, 0, 2}).b,
      WavBytes().riff().fmt(1, 1, 22050, 16).tag("data").u32(8).bytes({4, 0, 5}).b,
      WavBytes().riff().fmt(1, 1, 22050, 16).tag("data").u32(1200).bytes(long_body).b,
      WavBytes().riff().data16({1}).fmt(1, 1, 22050, 16).b,
      WavBytes().riff().fmt(3, 1, 22050, 32).data16({1, 2}).b,
      WavBytes().riff().fmt(1, 1, 22050, 24).chunk("data", {1, 2, 3}).b,
      WavBytes().riff().fmt(1, 3, 22050, 16).data16({1, 2, 3}).b,
      WavBytes().riff().fmt(1, 2, 22050, 16).chunk("data", {1, 2, 3}).b,
      WavBytes().riff().tag("fmt ").u32(6).u16(1).u16(1).u16(0x5622).b,  // cut inside "fmt "
      WavBytes().riff().fmt_extensible(1, 2, 96000, 16, 16).data16({-3, 0, 100, 200}).b,
      WavBytes().riff().fmt_extensible(3, 2, 96000, 32, 32).data16({1, 2}).b,
      WavBytes().tag("RIFF").u16(0).b,
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    audio_use_output(nullptr);
    audio_start_recording();  // sound on without a device, as in a device-less recording
    return audio_sound_on() != 0;
  }();
  if (!started) std::abort();
  sample_bank.progress = count_progress;

  const std::vector<uint8_t> file(data, data + size);
  progress_calls = 0;
  const int slot = load_bytes(file);
  if (slot >= 0) {
    const SampleSlot& s = sample_bank.slots[slot];
    if (slot >= SAMPLE_SLOTS || s.data == nullptr || s.frames == 0 || s.step == 0) std::abort();
    if (s.bits != 8 && s.bits != 16) std::abort();
    // Every whole block read from the file is one callback; the file holds at most size bytes.
    if (progress_calls > size / 128) std::abort();
    // Touches the first and the last frame, which ASan checks lie inside the allocation.
    volatile int16_t edge = static_cast<int16_t>(s.data[0] | s.data[s.frames - 1]);
    (void)edge;
    release_sample(slot);
  } else if (slot != -AUDIO_BAD_FORMAT && slot != -AUDIO_NO_MEMORY) {
    std::abort();
  }
  return 0;
}
