// The sample bank: up to 32 sounds, each decoded once at load time from a WAV file into signed
// 16-bit mono frames kept at the file's own rate. The slot number is the only handle that the
// rest of the program keeps.
//
// Only the main thread loads and releases samples; the output interrupt never touches the bank.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Result codes of the scene-facing audio calls. The value 5 is not used by them (it is the
// device's "card too old" start code).
using AudioStatus = int;
constexpr AudioStatus AUDIO_OK = 0;
constexpr AudioStatus AUDIO_OFF = 1;          // sound is off (no output was started)
constexpr AudioStatus AUDIO_NO_MEMORY = 2;    // allocating a buffer failed
constexpr AudioStatus AUDIO_OPEN_FAILED = 3;  // opening the file failed
constexpr AudioStatus AUDIO_BAD_FORMAT = 4;   // not a WAV file of a supported kind
constexpr AudioStatus AUDIO_BANK_FULL = 6;    // all 32 slots are in use
constexpr AudioStatus AUDIO_BAD_SLOT = 7;     // slot outside 0..31, or the slot is free
constexpr AudioStatus AUDIO_NO_VOICE = 8;     // no mixer voice could be given to the sound

constexpr int SAMPLE_SLOTS = 32;

struct SampleSlot {
  int16_t* data;    // the decoded frames; null means the slot is free (then the rest is stale)
  uint32_t frames;  // number of frames in data
  uint32_t step;    // 16.16: source rate / output rate, frames read per output frame; never 0
  uint32_t rate;    // the file's rate in Hz
  uint32_t bits;    // the file's bits per sample, 8 or 16
};

struct SampleBank {
  SampleSlot slots[SAMPLE_SLOTS];
  uint32_t output_rate;  // the step of each load is computed from it
  void (*progress)();    // called after every whole 128-frame block decoded; may be null
};

// The one bank. The mixer reads the slots its voices play; nobody else writes it.
extern SampleBank sample_bank;

// Where the loader reads its bytes: the file, or an array in memory (tests build odd files
// byte by byte). read returns how many bytes it gave (fewer at the end); seek goes to an
// absolute offset and returns 0 on success; tell gives the current offset.
struct WavReader {
  void* user;
  size_t (*read)(void* user, void* buffer, size_t bytes);
  int (*seek)(void* user, uint32_t offset);
  uint32_t (*tell)(void* user);
};

// The most of a file's sound that is loaded, in seconds at its own rate: no scene plays longer
// than 30.5 s and the band analysis reads the first 61 s, so a longer data chunk (or a header
// claiming gigabytes) costs neither the memory nor the reading of the rest.
constexpr uint32_t SAMPLE_MAX_SECONDS = 61;

// The "fmt " chunk's format tags that matter here, and WAVE_FORMAT_EXTENSIBLE's body: the 16
// bytes of the plain one, the extension's size (2), valid bits (2), channel mask (4) and the
// 16-byte subformat GUID, whose first two bytes are the plain tag it stands for and the rest a
// fixed tail. Both WAV readers (the show's loader and the build's) take it the same way.
constexpr uint32_t WAV_FORMAT_PCM = 1, WAV_FORMAT_FLOAT = 3, WAV_FORMAT_EXTENSIBLE = 0xFFFE;
constexpr uint32_t WAV_EXTENSIBLE_FMT_BYTES = 40;
// The plain tag of a whole extensible "fmt " body, or 0 when its GUID has another tail.
inline uint32_t wav_extensible_subformat(const uint8_t* fmt) {
  static constexpr uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                       0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  return std::memcmp(fmt + 26, tail, sizeof tail) == 0 ? uint32_t(fmt[24] | fmt[25] << 8) : 0;
}

// Why a load returned -4, for the caller's message.
enum WavRefusal {
  WAV_NOT_RIFF = 1,        // no RIFF/WAVE header, no "fmt " before "data", or no "data"
  WAV_FLOAT,               // floating-point samples (format 3, or extensible of that subformat)
  WAV_OTHER_FORMAT,        // a format tag other than 1, 3 and 0xFFFE (value: the tag)
  WAV_OTHER_SUBFORMAT,     // extensible (0xFFFE) whose subformat is neither PCM nor float
  WAV_SHORT_EXTENSIBLE,    // extensible with a "fmt " chunk too short to hold its subformat
  WAV_BITS,                // integer PCM of other than 8 or 16 bits (value: the bits)
  WAV_CHANNELS,            // other than 1 or 2 channels (value: the channels)
  WAV_NO_FRAME,            // a data chunk smaller than one frame
};

// What a load has to tell beyond its result.
struct WavNotes {
  int refusal = 0;          // a WavRefusal when the result is -4, else 0
  uint32_t value = 0;       // the refused tag, bits or channels
  uint32_t left_frames = 0; // frames of the data chunk past the SAMPLE_MAX_SECONDS loaded
};

// Loads a WAV file into the lowest free slot. The path is written as the scenes write it
// ("audios\M02.WAV"): the file is looked up below the working directory, then below the
// executable's (audio/file_lookup.h). Returns the slot 0..31, or -1 while sound is off (the
// file is not touched), -2 (no memory), -3 (cannot open), -4 (bad format), -6 (bank full).
// Integer PCM is taken with format tag 1 or as WAVE_FORMAT_EXTENSIBLE (0xFFFE) whose subformat
// is PCM, 8 or 16 bits, mono or stereo. Of a longer sound only the first SAMPLE_MAX_SECONDS are
// loaded. notes, when given, says why a file was refused and what was left.
// Allocates the sample's frames; calls the progress callback (the audio pump) while decoding.
int load_sample(const char* path, WavNotes* notes = nullptr);
// The same from any reader (the caller keeps and closes what the reader reads from).
int load_sample_from(const WavReader* reader, WavNotes* notes = nullptr);

// Asks the mixer for a de-click ramp, stops the voices playing the slot and frees it. A free
// or out-of-range slot only makes the ramp request. Does nothing while sound is off; callers
// ignore the result.
int release_sample(int slot);

// Fills the non-null outputs from a slot in use: 0, or AUDIO_BAD_SLOT.
int sample_info(int slot, uint32_t* rate, uint32_t* bits, uint32_t* frames);

// Stops all four voices and frees every slot in use (the audio shutdown).
void free_all_samples();

// Marks all slots free without freeing anything and sets the output rate (the mixer start-up,
// before anything is loaded).
void sample_bank_reset(uint32_t output_rate);
