// Band analysis: a short-time spectrum every 20 ms, reduced to a level, eight band levels, an
// onset strength and a brightness value, all scaled to bytes.
#include "music/band_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int BANDS = 8;
// Upper edge of each band in Hz; the last band runs to the Nyquist frequency. Octave-wide
// from 150 Hz up, so that music with a falling spectrum lights every band about equally.
constexpr double BAND_TOP[BANDS - 1] = {150, 300, 600, 1200, 2400, 4500, 7500};
// Added to each band, in dB: music's spectrum falls towards the treble and the top bands are
// narrower, so without it the upper bands would stay dark in all but the brightest sounds.
constexpr double BAND_WEIGHT_DB[BANDS] = {0, 2, 4, 6, 8, 10, 13, 17};
// Decibels per byte step of the level and band scales: 240 is the loudest value of the
// track, 0 lies 48 dB below it.
constexpr double STEPS_PER_DB = 5.0;
constexpr double TOP_VALUE = 240.0;
// Energy at or below this (in squared 16-bit units summed over the window) counts as silence.
constexpr double SILENT_ENERGY = 1.0;
// Onset strengths below this are noise of the spectrum, not hits.
constexpr int ONSET_FLOOR = 20;

uint32_t read_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t read_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// In-place iterative radix-2 FFT of n complex values (n a power of two); twiddle[k] holds
// e^(-2 pi i k / n) for k < n / 2.
void fft(std::vector<double>& re, std::vector<double>& im, const std::vector<double>& twiddle_re,
         const std::vector<double>& twiddle_im) {
  const size_t n = re.size();
  for (size_t i = 1, j = 0; i < n; i++) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const size_t stride = n / len;
    for (size_t i = 0; i < n; i += len) {
      for (size_t k = 0; k < len / 2; k++) {
        const double wr = twiddle_re[k * stride], wi = twiddle_im[k * stride];
        const size_t p = i + k, q = i + k + len / 2;
        const double xr = re[q] * wr - im[q] * wi, xi = re[q] * wi + im[q] * wr;
        re[q] = re[p] - xr;
        im[q] = im[p] - xi;
        re[p] += xr;
        im[p] += xi;
      }
    }
  }
}

double to_db(double energy) { return 10.0 * std::log10(energy); }

int scale_db(double db, double ref_db) {
  if (!std::isfinite(db)) return 0;
  const double v = std::floor(TOP_VALUE + (db - ref_db) * STEPS_PER_DB + 0.5);
  return v < 0 ? 0 : v > 255 ? 255 : int(v);
}

}  // namespace

int pcm_read_wav(const char* path, PcmTrack* track) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return 1;
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + got);
  std::fclose(f);
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return 2;
  // The same chunk walk as the show's loader: the first "data" chunk ends it, so a "fmt "
  // chunk after the data is never seen.
  int format = 0, channels = 1, bits = 8;
  uint32_t rate = 0;
  bool have_format = false;
  size_t pos = 12, data_at = 0, data_size = 0;
  bool have_data = false;
  while (pos + 8 <= bytes.size()) {
    const uint8_t* id = bytes.data() + pos;
    const uint32_t size = read_u32(id + 4);
    const size_t body = pos + 8;
    if (std::memcmp(id, "fmt ", 4) == 0 && body + 16 <= bytes.size()) {
      format = read_u16(id + 8);
      channels = read_u16(id + 10);
      rate = read_u32(id + 12);
      bits = read_u16(id + 22);
      have_format = true;
    } else if (std::memcmp(id, "data", 4) == 0) {
      data_at = body;
      data_size = size;
      have_data = true;
      break;
    }
    pos = body + size + (size & 1);
  }
  if (!have_format || !have_data || format != 1 || (bits != 8 && bits != 16) ||
      (channels != 1 && channels != 2))
    return 2;
  const size_t frame_bytes = size_t(channels) * size_t(bits / 8);
  const size_t frames = data_size / frame_bytes;
  if (frames == 0) return 2;
  track->rate = rate ? rate : 22050;
  track->samples.assign(frames, 0);
  for (size_t i = 0; i < frames; i++) {
    const size_t at = data_at + i * frame_bytes;
    if (at + frame_bytes > bytes.size()) break;  // a short file: the rest stays silent
    int v[2] = {0, 0};
    for (int c = 0; c < channels; c++) {
      const uint8_t* p = bytes.data() + at + size_t(c) * size_t(bits / 8);
      v[c] = bits == 16 ? int(int16_t(read_u16(p))) : (int(p[0]) - 128) * 256;
    }
    track->samples[i] = int16_t(channels == 2 ? (v[0] + v[1]) / 2 : v[0]);
  }
  return 0;
}

int analysis_frame_count(const PcmTrack& track) {
  if (track.rate == 0) return 1;
  const uint64_t seconds = track.samples.size() / track.rate;
  return int(std::min<uint64_t>(seconds * ANALYSIS_FPS + 1, 65501));
}

std::vector<uint8_t> analyse_track(const PcmTrack& track) {
  const int count = analysis_frame_count(track);
  const double rate = track.rate ? double(track.rate) : 22050.0;
  // A window of about 46 ms: long enough to resolve the lowest band, short enough for hits.
  size_t n = 64;
  while (double(n) < rate * 0.046) n <<= 1;

  std::vector<double> twiddle_re(n / 2), twiddle_im(n / 2);
  for (size_t k = 0; k < n / 2; k++) {
    twiddle_re[k] = std::cos(-2.0 * M_PI * double(k) / double(n));
    twiddle_im[k] = std::sin(-2.0 * M_PI * double(k) / double(n));
  }
  std::vector<double> window(n);
  for (size_t i = 0; i < n; i++) window[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n));
  std::vector<int> band_of(n / 2 + 1, -1);
  for (size_t k = 1; k <= n / 2; k++) {
    const double hz = double(k) * rate / double(n);
    int b = 0;
    while (b < BANDS - 1 && hz >= BAND_TOP[b]) b++;
    band_of[k] = b;
  }

  const size_t frames = size_t(count);
  std::vector<double> level_db(frames), band_db(frames * BANDS), centroid(frames);
  std::vector<double> re(n), im(n);
  const int64_t total = int64_t(track.samples.size());
  for (int f = 0; f < count; f++) {
    const int64_t centre = int64_t(f) * int64_t(rate) / ANALYSIS_FPS + int64_t(rate) / (2 * ANALYSIS_FPS);
    const int64_t first = centre - int64_t(n / 2);
    for (size_t i = 0; i < n; i++) {
      const int64_t at = first + int64_t(i);
      re[i] = at >= 0 && at < total ? double(track.samples[size_t(at)]) * window[i] : 0.0;
      im[i] = 0.0;
    }
    fft(re, im, twiddle_re, twiddle_im);
    double energy[BANDS] = {};
    double sum = 0, tilted = 0, weighted = 0;
    for (size_t k = 1; k <= n / 2; k++) {
      const double p = re[k] * re[k] + im[k] * im[k];
      energy[band_of[k]] += p;
      sum += p;
      // The centroid of the spectrum tilted up by 3 dB per octave, so that it follows the
      // treble rather than the loudest (nearly always the lowest) partials.
      const double hz = double(k) * rate / double(n);
      tilted += p * hz;
      weighted += p * hz * hz;
    }
    level_db[size_t(f)] = sum > SILENT_ENERGY ? to_db(sum) : -INFINITY;
    for (int b = 0; b < BANDS; b++)
      band_db[size_t(f) * BANDS + b] = energy[b] > SILENT_ENERGY ? to_db(energy[b]) + BAND_WEIGHT_DB[b] : -INFINITY;
    centroid[size_t(f)] = sum > SILENT_ENERGY ? weighted / tilted : 0.0;
  }

  double ref_level = -INFINITY, ref_band = -INFINITY;
  for (double v : level_db) ref_level = std::max(ref_level, v);
  for (double v : band_db) ref_band = std::max(ref_band, v);

  std::vector<uint8_t> block(8 + size_t(count) * 12, 0);
  std::memcpy(block.data(), "HBE1", 4);
  block[4] = uint8_t(count & 0xFF);
  block[5] = uint8_t(count >> 8);
  block[6] = ANALYSIS_FPS;
  block[7] = 12;
  std::vector<int> bands(size_t(count) * BANDS);
  for (int f = 0; f < count; f++) {
    uint8_t* out = block.data() + 8 + size_t(f) * 12;
    const int level = scale_db(level_db[size_t(f)], ref_level);
    out[0] = uint8_t(level);
    for (int b = 0; b < BANDS; b++) {
      const int v = scale_db(band_db[size_t(f) * BANDS + b], ref_band);
      bands[size_t(f) * BANDS + b] = v;
      out[3 + b] = uint8_t(v);
    }
    // Brightness: the spectral centroid on a log scale, 100 Hz -> 0, 8 kHz -> 255.
    if (level > 0 && centroid[size_t(f)] > 100.0) {
      const double v = std::floor(std::log2(centroid[size_t(f)] / 100.0) * 255.0 / std::log2(80.0) + 0.5);
      out[2] = uint8_t(v > 255 ? 255 : v);
    }
  }

  // Onsets: the rise of every band over 40 ms, summed (spectral flux in byte steps), less the
  // flux around it so that slow swells do not count, kept only at its local peak.
  std::vector<int> flux(size_t(count), 0);
  for (int f = 2; f < count; f++) {
    int s = 0;
    for (int b = 0; b < BANDS; b++) {
      const int d = bands[size_t(f) * BANDS + b] - bands[size_t(f - 2) * BANDS + b];
      if (d > 0) s += d;
    }
    flux[size_t(f)] = s;
  }
  auto flux_at = [&](int f) { return f >= 0 && f < count ? flux[size_t(f)] : 0; };
  for (int f = 0; f < count; f++) {
    const int v = flux_at(f);
    // A hit's decay often rises once more in some band a few frames later: only the largest
    // flux within 60 ms either side counts.
    bool peak = true;
    for (int d = 1; d <= 3; d++) peak = peak && v > flux_at(f - d) && v >= flux_at(f + d);
    if (!peak) continue;
    int around = 0;
    for (int d = 3; d <= 10; d++) around += flux_at(f - d) + flux_at(f + d);
    const int strength = (v - around / 16) * 9 / 20;
    if (strength >= ONSET_FLOOR) block[8 + size_t(f) * 12 + 1] = uint8_t(strength > 255 ? 255 : strength);
  }
  return block;
}
