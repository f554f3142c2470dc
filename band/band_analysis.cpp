// Band analysis: a short-time spectrum every 20 ms, reduced to a level, eight band levels, an
// onset strength and a brightness value, all scaled to bytes. Fixed point throughout: Q30
// sines, a 32-bit FFT with 64-bit products, energies in 64 bits and their logarithms in
// 1/65536ths of an octave.
#include "band/band_analysis.h"

#include "band/band_live.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int BANDS = 8;
constexpr uint32_t VALUES = 12;
constexpr uint32_t HEADER = 8;
// Upper edge of each band in Hz; the last band runs to the Nyquist frequency. Octave-wide
// from 150 Hz up, so that music with a falling spectrum lights every band about equally.
constexpr uint32_t BAND_TOP[BANDS - 1] = {150, 300, 600, 1200, 2400, 4500, 7500};
// Added to each band: 0, 2, 4, 6, 8, 10, 13 and 17 dB, as 65536ths of an octave of energy
// (1 dB = 65536 / 3.0103). Music's spectrum falls towards the treble and the top bands are
// narrower, so without it the upper bands would stay dark in all but the brightest sounds.
constexpr int32_t BAND_WEIGHT[BANDS] = {0, 43541, 87082, 130624, 174165, 217706, 283018, 370100};
// Byte steps of the level and band scales: 5 per dB, 240 the loudest value of the track, 0
// lies 48 dB below it. A difference of logarithms (65536ths of an octave) times this constant
// is in 2^-32 byte steps: 5 x 10 log10(2) x 65536.
constexpr int64_t STEPS_PER_LOG = 986415;
constexpr int32_t TOP_VALUE = 240;
// Energies at or below this (squared 16-bit units summed over the window) count as silence.
constexpr uint64_t SILENT_ENERGY = 1;
constexpr int32_t SILENT = INT32_MIN;
// Onset strengths below this are noise of the spectrum, not hits.
constexpr int ONSET_FLOOR = 20;
// 2 pi in Q30.
constexpr int64_t TWO_PI_Q30 = 6746518852;
constexpr int64_t ONE_Q30 = int64_t(1) << 30;
constexpr uint32_t FINGERPRINT_PROGRESS = 4096;
// The live references (band_live.h), in 65536ths of an octave of energy: 1 dB is 21771.
constexpr int32_t LIVE_FALL = 871;           // 2 dB a second at 50 frames a second
constexpr int LIVE_RISE_SHIFT = 3;           // an eighth of the way up per frame
// The reference runs below the loudest frames it has met (it falls between them and rises
// only part of the way): it stands 7 dB above the reference so that loud passages reach 240 as
// they do in a track. Chosen on the composed tracks, where it gives the least difference.
constexpr int32_t LIVE_HEADROOM = 152394;
constexpr int32_t LIVE_FLOOR_BELOW = 870840; // 40 dB below a full-scale sine's energy
// No scale puts its 240 lower than this below a full-scale sine (33 dB, where the live floor and
// headroom put it): a track whose loudest frame is quieter is faint noise, such as a dithered
// silence, and scaling it up to fill the range would light the picture from nothing. A band's
// floor lies higher by the band's weight, which lifts treble but must not lift the noise: a
// one-step dither is white, and in the top band at 96 kHz it is as loud as its whole level.
// The composed tracks' loudest level lies 20 dB and more above the floor, their loudest band
// value 4 dB and more above the top band's floor (17 dB up), 8 dB above the next (13 dB up).
constexpr int32_t SCALE_FLOOR_BELOW = LIVE_FLOOR_BELOW - LIVE_HEADROOM;

// sin and cos of 2 pi j / n for 0 <= j <= n / 8 (at most 45 degrees), Q30, by their series:
// six terms leave an error far below one unit there.
void octant(uint32_t j, uint32_t n, int64_t* s, int64_t* c) {
  const int64_t x = TWO_PI_Q30 * j / n;
  const int64_t x2 = x * x >> 30;
  int64_t t = x, sine = x;
  for (int64_t k = 1; k <= 6; k++) {
    t = -(t * x2 >> 30) / ((2 * k) * (2 * k + 1));
    sine += t;
  }
  t = ONE_Q30;
  int64_t cosine = t;
  for (int64_t k = 1; k <= 6; k++) {
    t = -(t * x2 >> 30) / ((2 * k - 1) * (2 * k));
    cosine += t;
  }
  *s = sine;
  *c = cosine;
}

// sin and cos of 2 pi i / n, Q30; n a power of two of at least 8.
void sin_cos(uint32_t i, uint32_t n, int32_t* s, int32_t* c) {
  const uint32_t quarter = n / 4;
  const uint32_t q = (i / quarter) & 3, k = i % quarter;
  int64_t s0, c0;
  if (k <= n / 8) {
    octant(k, n, &s0, &c0);
  } else {
    octant(quarter - k, n, &c0, &s0);
  }
  int64_t rs = s0, rc = c0;
  if (q == 1) {
    rs = c0;
    rc = -s0;
  } else if (q == 2) {
    rs = -s0;
    rc = -c0;
  } else if (q == 3) {
    rs = -c0;
    rc = s0;
  }
  if (rs > ONE_Q30) rs = ONE_Q30;
  if (rs < -ONE_Q30) rs = -ONE_Q30;
  if (rc > ONE_Q30) rc = ONE_Q30;
  if (rc < -ONE_Q30) rc = -ONE_Q30;
  *s = int32_t(rs);
  *c = int32_t(rc);
}

// log2(x) in 65536ths for x >= 1: the position of the top bit, then 16 fraction bits by
// repeated squaring of the normalised mantissa.
int32_t log2_q16(uint64_t x) {
  int32_t top = 63;
  while (!(x >> top)) top--;
  // Mantissa in [2^31, 2^32).
  uint64_t m = top >= 31 ? x >> (top - 31) : x << (31 - top);
  int32_t result = top * 65536;
  for (int32_t bit = 32768; bit > 0; bit >>= 1) {
    m = m * m >> 31;
    if (m >= (uint64_t(1) << 32)) {
      m >>= 1;
      result += bit;
    }
  }
  return result;
}

int32_t log_energy(uint64_t e) { return e > SILENT_ENERGY ? log2_q16(e) : SILENT; }

// The logarithm of a full-scale sine's energy in a window of n samples, windowed, over half the
// spectrum: n^2 x 3/32 x 32767^2.
int32_t full_scale_log(uint32_t n) {
  return log2_q16(uint64_t(n) * n * 3 / 32 * (uint64_t(32767) * 32767));
}

// A logarithm on the byte scale of the track whose loudest value is ref:
// floor(240 + (dB - ref dB) x 5 + 0.5), within 0..255.
int scale_log(int32_t l, int32_t ref) {
  if (l == SILENT || ref == SILENT) return 0;
  const int64_t v = (int64_t(2 * TOP_VALUE + 1) << 31) + int64_t(l - ref) * STEPS_PER_LOG;
  if (v < 0) return 0;
  const int64_t b = v >> 32;
  return b > 255 ? 255 : int(b);
}

// The reference of band b's scale: the loudest band value, held at the band's floor.
int32_t band_ref(int32_t loudest, int32_t floor, int b) {
  const int32_t at_least = floor + BAND_WEIGHT[b];
  return loudest > at_least ? loudest : at_least;
}

// In-place radix-2 FFT of n complex values (n a power of two), Q30 twiddles e^(-2 pi i k / n)
// for k < n / 2. The input is within 16 bits and n at most 16384, so no value outgrows 30 bits.
void fft(int32_t* re, int32_t* im, uint32_t n, const int32_t* tw_re, const int32_t* tw_im) {
  for (uint32_t i = 1, j = 0; i < n; i++) {
    uint32_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      const int32_t r = re[i], m = im[i];
      re[i] = re[j];
      im[i] = im[j];
      re[j] = r;
      im[j] = m;
    }
  }
  constexpr int64_t HALF = int64_t(1) << 29;
  for (uint32_t len = 2; len <= n; len <<= 1) {
    const uint32_t stride = n / len, half = len / 2;
    for (uint32_t i = 0; i < n; i += len) {
      for (uint32_t k = 0; k < half; k++) {
        const int64_t wr = tw_re[k * stride], wi = tw_im[k * stride];
        const uint32_t p = i + k, q = p + half;
        const int32_t xr = int32_t((re[q] * wr - im[q] * wi + HALF) >> 30);
        const int32_t xi = int32_t((re[q] * wi + im[q] * wr + HALF) >> 30);
        re[q] = re[p] - xr;
        im[q] = im[p] - xi;
        re[p] += xr;
        im[p] += xi;
      }
    }
  }
}

uint32_t window_size(uint32_t rate) {
  // About 46 ms: long enough to resolve the lowest band, short enough for hits.
  uint32_t n = 64;
  while (uint64_t(n) * 1000 < uint64_t(rate) * 46) n <<= 1;
  return n;
}

// The work of one analysis frame: n samples in, the level, the eight band levels (as
// logarithms) and the tilted centroid out. The caller owns every buffer.
struct Spectrum {
  uint32_t n, rate;
  int32_t* window;  // n, Hann in Q15
  int32_t* tw_re;   // n / 2 twiddles, Q30
  int32_t* tw_im;
  int32_t* re;      // n: the samples on entry, the spectrum after spectrum_frame
  int32_t* im;      // n
  uint8_t* band_of; // n / 2 + 1: the band of each bin
};


void spectrum_prepare(const Spectrum& sp) {
  const uint32_t n = sp.n;
  for (uint32_t i = 0; i < n; i++) {
    int32_t s, c;
    sin_cos(i, n, &s, &c);
    sp.window[i] = int32_t((ONE_Q30 - c) >> 16);  // Hann, Q15
    if (i < n / 2) {
      sp.tw_re[i] = c;  // e^(-2 pi i k / n)
      sp.tw_im[i] = -s;
    }
  }
  sp.band_of[0] = 0;
  for (uint32_t k = 1; k <= n / 2; k++) {
    // The bin's frequency k x rate / n against each band's top edge, exactly.
    int b = 0;
    while (b < BANDS - 1 && uint64_t(k) * sp.rate >= uint64_t(BAND_TOP[b]) * n) b++;
    sp.band_of[k] = uint8_t(b);
  }
}

// sp.re holds the frame's n samples (16-bit values); windows them, transforms, and sets the
// level's and the bands' logarithms (SILENT for silence, bands with their weight added) and
// the centroid in 256ths of a Hz (0 for silence).
void spectrum_frame(const Spectrum& sp, int32_t* level_log, int32_t* band_log,
                    uint32_t* centroid) {
  const uint32_t n = sp.n;
  int32_t* re = sp.re;
  int32_t* im = sp.im;
  for (uint32_t i = 0; i < n; i++) {
    re[i] = (re[i] * sp.window[i] + (1 << 14)) >> 15;
    im[i] = 0;
  }
  fft(re, im, n, sp.tw_re, sp.tw_im);
  uint64_t energy[BANDS] = {};
  uint64_t sum = 0;
  for (uint32_t k = 1; k <= n / 2; k++) {
    const uint64_t p = uint64_t(int64_t(re[k]) * re[k]) + uint64_t(int64_t(im[k]) * im[k]);
    energy[sp.band_of[k]] += p;
    sum += p;
  }
  *level_log = log_energy(sum);
  for (int b = 0; b < BANDS; b++) {
    const int32_t l = log_energy(energy[b]);
    band_log[b] = l == SILENT ? SILENT : l + BAND_WEIGHT[b];
  }
  // The centroid of the spectrum tilted up by 3 dB per octave, so that it follows the treble
  // rather than the loudest (nearly always the lowest) partials: sum p k^2 / sum p k, with
  // the energies scaled down to 28 bits so that the sums keep within 64.
  *centroid = 0;
  if (sum > SILENT_ENERGY) {
    int shift = 0;
    while ((sum >> shift) >= (uint64_t(1) << 28)) shift++;
    uint64_t tilted = 0, weighted = 0;
    for (uint32_t k = 1; k <= n / 2; k++) {
      const uint64_t p =
          (uint64_t(int64_t(re[k]) * re[k]) + uint64_t(int64_t(im[k]) * im[k])) >> shift;
      tilted += p * k;
      weighted += p * k * k;
    }
    // In 256ths of a Hz: (bins, 256ths) x rate / n.
    if (tilted > 0) *centroid = uint32_t((weighted << 8) / tilted * sp.rate / n);
  }
}

// Brightness: the centroid on a log scale, 100 Hz -> 0, 8 kHz -> 255; 0 for a silent frame.
uint8_t brightness(int level, uint32_t centroid) {
  if (level <= 0 || centroid <= 100 * 256) return 0;
  const int64_t log_80 = log2_q16(80);
  const int64_t octaves = int64_t(log2_q16(centroid)) - log2_q16(100 * 256);
  const int64_t v = (2 * octaves * 255 + log_80) / (2 * log_80);
  return uint8_t(v > 255 ? 255 : v);
}

// The onset byte of a frame whose flux is a local peak: the flux less the mean of the sixteen
// around it, in byte steps; below the floor it is noise and gives 0.
uint8_t onset_byte(int flux, int around) {
  const int strength = (flux - around / 16) * 9 / 20;
  if (strength < ONSET_FLOOR) return 0;
  return uint8_t(strength > 255 ? 255 : strength);
}

void put_u32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// The fingerprint's arithmetic: the multipliers and round of a well-mixing 64-bit hash.
constexpr uint64_t PRIME_1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t PRIME_2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t PRIME_3 = 0x165667B19E3779F9ull;

inline uint64_t rotl(uint64_t v, int k) { return v << k | v >> (64 - k); }

inline uint64_t mix_round(uint64_t acc, uint64_t word) { return rotl(acc + word * PRIME_2, 31) * PRIME_1; }

// Four samples as one word, the first in the low bits, whatever the host's byte order.
inline uint64_t sample_word(const int16_t* s) {
  return uint64_t(uint16_t(s[0])) | uint64_t(uint16_t(s[1])) << 16 | uint64_t(uint16_t(s[2])) << 32 |
         uint64_t(uint16_t(s[3])) << 48;
}

}  // namespace

int band_rate_supported(uint32_t rate) {
  return rate >= BAND_ANALYSIS_MIN_RATE && rate <= BAND_ANALYSIS_MAX_RATE;
}

uint32_t band_analysis_frames(uint32_t frames, uint32_t rate) {
  if (rate == 0) return 1;
  uint32_t seconds = frames / rate;
  if (seconds > BAND_ANALYSIS_SECONDS) seconds = BAND_ANALYSIS_SECONDS;
  return seconds * BAND_ANALYSIS_FPS + 1;
}

uint32_t band_analysis_bytes(uint32_t frames, uint32_t rate) {
  return HEADER + band_analysis_frames(frames, rate) * VALUES + BAND_TRAILER_BYTES;
}

uint32_t band_fingerprint(const int16_t* samples, uint32_t frames, uint32_t rate,
                          void (*progress)()) {
  // Past the first 61 s the analysis reads nothing, so nothing there can change the data.
  const uint64_t span = uint64_t(BAND_ANALYSIS_SECONDS + 1) * rate;
  const uint32_t n = span < frames ? uint32_t(span) : frames;
  // Four lanes, each taking every fourth word of four samples: every scene's start hashes its
  // track, and four independent chains of multiplies run about four times as fast as one.
  uint64_t lane[4] = {PRIME_1 + PRIME_2, PRIME_2, 0, 0 - PRIME_1};
  uint32_t i = 0;
  for (; n - i >= 16; i += 16) {
    for (int k = 0; k < 4; k++) lane[k] = mix_round(lane[k], sample_word(samples + i + 4 * k));
    if (progress && i % FINGERPRINT_PROGRESS == FINGERPRINT_PROGRESS - 16) progress();
  }
  uint64_t h = rotl(lane[0], 1) + rotl(lane[1], 7) + rotl(lane[2], 12) + rotl(lane[3], 18);
  for (; i < n; i++) h = rotl(h ^ mix_round(0, uint16_t(samples[i])), 27) * PRIME_1 + PRIME_3;
  h = rotl(h ^ mix_round(0, uint64_t(rate) << 32 | frames), 27) * PRIME_1 + PRIME_3;
  // The last word's bits spread over all 64, so that the low half kept depends on each of them.
  h ^= h >> 33;
  h *= PRIME_2;
  h ^= h >> 29;
  h *= PRIME_3;
  h ^= h >> 32;
  return uint32_t(h);
}

int band_block_fingerprint(const uint8_t* block, uint32_t size, uint32_t* print) {
  if (block == nullptr || size < HEADER || std::memcmp(block, "HBE1", 4) != 0) return 0;
  const uint32_t count = uint32_t(block[4] | block[5] << 8);
  const uint32_t at = HEADER + count * VALUES;
  if (size != at + BAND_TRAILER_BYTES || std::memcmp(block + at, "HBF1", 4) != 0) return 0;
  const uint8_t* p = block + at + 4;
  *print = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return 1;
}

uint8_t* band_analyse(const int16_t* samples, uint32_t total, uint32_t rate, void (*progress)(),
                      uint32_t* size) {
  if (!band_rate_supported(rate) || (samples == nullptr && total > 0)) return nullptr;
  const uint32_t count = band_analysis_frames(total, rate);
  const uint32_t n = window_size(rate);
  const uint32_t bytes = band_analysis_bytes(total, rate);

  // All the work space in one allocation, 32-bit words first.
  const size_t words = size_t(n) * 3 + n + size_t(count) * (1 + BANDS + 1 + 1);
  const size_t work_bytes = words * 4 + n / 2 + 1;
  uint8_t* block = static_cast<uint8_t*>(std::calloc(bytes, 1));
  int32_t* work = static_cast<int32_t*>(std::malloc(work_bytes));
  if (block == nullptr || work == nullptr) {
    std::free(block);
    std::free(work);
    return nullptr;
  }
  int32_t* window = work;
  int32_t* tw_re = window + n;
  int32_t* tw_im = tw_re + n / 2;
  int32_t* re = tw_im + n / 2;
  int32_t* im = re + n;
  int32_t* level_log = im + n;
  int32_t* band_log = level_log + count;
  uint32_t* centroid = reinterpret_cast<uint32_t*>(band_log + size_t(count) * BANDS);
  int32_t* flux = reinterpret_cast<int32_t*>(centroid + count);
  uint8_t* band_of = reinterpret_cast<uint8_t*>(flux + count);

  const Spectrum sp = {n, rate, window, tw_re, tw_im, re, im, band_of};
  spectrum_prepare(sp);
  for (uint32_t f = 0; f < count; f++) {
    const int64_t centre = int64_t(f) * rate / BAND_ANALYSIS_FPS + rate / (2 * BAND_ANALYSIS_FPS);
    const int64_t first = centre - int64_t(n / 2);
    for (uint32_t i = 0; i < n; i++) {
      const int64_t at = first + i;
      re[i] = at >= 0 && at < int64_t(total) ? samples[at] : 0;
    }
    spectrum_frame(sp, &level_log[f], &band_log[size_t(f) * BANDS], &centroid[f]);
    if (progress) progress();
  }

  const int32_t scale_floor = full_scale_log(n) - SCALE_FLOOR_BELOW;
  int32_t ref_level = scale_floor, ref_band = SILENT;
  for (uint32_t f = 0; f < count; f++) {
    if (level_log[f] > ref_level) ref_level = level_log[f];
    for (int b = 0; b < BANDS; b++)
      if (band_log[size_t(f) * BANDS + b] > ref_band) ref_band = band_log[size_t(f) * BANDS + b];
  }

  std::memcpy(block, "HBE1", 4);
  block[4] = uint8_t(count & 0xFF);
  block[5] = uint8_t(count >> 8);
  block[6] = BAND_ANALYSIS_FPS;
  block[7] = VALUES;
  for (uint32_t f = 0; f < count; f++) {
    uint8_t* out = block + HEADER + size_t(f) * VALUES;
    const int level = scale_log(level_log[f], ref_level);
    out[0] = uint8_t(level);
    for (int b = 0; b < BANDS; b++)
      out[3 + b] =
          uint8_t(scale_log(band_log[size_t(f) * BANDS + b], band_ref(ref_band, scale_floor, b)));
    out[2] = brightness(level, centroid[f]);
  }

  // Onsets: the rise of every band over 40 ms, summed (spectral flux in byte steps), less the
  // flux around it so that slow swells do not count, kept only at its local peak.
  const auto band = [&](uint32_t f, int b) {
    return int(block[HEADER + size_t(f) * VALUES + 3 + b]);
  };
  for (uint32_t f = 0; f < count; f++) {
    int s = 0;
    if (f >= 2) {
      for (int b = 0; b < BANDS; b++) {
        const int d = band(f, b) - band(f - 2, b);
        if (d > 0) s += d;
      }
    }
    flux[f] = s;
  }
  const auto flux_at = [&](int64_t f) { return f >= 0 && f < int64_t(count) ? flux[f] : 0; };
  for (uint32_t f = 0; f < count; f++) {
    const int v = flux_at(f);
    // A hit's decay often rises once more in some band a few frames later: only the largest
    // flux within 60 ms either side counts.
    bool peak = true;
    for (int d = 1; d <= 3; d++) peak = peak && v > flux_at(int64_t(f) - d) && v >= flux_at(f + d);
    if (!peak) continue;
    int around = 0;
    for (int d = 3; d <= 10; d++) around += flux_at(int64_t(f) - d) + flux_at(f + d);
    block[HEADER + size_t(f) * VALUES + 1] = onset_byte(v, around);
  }

  uint8_t* trailer = block + HEADER + size_t(count) * VALUES;
  std::memcpy(trailer, "HBF1", 4);
  put_u32(trailer + 4, band_fingerprint(samples, total, rate, progress));
  std::free(work);
  *size = bytes;
  return block;
}

namespace {

const BandFrame live_zero_frame = {};

// The four work buffers of a live Spectrum, after the history.
struct LiveLayout {
  int32_t *window, *tw_re, *tw_im, *re, *im;
  uint8_t* band_of;
};
LiveLayout live_layout(const BandLive* live) {
  const uint32_t n = live->window;
  int32_t* words = reinterpret_cast<int32_t*>(live->work);
  LiveLayout l;
  l.window = words;
  l.tw_re = l.window + n;
  l.tw_im = l.tw_re + n / 2;
  l.re = l.tw_im + n / 2;
  l.im = l.re + n;
  l.band_of = reinterpret_cast<uint8_t*>(l.im + n);
  return l;
}
size_t live_work_bytes(uint32_t n) { return size_t(n) * 4 * 4 + n / 2 + 1 + size_t(n) * 2 + 1; }

// Rises part of the way to a louder value at once, otherwise falls at a steady pace.
int32_t follow(int32_t ref, int32_t l, int32_t floor) {
  if (l != SILENT && l > ref) return ref + ((l - ref) >> LIVE_RISE_SHIFT);
  ref -= LIVE_FALL;
  return ref < floor ? floor : ref;
}

void live_frame(BandLive* live) {
  const uint32_t n = live->window;
  const LiveLayout l = live_layout(live);
  const Spectrum sp = {n, live->rate, l.window, l.tw_re, l.tw_im, l.re, l.im, l.band_of};
  const uint64_t first = live->fed - n;
  for (uint32_t i = 0; i < n; i++) l.re[i] = live->history[(first + i) & (n - 1)];
  int32_t level_log, band_log[BANDS];
  uint32_t centroid;
  spectrum_frame(sp, &level_log, band_log, &centroid);

  int32_t loudest_band = SILENT;
  for (int b = 0; b < BANDS; b++)
    if (band_log[b] > loudest_band) loudest_band = band_log[b];
  live->ref_level = follow(live->ref_level, level_log, live->floor);
  live->ref_band = follow(live->ref_band, loudest_band, live->floor);

  const uint32_t f = live->ready;
  BandFrame& out = live->frames[f % BAND_LIVE_KEPT];
  out = live_zero_frame;
  const int level = scale_log(level_log, live->ref_level + LIVE_HEADROOM);
  out.v[BAND_LEVEL] = uint8_t(level);
  const int32_t scale_floor = live->floor + LIVE_HEADROOM;
  for (int b = 0; b < BANDS; b++)
    out.v[BAND_FIRST + b] =
        uint8_t(scale_log(band_log[b], band_ref(live->ref_band + LIVE_HEADROOM, scale_floor, b)));
  out.v[BAND_BRIGHT] = brightness(level, centroid);

  // Onsets: the same flux as the track's, judged against the frames before it only.
  int v = 0;
  if (f >= 2) {
    const BandFrame& before = live->frames[(f - 2) % BAND_LIVE_KEPT];
    for (int b = 0; b < BANDS; b++) {
      const int d = int(out.v[BAND_FIRST + b]) - int(before.v[BAND_FIRST + b]);
      if (d > 0) v += d;
    }
  }
  live->flux[f % BAND_LIVE_KEPT] = v;
  const auto flux_at = [&](uint32_t d) { return d <= f ? live->flux[(f - d) % BAND_LIVE_KEPT] : 0; };
  bool peak = live->last_onset == 0 || f - (live->last_onset - 1) > 3;
  for (uint32_t d = 1; d <= 3; d++) peak = peak && v > flux_at(d);
  if (peak) {
    int around = 0;
    for (uint32_t d = 3; d <= 10; d++) around += 2 * flux_at(d);
    out.v[BAND_ONSET] = onset_byte(v, around);
    if (out.v[BAND_ONSET] != 0) live->last_onset = f + 1;
  }
  live->ready = f + 1;
}

}  // namespace

int band_live_open(BandLive* live, uint32_t rate) {
  live->work = nullptr;
  if (!band_rate_supported(rate)) return 0;
  const uint32_t n = window_size(rate);
  live->work = static_cast<uint8_t*>(std::calloc(live_work_bytes(n), 1));
  if (live->work == nullptr) return 0;
  live->rate = rate;
  live->window = n;
  const LiveLayout l = live_layout(live);
  // The history after band_of, aligned to two bytes.
  uintptr_t at = reinterpret_cast<uintptr_t>(l.band_of + n / 2 + 1);
  live->history = reinterpret_cast<int16_t*>(at + (at & 1));
  const Spectrum sp = {n, rate, l.window, l.tw_re, l.tw_im, l.re, l.im, l.band_of};
  spectrum_prepare(sp);
  live->fed = 0;
  live->ready = 0;
  live->floor = full_scale_log(n) - LIVE_FLOOR_BELOW;
  live->ref_level = live->floor;
  live->ref_band = live->floor;
  live->last_onset = 0;
  std::memset(live->flux, 0, sizeof live->flux);
  std::memset(live->frames, 0, sizeof live->frames);
  live->shown_ms = 0;
  return 1;
}

uint64_t band_live_frame_end(const BandLive* live, uint32_t n) {
  const uint64_t centre =
      uint64_t(n) * live->rate / BAND_ANALYSIS_FPS + live->rate / (2 * BAND_ANALYSIS_FPS);
  return centre + live->window / 2;
}

void band_live_feed(BandLive* live, const int16_t* samples, uint32_t count) {
  if (live->work == nullptr) return;
  const uint32_t mask = live->window - 1;
  while (count > 0) {
    const uint64_t end = band_live_frame_end(live, live->ready);
    const uint64_t need = end - live->fed;
    const uint32_t take = need < count ? uint32_t(need) : count;
    for (uint32_t i = 0; i < take; i++)
      live->history[(live->fed + i) & mask] = samples ? samples[i] : 0;
    live->fed += take;
    if (samples) samples += take;
    count -= take;
    if (live->fed == end) live_frame(live);
  }
}

const BandFrame* band_live_frame(const BandLive* live, uint32_t n) {
  if (n >= live->ready || live->ready - n > BAND_LIVE_KEPT) return &live_zero_frame;
  return &live->frames[n % BAND_LIVE_KEPT];
}

uint32_t band_live_ready_ms(const BandLive* live) {
  return live->ready == 0 ? 0 : live->ready * (1000 / BAND_ANALYSIS_FPS) - 1;
}

void band_live_show(BandLive* live, uint32_t ms) {
  const uint32_t ready = band_live_ready_ms(live);
  live->shown_ms = ms < ready ? ms : ready;
}

void band_live_close(BandLive* live) {
  std::free(live->work);
  live->work = nullptr;
  live->history = nullptr;
}
