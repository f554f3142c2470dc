// Band tracks: the scene's WAV sample and its embedded analysis, looked up by music time.
#include "band/band_track.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/file_lookup.h"
#include "audio/mixer.h"
#include "audio/samples.h"
#include "band/band_analysis.h"
#include "band/band_live.h"

namespace {

// Lookups outside the data give twelve zero bytes.
const BandFrame zero_frame = {};

const BandLive* live_sound = nullptr;

// A loaded sample holds all that the analysis of a track reads.
static_assert(SAMPLE_MAX_SECONDS >= BAND_ANALYSIS_SECONDS + 1,
              "the analysis reads the first BAND_ANALYSIS_SECONDS + 1 s of a track");

// One band_peak_onset examines at most this many frames, the last ones up to current_ms.
constexpr int64_t ONSET_FRAMES = 26;

// Frame index of a time; 64-bit so that no product overflows. Both operands may be negative:
// C++ division truncates towards zero, as the index rule asks.
int64_t frame_index(int32_t ms, int fps) { return int64_t(ms) * fps / 1000; }

// Offset 6: frames per second (0 is invalid); offset 7: values per frame (must be 12); the
// frames the header announces must all lie within the block.
bool use_block(BandTrack* track, const uint8_t* block, uint32_t size) {
  if (!block || size < BAND_HEADER_BYTES || std::memcmp(block, "HBE1", 4) != 0 ||
      block[7] != BAND_VALUES || block[6] == 0 ||
      BAND_HEADER_BYTES + uint32_t(block[4] | block[5] << 8) * BAND_VALUES > size) {
    return false;
  }
  track->count = block[4] | block[5] << 8;
  track->fps = block[6];
  track->frames = reinterpret_cast<const BandFrame*>(block + BAND_HEADER_BYTES);
  return true;
}

// The WAV as the user finds it: its show name and, when it was found, where.
std::string described(const char* wav_name) {
  std::string host_path;
  if (wav_name && file_lookup(wav_name, &host_path)) {
    return std::string(wav_name) + " (" + host_path + ")";
  }
  return wav_name ? wav_name : "(sans nom)";
}

// Why a WAV was refused, in the words of the line that names it.
const char* refusal_text(const WavNotes& notes, char* text, size_t size) {
  const char* wanted = "(il faut un WAV PCM de 8 ou 16 bits, mono ou stereo)";
  const unsigned long value = notes.value;
  switch (notes.refusal) {
    case WAV_FLOAT:
      std::snprintf(text, size, "a des echantillons en virgule flottante %s", wanted);
      break;
    case WAV_OTHER_FORMAT:
      std::snprintf(text, size, "est un WAV au format %lu, pas en PCM %s", value, wanted);
      break;
    case WAV_OTHER_SUBFORMAT:
      std::snprintf(text, size, "est un WAV au format etendu d'un sous-format autre que PCM %s",
                    wanted);
      break;
    case WAV_SHORT_EXTENSIBLE:
      std::snprintf(text, size, "est un WAV au format etendu dont l'en-tete est tronque %s",
                    wanted);
      break;
    case WAV_BITS:
      std::snprintf(text, size, "a des echantillons de %lu bits %s", value, wanted);
      break;
    case WAV_CHANNELS:
      std::snprintf(text, size, "a %lu canaux %s", value, wanted);
      break;
    case WAV_NO_FRAME:
      std::snprintf(text, size, "ne contient aucun son (bloc de donnees vide)");
      break;
    default:
      std::snprintf(text, size, "n'est pas un WAV PCM de 8 ou 16 bits, mono ou stereo");
      break;
  }
  return text;
}

// A WAV longer than the show can use: said once per file and run, since the scenes that play
// it come back at every round of a live show.
void report_left(const char* wav_name, const WavNotes& notes) {
  // Plain arrays: nothing to destroy at exit, which the PC kernel has no way to run.
  static char told[SAMPLE_SLOTS][64];
  static int told_count = 0;
  if (notes.left_frames == 0 || !wav_name) return;
  for (int i = 0; i < told_count; i++)
    if (std::strcmp(told[i], wav_name) == 0) return;
  if (told_count < SAMPLE_SLOTS && std::strlen(wav_name) < sizeof told[0])
    std::strcpy(told[told_count++], wav_name);
  std::fprintf(stderr,
               "%s dure plus de %lu s : seules les %lu premieres secondes sont lues, le reste est"
               " laisse\n",
               described(wav_name).c_str(), static_cast<unsigned long>(SAMPLE_MAX_SECONDS),
               static_cast<unsigned long>(SAMPLE_MAX_SECONDS));
}

// One line on stderr when the scene cannot play its WAV; standard output keeps only the
// report. While sound is off nothing was looked for, so nothing is said.
void report_unplayable(const char* wav_name, int result, const WavNotes& notes) {
  const char* why = nullptr;
  std::string host_path;
  char refusal[160];
  switch (-result) {
    case AUDIO_OFF:
      return;
    case AUDIO_OPEN_FAILED:
      if (!wav_name || !file_lookup(wav_name, &host_path)) {
        std::fprintf(stderr,
                     "%s : introuvable sous le dossier courant comme sous celui du programme"
                     " : la scene se joue sans musique\n",
                     wav_name ? wav_name : "(sans nom)");
        return;
      }
      why = "ne s'ouvre pas en lecture";
      break;
    case AUDIO_BAD_FORMAT:
      why = refusal_text(notes, refusal, sizeof refusal);
      break;
    case AUDIO_NO_MEMORY:
      why = "ne tient pas en memoire";
      break;
    case AUDIO_BANK_FULL:
      why = "ne trouve pas de place libre parmi les 32 sons";
      break;
    default:
      why = "ne se charge pas";
      break;
  }
  std::fprintf(stderr, "%s %s : la scene se joue sans musique\n", described(wav_name).c_str(), why);
}

// The WAV that plays is not the one the embedded data were made from: the same analysis as the
// build's, run on the loaded sample. Without a result the picture stays quiet rather than
// follow another music.
void analyse_loaded(BandTrack* track, const char* wav_name, const SampleSlot& s) {
  track->frames = nullptr;
  track->count = 0;
  track->fps = 50;
  if (!band_rate_supported(s.rate)) {
    std::fprintf(stderr,
                 "%s : frequence de %lu Hz, hors de %lu..%lu Hz : l'image ne suit pas sa musique\n",
                 described(wav_name).c_str(), static_cast<unsigned long>(s.rate),
                 static_cast<unsigned long>(BAND_ANALYSIS_MIN_RATE),
                 static_cast<unsigned long>(BAND_ANALYSIS_MAX_RATE));
    return;
  }
  uint32_t size = 0;
  uint8_t* own = band_analyse(s.data, s.frames, s.rate, sample_bank.progress, &size);
  if (!own) {
    std::fprintf(stderr,
                 "%s : pas assez de memoire pour l'analyser : l'image ne suit pas sa musique\n",
                 described(wav_name).c_str());
    return;
  }
  track->own = own;
  use_block(track, own, size);
}

// The live frame index of a track's music time: the stream time of band_start added.
int64_t live_index(const BandTrack* track, int32_t ms) {
  return (int64_t(track->live_base_ms) + ms) * 50 / 1000;
}

}  // namespace

void band_use_live(const BandLive* live) { live_sound = live; }

int band_open(BandTrack* track, const char* wav_name, const uint8_t* block, uint32_t size) {
  track->sample = -1;
  track->frames = nullptr;
  track->count = 0;
  track->fps = 50;
  track->start_ms = 0;
  track->started = 0;
  track->own = nullptr;
  track->live = live_sound;
  track->live_base_ms = 0;
  if (track->live) return -1;
  use_block(track, block, size);
  WavNotes notes;
  const int slot = load_sample(wav_name, &notes);
  if (slot < 0) {
    report_unplayable(wav_name, slot, notes);
    return track->sample;
  }
  report_left(wav_name, notes);
  track->sample = slot;
  // Blocks without a fingerprint are taken as they are.
  uint32_t print = 0;
  if (track->frames && band_block_fingerprint(block, size, &print)) {
    const SampleSlot& s = sample_bank.slots[slot];
    if (!band_rate_supported(s.rate) ||
        band_fingerprint(s.data, s.frames, s.rate, sample_bank.progress) != print) {
      analyse_loaded(track, wav_name, s);
    }
  }
  return track->sample;
}

void band_start(BandTrack* track, uint32_t scene_ms) {
  track->started = 1;
  track->start_ms = scene_ms;
  if (track->live) track->live_base_ms = track->live->shown_ms;
  if (track->sample >= 0) play_sample(track->sample, VOICE_KEEP, 256);
}

uint32_t band_music_time(const BandTrack* track, uint32_t scene_ms) {
  if (!track->started) return 0;
  if (track->live) {
    const uint32_t shown = track->live->shown_ms;
    return shown > track->live_base_ms ? shown - track->live_base_ms : 0;
  }
  if (track->sample >= 0 && is_sample_playing(track->sample)) {
    // The read position less the mixer's lead is the sound heard (or recorded) with the
    // frame about to be drawn.
    const int64_t t = static_cast<int64_t>(sample_position_ms(track->sample)) - audio_lead_ms();
    return t > 0 ? static_cast<uint32_t>(t < INT64_C(0xFFFFFFFF) ? t : INT64_C(0xFFFFFFFF)) : 0;
  }
  // No sample, or it has ended: the scene's own clock carries the picture on.
  return scene_ms > track->start_ms ? scene_ms - track->start_ms : 0;
}

const BandFrame* band_frame_at(const BandTrack* track, int32_t ms) {
  if (track->live) {
    const int64_t index = live_index(track, ms);
    if (ms < 0 || index > int64_t(UINT32_MAX)) return &zero_frame;
    return band_live_frame(track->live, uint32_t(index));
  }
  if (!track->frames || ms < 0) return &zero_frame;
  const int64_t index = frame_index(ms, track->fps);
  return index < track->count ? &track->frames[index] : &zero_frame;
}

int band_peak_onset(const BandTrack* track, int32_t previous_ms, int32_t current_ms) {
  if (track->live) {
    int64_t first = previous_ms < 0 ? live_index(track, 0) : live_index(track, previous_ms) + 1;
    const int64_t last = live_index(track, current_ms);
    if (last - first >= ONSET_FRAMES) first = last - (ONSET_FRAMES - 1);
    int peak = 0;
    for (int64_t i = first; i <= last && i <= int64_t(UINT32_MAX); i++) {
      const int v = band_live_frame(track->live, uint32_t(i))->v[BAND_ONSET];
      if (v > peak) peak = v;
    }
    return peak;
  }
  if (!track->frames) return 0;
  int64_t first = previous_ms < 0 ? 0 : frame_index(previous_ms, track->fps) + 1;
  int64_t last = frame_index(current_ms, track->fps);
  if (last >= track->count) last = track->count - 1;
  if (last - first >= ONSET_FRAMES) first = last - (ONSET_FRAMES - 1);
  int peak = 0;
  for (int64_t i = first; i <= last; i++)
    if (track->frames[i].v[BAND_ONSET] > peak) peak = track->frames[i].v[BAND_ONSET];
  return peak;
}

int band_curve(const BandFrame* frame, int position, int width) {
  const int64_t d = width < 2 ? 1 : int64_t(width) - 1;
  // 1792 = 7 x 256: seven gaps between the eight bands, in 256ths.
  const int64_t c = int64_t(position) * 1792 / d;
  // A position before the first band reads the first band rather than memory before it.
  if (c <= 0) return frame->v[BAND_FIRST];
  const int64_t i = c / 256, f = c % 256;
  if (i >= 7) return frame->v[BAND_FIRST + 7];
  const int lo = frame->v[BAND_FIRST + i], hi = frame->v[BAND_FIRST + i + 1];
  return int((hi * f + lo * (256 - f)) / 256);
}

void band_close(BandTrack* track) {
  if (track->sample >= 0) {
    release_sample(track->sample);
    track->sample = -1;
  }
  std::free(track->own);
  track->own = nullptr;
  track->frames = nullptr;
  track->count = 0;
  track->started = 0;
  track->live = nullptr;
}
