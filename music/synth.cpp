#include "music/synth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double FS = SYNTH_RATE;
constexpr double NYQUIST_GUARD = 0.45 * FS;  // partials above this would alias

int64_t sample_at(double seconds) { return int64_t(std::floor(seconds * FS + 0.5)); }

// Zavalishin's topology-preserving state-variable filter; stable under fast sweeps.
struct Svf {
  double ic1 = 0, ic2 = 0, g = 0, k = 1, a1 = 0, a2 = 0, a3 = 0;
  void set(double hz, double q) {
    hz = std::min(std::max(hz, 10.0), 0.49 * FS);
    g = std::tan(M_PI * hz / FS);
    k = 1.0 / q;
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
  }
  // Returns the low-pass output; band-pass in *bp, high-pass in *hp when asked.
  double run(double x, double* bp = nullptr, double* hp = nullptr) {
    const double v3 = x - ic2;
    const double v1 = a1 * ic1 + a2 * v3;
    const double v2 = ic2 + a2 * ic1 + a3 * v3;
    ic1 = 2 * v1 - ic1;
    ic2 = 2 * v2 - ic2;
    if (bp) *bp = v1;
    if (hp) *hp = x - k * v1 - v2;
    return v2;
  }
};

// A sine oscillator by rotation: one multiply-add pair per sample, no table.
struct Rotor {
  double c, s, x = 1, y = 0;
  explicit Rotor(double hz) : c(std::cos(2 * M_PI * hz / FS)), s(std::sin(2 * M_PI * hz / FS)) {}
  double next() {
    const double nx = x * c - y * s;
    y = x * s + y * c;
    x = nx;
    return y;
  }
};

// Band-limited sawtooth (polyBLEP) with a phase in 0..1.
double blep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}
struct Saw {
  double phase, dt;
  Saw(double hz, double start) : phase(start), dt(hz / FS) {}
  double next() {
    const double v = 2.0 * phase - 1.0 - blep(phase, dt);
    phase += dt;
    if (phase >= 1.0) phase -= 1.0;
    return v;
  }
};

// Attack/release envelope with raised-cosine edges over a note of dur seconds.
// Slow attacks rise evenly in decibels (60 dB over the attack), as a bowed or blown note
// does; a raised cosine would leap out of silence in its first few milliseconds.
double ar(double s, double dur, double attack, double release) {
  if (s < 0 || s > dur) return 0;
  double e = 1;
  if (attack >= 0.1 && s < attack) e = std::exp(6.907755 * (s / attack - 1.0));
  else if (attack > 0 && s < attack) e = 0.5 - 0.5 * std::cos(M_PI * s / attack);
  const double left = dur - s;
  if (release > 0 && left < release) e *= 0.5 - 0.5 * std::cos(M_PI * left / release);
  return e;
}

// Adds a set of decaying partials; the common core of bells, bars and metal.
void partials(Track& t, double at, double hz, double vel, const double* ratio, const double* amp,
              const double* decay, int count, double decay_scale, double attack) {
  const int64_t start = sample_at(at);
  for (int p = 0; p < count; p++) {
    const double f = hz * ratio[p];
    if (f > NYQUIST_GUARD || f < 20) continue;
    const double tau = decay[p] * decay_scale;
    const int64_t len = int64_t(tau * 7.0 * FS);  // 7 time constants: below -60 dB
    Rotor r(f);
    const double fall = std::exp(-1.0 / (tau * FS));
    double env = vel * amp[p];
    const int64_t att = int64_t(attack * FS) + 1;
    for (int64_t i = 0; i < len; i++) {
      const double a = i < att ? double(i) / double(att) : 1.0;
      t.put(start + i, r.next() * env * a);
      env *= fall;
    }
  }
}

}  // namespace

double midi_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

Track::Track(double seconds, double fade_seconds)
    : dry(size_t(sample_at(seconds)), 0.0), wet(size_t(sample_at(seconds)), 0.0), length(seconds) {
  fade_end = seconds - 0.12;
  fade_start = fade_end - fade_seconds;
}

double Track::white() {
  // xorshift32: the state never becomes 0.
  noise ^= noise << 13;
  noise ^= noise >> 17;
  noise ^= noise << 5;
  return double(noise) / 2147483648.0 - 1.0;
}

double swell(double s, double attack, double hold, double release) {
  if (s < 0) return 0;
  if (s < attack) return attack >= 0.1 ? std::exp(6.907755 * (s / attack - 1.0)) : 0.5 - 0.5 * std::cos(M_PI * s / attack);
  s -= attack;
  if (s < hold) return 1;
  s -= hold;
  if (s < release) return 0.5 + 0.5 * std::cos(M_PI * s / release);
  return 0;
}

void bell(Track& t, double at, double hz, double vel, double decay) {
  // Church-bell partials: hum, prime, minor third, fifth, nominal and the inharmonic upper
  // partials that make it a bell rather than a chord.
  static const double ratio[] = {0.5, 1.0, 1.183, 1.506, 2.0, 2.514, 2.662, 3.011, 4.166, 5.433};
  static const double amp[] = {0.30, 0.55, 0.45, 0.25, 0.50, 0.22, 0.20, 0.16, 0.10, 0.07};
  static const double tau[] = {1.6, 1.0, 0.75, 0.6, 0.5, 0.36, 0.33, 0.28, 0.2, 0.14};
  partials(t, at, hz, vel, ratio, amp, tau, 10, decay, 0.0015);
  // The clapper's strike.
  Svf f;
  f.set(std::min(hz * 4.0, 8000.0), 1.2);
  const int64_t s0 = sample_at(at);
  for (int64_t i = 0; i < int64_t(0.012 * FS); i++) {
    double bp;
    f.run(t.white(), &bp);
    t.put(s0 + i, bp * vel * 0.5 * std::exp(-double(i) / (0.003 * FS)));
  }
}

void struck(Track& t, double at, double hz, double vel, double decay) {
  // A tuned bar (marimba-like): the bar's partials at 1 : 3.93 : 9.2, the upper ones short.
  static const double ratio[] = {1.0, 3.93, 9.2};
  static const double amp[] = {1.0, 0.28, 0.08};
  static const double tau[] = {0.45, 0.12, 0.04};
  partials(t, at, hz, vel, ratio, amp, tau, 3, decay, 0.002);
}

void iron(Track& t, double at, double hz, double vel, double decay) {
  // Free plate partials: strongly inharmonic, long-ringing, with a hard noisy strike.
  static const double ratio[] = {1.0, 1.59, 2.14, 2.30, 2.65, 2.92, 3.60, 4.15, 5.40, 6.90};
  static const double amp[] = {0.5, 0.6, 0.45, 0.55, 0.35, 0.3, 0.25, 0.2, 0.14, 0.1};
  static const double tau[] = {1.4, 1.1, 0.9, 0.85, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2};
  partials(t, at, hz, vel, ratio, amp, tau, 10, decay, 0.0008);
  Svf f;
  f.set(hz * 2.5, 0.9);
  const int64_t s0 = sample_at(at);
  for (int64_t i = 0; i < int64_t(0.05 * FS); i++) {
    double bp;
    f.run(t.white(), &bp);
    t.put(s0 + i, bp * vel * 0.9 * std::exp(-double(i) / (0.008 * FS)));
  }
}

void pluck(Track& t, double at, double hz, double vel, double dur, double bright) {
  // Karplus-Strong string: a noise burst circulating in a tuned delay line with a low-pass.
  const double period = FS / hz;
  const int size = int(period) + 2;
  std::vector<double> line(size_t(size), 0.0);
  Svf pre;
  pre.set(800 + bright * 6000, 0.7);
  for (int i = 0; i < size; i++) line[size_t(i)] = pre.run(t.white());
  const double frac = period - std::floor(period);
  const int whole = int(std::floor(period));
  const double loss = std::pow(0.001, 1.0 / (dur * hz));  // -60 dB after dur seconds
  const int64_t s0 = sample_at(at), len = int64_t(dur * FS);
  std::vector<double> out(size_t(len), 0.0);
  int w = 0;
  double last = 0;
  for (int64_t i = 0; i < len; i++) {
    // Read the delayed value with linear interpolation for exact tuning.
    const int r0 = (w - whole + size) % size, r1 = (r0 - 1 + size) % size;
    const double d = line[size_t(r0)] * (1 - frac) + line[size_t(r1)] * frac;
    const double v = (d * (0.5 + 0.5 * bright) + last * (0.5 - 0.5 * bright)) * loss;
    last = d;
    line[size_t(w)] = v;
    w = (w + 1) % size;
    const double fade = i > len - 400 ? double(len - i) / 400.0 : 1.0;
    t.put(s0 + i, v * vel * fade);
  }
}

void pad(Track& t, double at, double dur, double hz, double vel, double cut0, double cut1,
         double attack, double release) {
  // Three detuned saws through a low-pass that moves from cut0 to cut1 (log) over the note.
  Saw a(hz * 0.9965, 0.0), b(hz, 0.33), c(hz * 1.0041, 0.71);
  Svf f;
  const int64_t s0 = sample_at(at), len = int64_t(dur * FS);
  for (int64_t i = 0; i < len; i++) {
    const double s = double(i) / FS;
    if ((i & 31) == 0) f.set(cut0 * std::pow(cut1 / cut0, s / dur), 0.9);
    const double x = (a.next() + b.next() + c.next()) * (1.0 / 3.0);
    t.put(s0 + i, f.run(x) * vel * ar(s, dur, attack, release));
  }
}

void bass(Track& t, double at, double dur, double hz, double vel, double attack, double release) {
  Rotor r1(hz), r2(hz * 2), r3(hz * 3);
  const int64_t s0 = sample_at(at), len = int64_t(dur * FS);
  for (int64_t i = 0; i < len; i++) {
    const double s = double(i) / FS;
    const double x = r1.next() + 0.35 * r2.next() + 0.12 * r3.next();
    t.put(s0 + i, x * vel * ar(s, dur, attack, release));
  }
}

void voice(Track& t, double at, double dur, double hz, double vel, int vowel0, int vowel1,
           double attack, double release) {
  // A sung vowel: a glottal sawtooth with vibrato through three formant band-passes that
  // glide from one vowel to the next over the note.
  static const double formant[5][3] = {
      {800, 1150, 2800}, {400, 1700, 2600}, {300, 2100, 2900}, {450, 800, 2830}, {325, 700, 2530}};
  static const double gain[3] = {1.0, 0.55, 0.3};
  Svf f[3];
  double phase = 0;
  Svf tilt;
  tilt.set(2400, 0.6);
  const int64_t s0 = sample_at(at), len = int64_t(dur * FS);
  for (int64_t i = 0; i < len; i++) {
    const double s = double(i) / FS;
    const double v = std::min(1.0, s / 0.35);  // vibrato sets in after the attack
    const double f0 = hz * (1.0 + 0.012 * v * std::sin(2 * M_PI * 5.3 * s));
    const double dt = f0 / FS;
    double g = 2.0 * phase - 1.0 - blep(phase, dt);
    phase += dt;
    if (phase >= 1.0) phase -= 1.0;
    g = tilt.run(g) + 0.04 * t.white();
    if ((i & 15) == 0) {
      const double m = 0.5 - 0.5 * std::cos(M_PI * std::min(1.0, s / dur));
      for (int k = 0; k < 3; k++)
        f[k].set(formant[vowel0][k] * (1 - m) + formant[vowel1][k] * m, 9.0 + 3.0 * k);
    }
    double y = 0;
    for (int k = 0; k < 3; k++) {
      double bp;
      f[k].run(g, &bp);
      y += bp * gain[k];
    }
    t.put(s0 + i, y * vel * 1.6 * ar(s, dur, attack, release));
  }
}

void noise(Track& t, double at, double dur, const Curve& centre, double q, const Curve& amp) {
  Svf f;
  const int64_t s0 = sample_at(at), len = int64_t(dur * FS);
  for (int64_t i = 0; i < len; i++) {
    const double s = double(i) / FS;
    if ((i & 15) == 0) f.set(centre(s), q);
    double bp;
    f.run(t.white(), &bp);
    t.put(s0 + i, bp * amp(s));
  }
}

void knock(Track& t, double at, double hz, double vel) {
  // Knuckle on wood: a body mode that drops in pitch, a second mode and a short noisy contact.
  const int64_t s0 = sample_at(at), len = int64_t(0.25 * FS);
  double ph1 = 0, ph2 = 0;
  Svf f;
  f.set(2200, 1.1);
  for (int64_t i = 0; i < len; i++) {
    const double s = double(i) / FS;
    const double f1 = hz * (1.0 + 0.5 * std::exp(-s / 0.01));
    ph1 += 2 * M_PI * f1 / FS;
    ph2 += 2 * M_PI * hz * 2.71 / FS;
    double bp;
    f.run(t.white(), &bp);
    const double x = std::sin(ph1) * std::exp(-s / 0.045) + 0.5 * std::sin(ph2) * std::exp(-s / 0.02) +
                     1.3 * bp * std::exp(-s / 0.004);
    t.put(s0 + i, x * vel);
  }
}

void click(Track& t, double at, double vel) {
  const int64_t s0 = sample_at(at), len = int64_t(0.04 * FS);
  Svf f;
  f.set(3500, 2.5);
  Rotor r(5200);
  for (int64_t i = 0; i < len; i++) {
    const double s = double(i) / FS;
    double bp;
    f.run(t.white(), &bp);
    t.put(s0 + i, vel * (1.6 * bp * std::exp(-s / 0.002) + 0.5 * r.next() * std::exp(-s / 0.008)));
  }
}

void tick(Track& t, double at, double hz, double vel) {
  // Clock escapement: a metallic click ringing at hz and 1.48 hz, with a dull wooden body.
  const int64_t s0 = sample_at(at), len = int64_t(0.09 * FS);
  Svf f;
  f.set(hz, 6.0);
  Rotor r1(hz), r2(hz * 1.48), body(hz / 9.0);
  for (int64_t i = 0; i < len; i++) {
    const double s = double(i) / FS;
    double bp;
    f.run(t.white(), &bp);
    const double x = 2.0 * bp * std::exp(-s / 0.004) + 0.6 * r1.next() * std::exp(-s / 0.012) +
                     0.4 * r2.next() * std::exp(-s / 0.008) + 0.6 * body.next() * std::exp(-s / 0.02);
    t.put(s0 + i, x * vel);
  }
}

void beep(Track& t, double at, double hz, double dur, double vel) {
  Rotor r1(hz), r3(hz * 3);
  const int64_t s0 = sample_at(at), len = int64_t(dur * FS);
  for (int64_t i = 0; i < len; i++) {
    const double s = double(i) / FS;
    t.put(s0 + i, (r1.next() + 0.18 * r3.next()) * vel * ar(s, dur, 0.003, 0.01));
  }
}

void drop(Track& t, double at, double hz, double vel) {
  // A drop into water: a bubble's resonance that rises in pitch as it closes.
  const int64_t s0 = sample_at(at), len = int64_t(0.07 * FS);
  double ph = 0;
  for (int64_t i = 0; i < len; i++) {
    const double s = double(i) / FS;
    ph += 2 * M_PI * hz * (1.0 + 1.2 * s / 0.07) / FS;
    const double e = std::min(1.0, s / 0.001) * std::exp(-s / 0.018);
    t.put(s0 + i, std::sin(ph) * e * vel);
  }
}

void glass(Track& t, double at, double vel) {
  // A pane breaking: a bright crash of noise and a shower of short inharmonic shards.
  const int64_t s0 = sample_at(at);
  Svf f;
  f.set(3200, 0.7);
  for (int64_t i = 0; i < int64_t(0.9 * FS); i++) {
    const double s = double(i) / FS;
    double hp;
    f.run(t.white(), nullptr, &hp);
    t.put(s0 + i, hp * vel * 1.1 * (std::exp(-s / 0.06) + 0.15 * std::exp(-s / 0.35)));
  }
  uint32_t seed = 0x9E3779B9u;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return double(seed >> 8) / 16777216.0;
  };
  for (int k = 0; k < 46; k++) {
    const double when = at + 0.9 * next() * next();
    const double hz = 2400 + 6000 * next();
    static const double ratio[] = {1.0, 1.73, 2.41};
    static const double amp[] = {1.0, 0.5, 0.3};
    static const double tau[] = {0.25, 0.14, 0.09};
    partials(t, when, hz, vel * (0.12 + 0.25 * next()) * (1.0 - (when - at)), ratio, amp, tau, 3,
             0.3 + next(), 0.0005);
  }
}

namespace {

// Freeverb-style reverb: four parallel damped combs into two series all-passes.
void reverb(Track& t, std::vector<double>& out) {
  static const int comb_len[4] = {557, 593, 641, 677};
  static const int ap_len[2] = {113, 171};
  std::vector<double> comb[4], ap[2];
  int ci[4] = {}, ai[2] = {};
  double low[4] = {};
  for (int k = 0; k < 4; k++) comb[k].assign(size_t(comb_len[k]), 0.0);
  for (int k = 0; k < 2; k++) ap[k].assign(size_t(ap_len[k]), 0.0);
  const int predelay = int(0.02 * FS);
  for (size_t i = 0; i < out.size(); i++) {
    const double x = i >= size_t(predelay) ? t.wet[i - size_t(predelay)] * 0.25 : 0.0;
    double y = 0;
    for (int k = 0; k < 4; k++) {
      const double d = comb[k][size_t(ci[k])];
      low[k] = d * (1 - t.damp) + low[k] * t.damp;
      comb[k][size_t(ci[k])] = x + low[k] * t.room;
      ci[k] = (ci[k] + 1) % comb_len[k];
      y += d;
    }
    for (int k = 0; k < 2; k++) {
      const double d = ap[k][size_t(ai[k])];
      ap[k][size_t(ai[k])] = y + d * 0.5;
      ai[k] = (ai[k] + 1) % ap_len[k];
      y = d - y;
    }
    out[i] += y;
  }
}

struct Biquad {
  double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;
  double run(double x) {
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
};

// Integrated loudness in LUFS of the standard's K-weighted, gated measure.
double loudness(const std::vector<double>& x) {
  double K = std::tan(M_PI * 1681.974450955533 / FS);
  const double vh = std::pow(10.0, 3.999843853973347 / 20.0), vb = std::pow(vh, 0.4996667741545416);
  double q = 0.7071752369554196, a0 = 1 + K / q + K * K;
  Biquad shelf{(vh + vb * K / q + K * K) / a0, 2 * (K * K - vh) / a0, (vh - vb * K / q + K * K) / a0,
               2 * (K * K - 1) / a0, (1 - K / q + K * K) / a0};
  K = std::tan(M_PI * 38.13547087602444 / FS);
  q = 0.5003270373238773;
  a0 = 1 + K / q + K * K;
  Biquad hp{1, -2, 1, 2 * (K * K - 1) / a0, (1 - K / q + K * K) / a0};
  std::vector<double> sq(x.size());
  for (size_t i = 0; i < x.size(); i++) {
    const double y = hp.run(shelf.run(x[i]));
    sq[i] = y * y;
  }
  const size_t block = size_t(0.4 * FS), step = block / 4;
  std::vector<double> z;
  for (size_t i = 0; i + block <= sq.size(); i += step) {
    double s = 0;
    for (size_t j = i; j < i + block; j++) s += sq[j];
    z.push_back(s / double(block));
  }
  auto lufs = [](double ms) { return -0.691 + 10 * std::log10(ms); };
  double sum = 0;
  int n = 0;
  for (double v : z)
    if (v > 0 && lufs(v) > -70) sum += v, n++;
  if (n == 0) return -70;
  const double gate = lufs(sum / n) - 10;
  sum = 0;
  n = 0;
  for (double v : z)
    if (v > 0 && lufs(v) > gate) sum += v, n++;
  return lufs(sum / n);
}

// The magnitude of the waveform at and between the samples (three quarter-sample phases, by
// windowed-sinc interpolation): what a converter reconstructs can rise above the samples.
std::vector<double> true_peaks(const std::vector<double>& x) {
  constexpr int TAPS = 8;
  double kernel[3][2 * TAPS];
  for (int p = 0; p < 3; p++)
    for (int k = 0; k < 2 * TAPS; k++) {
      const double d = double(k - TAPS + 1) - 0.25 * double(p + 1);
      const double w = 0.5 + 0.5 * std::cos(M_PI * d / double(TAPS));
      kernel[p][k] = (std::fabs(d) < 1e-12 ? 1.0 : std::sin(M_PI * d) / (M_PI * d)) * w;
    }
  const size_t n = x.size();
  std::vector<double> a(n);
  for (size_t i = 0; i < n; i++) {
    a[i] = std::fabs(x[i]);
    if (i + 1 >= size_t(TAPS) && i + size_t(TAPS) < n)
      for (int p = 0; p < 3; p++) {
        double v = 0;
        for (int k = 0; k < 2 * TAPS; k++) v += kernel[p][k] * x[i + size_t(k) + 1 - size_t(TAPS)];
        a[i] = std::max(a[i], std::fabs(v));
      }
  }
  return a;
}

// Peak limiter: the gain each sample needs to keep its true peak below the ceiling, reached
// 3 ms ahead and released over 80 ms, so that the gain changes smoothly.
std::vector<double> limit(const std::vector<double>& x, const std::vector<double>& peaks, double gain) {
  const double ceiling = std::pow(10.0, -1.5 / 20.0);
  std::vector<double> h(x.size(), 1.0);
  const int ahead = int(0.003 * FS);
  for (size_t i = 0; i < x.size(); i++) {
    const double a = peaks[i] * gain;
    if (a <= ceiling) continue;
    const double g = ceiling / a;
    for (int k = 0; k <= ahead && i >= size_t(k); k++) {
      const double ramp = g + (1.0 - g) * double(k) / double(ahead + 1);
      h[i - size_t(k)] = std::min(h[i - size_t(k)], ramp);
    }
  }
  const double rel = std::exp(-1.0 / (0.08 * FS));
  double cur = 1.0;
  std::vector<double> y(x.size());
  for (size_t i = 0; i < x.size(); i++) {
    cur = std::min(h[i], 1.0 - (1.0 - cur) * rel);
    y[i] = x[i] * gain * cur;
  }
  return y;
}

}  // namespace

std::vector<int16_t> master(Track& t) {
  std::vector<double> x = t.dry;
  reverb(t, x);
  // Master fade: the track is silent by fade_end, whatever still rings.
  for (size_t i = 0; i < x.size(); i++) {
    const double s = double(i) / FS;
    if (s >= t.fade_end) x[i] = 0;
    else if (s > t.fade_start) x[i] *= 0.5 + 0.5 * std::cos(M_PI * (s - t.fade_start) / (t.fade_end - t.fade_start));
  }
  // Every track at the same loudness, -20 LUFS, measured after the limiter (which takes a
  // little from tracks with hard hits), so the gain is refined a few times.
  double gain = std::pow(10.0, (-20.0 - loudness(x)) / 20.0);
  const std::vector<double> peaks = true_peaks(x);
  std::vector<double> y;
  for (int pass = 0; pass < 3; pass++) {
    y = limit(x, peaks, gain);
    gain *= std::pow(10.0, (-20.0 - loudness(y)) / 20.0);
  }
  std::vector<int16_t> pcm(y.size());
  for (size_t i = 0; i < y.size(); i++) {
    const double v = std::floor(y[i] * 32767.0 + 0.5);
    pcm[i] = int16_t(std::max(-32767.0, std::min(32767.0, v)));
  }
  return pcm;
}

int write_wav(const char* path, const std::vector<int16_t>& pcm) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return 1;
  const uint32_t data = uint32_t(pcm.size() * 2);
  auto u32 = [f](uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
  };
  auto u16 = [f](uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
  };
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + data);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);                  // integer PCM
  u16(1);                  // mono
  u32(SYNTH_RATE);
  u32(SYNTH_RATE * 2);     // byte rate
  u16(2);                  // block align
  u16(16);                 // bits per sample
  std::fwrite("data", 1, 4, f);
  u32(data);
  for (int16_t s : pcm) u16(uint16_t(s));
  return std::fclose(f) == 0 ? 0 : 1;
}
