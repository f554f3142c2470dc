// The suite. Fifteen short pieces that share one harmonic world (modes on D and its
// neighbours, the falling motif D-A-G-F-E, pads of stacked thirds) and differ in instrument,
// pulse and form, each written for its poem's words and for the events its picture shows.
#include "music/scores.h"

#include <cmath>
#include <initializer_list>

namespace {

const int DORIAN[7] = {0, 2, 3, 5, 7, 9, 10};
const int AEOLIAN[7] = {0, 2, 3, 5, 7, 8, 10};
const int LYDIAN[7] = {0, 2, 4, 6, 7, 9, 11};
const int PHRYGIAN[7] = {0, 1, 3, 5, 7, 8, 10};
const int MIXOLYDIAN[7] = {0, 2, 4, 5, 7, 9, 10};

// MIDI note of a scale degree (any integer; 7 is the octave) above root.
int deg(int root, const int* mode, int degree) {
  const int octave = degree >= 0 ? degree / 7 : -((6 - degree) / 7);
  return root + 12 * octave + mode[degree - 7 * octave];
}
double hz(int midi) { return midi_hz(midi); }

// Deterministic humanising: small offsets from a fixed sequence.
struct Dice {
  uint32_t s;
  double next() {  // 0..1
    s = s * 1664525u + 1013904223u;
    return double(s >> 8) / 16777216.0;
  }
};

void chord(Track& t, double at, double dur, std::initializer_list<int> notes, double vel, double c0,
           double c1, double attack, double release) {
  for (int n : notes) pad(t, at, dur, hz(n), vel, c0, c1, attack, release);
}

// A periodic breathing shape 0..1 (period p, phase 0 at the quietest point).
double breathing(double s, double p) {
  const double x = std::sin(M_PI * s / p);
  return x * x;
}

// ---------------------------------------------------------------------------------------
// M01, scene 3 "onde, toc, souffle": D dorian, 72 bpm. A swelling wave of bass and pad,
// wood knocks in pairs, breath in the air; a plucked line over the body.
void m01(Track& t) {
  const double beat = 60.0 / 72.0, bar = 4 * beat;
  t.send = 0.1;
  noise(t, 0.2, 23.4, [](double s) { return 5600 + 1500 * std::sin(2 * M_PI * s / 7.0); }, 0.8,
        [](double s) { return 0.035 * (0.35 + 0.65 * breathing(s, 4.0)) * swell(s, 1.5, 20.4, 1.5); });
  t.send = 0.35;
  const int roots[7] = {38, 36, 43, 45, 38, 36, 38};
  const int chords[7][3] = {{50, 53, 57}, {48, 52, 55}, {47, 50, 55}, {48, 52, 57},
                            {50, 53, 57}, {48, 52, 55}, {50, 53, 57}};
  for (int k = 0; k < 7; k++) {
    const double at = 0.25 + k * bar;
    const double dur = k == 6 ? 3.9 : bar + 0.5;
    bass(t, at, dur, hz(roots[k]), 0.26, 0.9, 1.0);
    chord(t, at, dur, {chords[k][0], chords[k][1], chords[k][2]}, 0.07, 600, 2400, 1.0, 1.0);
    chord(t, at, dur, {chords[k][0] + 12, chords[k][2] + 12}, 0.035, 1500, 2600, 1.0, 1.0);
  }
  // Knocks: a pair on beats 3 and 3.5 of bars 1..6, one alone at the close.
  for (int k = 1; k <= 6; k++) {
    knock(t, 0.25 + k * bar + 2 * beat, 190, 0.8);
    knock(t, 0.25 + k * bar + 2.5 * beat, 210, 0.7);
  }
  knock(t, 0.25 + 6 * bar + 1.0 * beat, 180, 0.75);
  // A plucked line in the middle register, the suite's falling motif and its answer, one
  // bar of dotted rhythm after another.
  const int line[20] = {7, 4, 3, 2, 1, -1, 0, 2, 4, 5, 4, 2, 3, 1, 0, -1, 0, 2, 1, 0};
  const double rhythm[4] = {0, 1.5, 2, 3};
  for (int k = 0; k < 20; k++) {
    const double at = 0.25 + (1 + k / 4) * bar + rhythm[k % 4] * beat;
    pluck(t, at, hz(deg(62, DORIAN, line[k])), 0.16, 1.6, 0.45);
  }
}

// M02, scene 1 "blanche": D lydian, 84 bpm. Harp arpeggios across four octaves over bright
// pads, high bells and an airy shimmer: every band lit, each moving its own way.
void m02(Track& t) {
  const double beat = 60.0 / 84.0, bar = 4 * beat;
  t.send = 0.45;
  noise(t, 0.2, 25.2, [](double) { return 9300.0; }, 2.0,
        [](double s) { return 0.03 * (0.35 + 0.65 * breathing(s, 5.3)) * swell(s, 1.5, 22.2, 1.5); });
  noise(t, 0.2, 25.2, [](double) { return 5600.0; }, 2.0,
        [](double s) { return 0.025 * (0.35 + 0.65 * breathing(s + 2.6, 5.3)) * swell(s, 1.5, 22.2, 1.5); });
  // Dmaj7, E7, Bm7, A/C#, Dmaj7, E, F#m7, Amaj7: the lydian colour of the raised fourth.
  const int chords[8][4] = {{50, 54, 57, 61}, {52, 56, 59, 62}, {47, 54, 57, 62}, {49, 52, 57, 64},
                            {50, 54, 57, 61}, {52, 56, 59, 64}, {54, 57, 61, 64}, {57, 61, 64, 68}};
  Dice d{202};
  for (int k = 0; k < 8; k++) {
    const double at = 0.25 + k * bar;
    const int* c = chords[k];
    chord(t, at, bar + 0.6, {c[0], c[1], c[2], c[3]}, 0.06, 1800, 3400, 0.6, 0.8);
    bass(t, at, bar + 0.4, hz(c[0] - 12), 0.22, 0.3, 0.6);
    // Up through three octaves and back, one note per eighth.
    for (int e = 0; e < 8; e++) {
      const int step = e < 5 ? e : 8 - e;
      const int note = c[step % 4] + 12 * (1 + step / 2);
      const double accent = (e % 4 == 0 ? 1.0 : 0.78) * (0.9 + 0.2 * d.next());
      pluck(t, at + e * beat * 0.5 + 0.01 * d.next(), hz(note), 0.16 * accent, 1.4, 0.85);
    }
    if (k % 2 == 1) bell(t, at + 2 * beat, hz(c[1] + 24), 0.12, 0.6);
  }
  const double end = 0.25 + 8 * bar;
  chord(t, end, 3.2, {50, 57, 61, 64, 68}, 0.07, 3000, 900, 0.3, 2.6);
  bass(t, end, 3.0, hz(38), 0.22, 0.2, 2.5);
  bell(t, end, hz(74), 0.14, 0.7);
}

// M03, scene 4 "eau, cloche, bulle": A aeolian, free pulse. A bell tolls over moving water;
// small bubbles rise between the strokes.
void m03(Track& t) {
  t.send = 0.25;
  noise(t, 0.2, 26.8, [](double s) { return 520 + 260 * std::sin(2 * M_PI * s / 3.1); }, 1.4,
        [](double s) { return 0.05 * (0.55 + 0.45 * breathing(s, 2.3)) * swell(s, 1.2, 24.3, 1.2); });
  noise(t, 0.2, 26.8, [](double s) { return 1700 + 500 * std::sin(2 * M_PI * s / 1.7); }, 3.0,
        [](double s) { return 0.015 * swell(s, 1.2, 24.3, 1.2); });
  t.send = 0.4;
  const int chords[4][4] = {{45, 52, 57, 60}, {41, 48, 53, 57}, {48, 52, 55, 60}, {43, 50, 55, 59}};
  for (int k = 0; k < 4; k++)
    chord(t, 0.3 + k * 6.5, 7.0, {chords[k][0], chords[k][1], chords[k][2], chords[k][3]}, 0.05, 300,
          700, 1.5, 1.5);
  const int tolls[14] = {0, 4, 2, 1, 0, -2, -3, 0, 4, 5, 4, 2, 1, 0};
  for (int k = 0; k < 14; k++) bell(t, 1.5 + 1.7 * k, hz(deg(69, AEOLIAN, tolls[k])), 0.5, 1.0);
  Dice d{303};
  for (double at = 0.8; at < 25.5; at += 0.25 + 0.5 * d.next())
    drop(t, at, 500 + 900 * d.next(), 0.035);
}

// M04, scene 5 "heure, six dix sept": F major, 120 bpm. A clock ticks in four runs with
// silences between; a chime rings in the middle register during the runs.
void m04(Track& t) {
  t.send = 0.2;
  // F, B-flat, C, F in the low register, kept below the chime's band.
  const int low[4][2] = {{41, 48}, {34, 41}, {36, 43}, {41, 48}};
  for (int k = 0; k < 4; k++) {
    const double at = 0.3 + 6.25 * k, dur = k == 3 ? 6.2 : 6.9;
    chord(t, at, dur, {low[k][0], low[k][1]}, 0.18, 320, 320, 1.5, 1.5);
    bass(t, at, dur, hz(low[k][0] - 12), 0.2, 1.5, 1.5);
  }
  const double runs[4][2] = {{1.0, 6.0}, {8.5, 13.0}, {15.5, 20.5}, {23.0, 24.5}};
  int n = 0;
  for (const auto& r : runs)
    for (double at = r[0]; at <= r[1] + 1e-9; at += 0.5, n++) tick(t, at, n % 2 ? 2500 : 3400, 0.3);
  t.send = 0.35;
  // The chime: F5 A5 G5 C6 and its answer, between the ticks of the middle runs.
  const int chime[8] = {77, 81, 79, 72 + 12, 77, 79, 81, 77};
  for (int k = 0; k < 8; k++) struck(t, 9.25 + k * 0.45, hz(chime[k]), 0.35, 1.0);
  for (int k = 0; k < 8; k++) struck(t, 16.25 + k * 0.45, hz(chime[7 - k]), 0.35, 1.0);
  bell(t, 23.1, hz(65), 0.2, 0.8);
}

// M05, scene 6 "bande, clic": D dorian, 112 bpm. A running tape: a steady pulse of plucked
// eighths over a long bass, bright pads, and a sharp click every other beat.
void m05(Track& t) {
  const double beat = 60.0 / 112.0;
  t.send = 0.25;
  const int roots[6] = {38, 38, 36, 43, 38, 38};
  const int chords[6][3] = {{62, 65, 69}, {62, 67, 71}, {60, 64, 67}, {62, 67, 71}, {62, 65, 69}, {62, 65, 69}};
  for (int k = 0; k < 5; k++) {
    const double at = 0.3 + k * 8 * beat;
    bass(t, at, 8 * beat + 0.3, hz(roots[k]), 0.28, 0.3, 0.3);
    chord(t, at, 8 * beat + 0.3, {chords[k][0], chords[k][1], chords[k][2]}, 0.06, 1400, 2200, 0.4, 0.4);
    for (int e = 0; e < 16; e++)
      pluck(t, at + e * beat * 0.5, hz(chords[k][e % 3] - 12 + (e % 4 == 3 ? 12 : 0)),
            e % 2 == 0 ? 0.075 : 0.055, 0.5, 0.5);
  }
  const double end = 0.3 + 5 * 8 * beat;
  bass(t, end, 4.2, hz(38), 0.28, 0.2, 3.4);
  chord(t, end, 4.3, {62, 65, 69, 72}, 0.06, 2200, 500, 0.2, 3.6);
  for (int k = 0; k < 22; k++) click(t, 1.9 + k * 2 * beat + beat * 0.5, 0.7);
}

// M06, scene 7 "effacer": B-flat lydian, 60 bpm. Four long phrases, each opening dark and
// brightening as an eraser's rub sweeps up through the spectrum; short silences between.
void m06(Track& t) {
  t.send = 0.12;
  t.room = 0.7;
  const int chords[4][4] = {{46, 53, 57, 62}, {48, 52, 55, 62}, {43, 50, 53, 58}, {41, 48, 53, 57}};
  for (int k = 0; k < 4; k++) {
    const double at = 0.3 + 5.8 * k, dur = k == 3 ? 6.2 : 5.0;
    const int* c = chords[k];
    chord(t, at, dur, {c[0], c[1], c[2], c[3]}, 0.09, 140, 6500, 0.15, 0.35);
    bass(t, at, dur, hz(c[0] - 12), 0.22, 0.15, 0.35);
    noise(t, at, dur, [dur](double s) { return 260.0 * std::pow(7800.0 / 260.0, s / dur); }, 1.2,
          [dur](double s) {
            return 0.09 * (0.6 + 0.4 * std::fabs(std::sin(2 * M_PI * 0.75 * s))) * (s / dur) *
                   swell(s, 0.2, dur - 0.55, 0.35);
          });
    const int line[4] = {4, 2, 1, 0};
    for (int j = 0; j < 4; j++)
      pluck(t, at + 0.5 + j * 1.1, hz(deg(70, LYDIAN, line[j] + (k == 2 ? 1 : 0))), 0.12, 1.2, 0.6);
  }
}

// M07, scenes 2 and 8 "nuage, lune, etoile" / "coeur, vitre, goutte": D aeolian, 66 bpm.
// Rain on a pane over three swells of a deep drone; a piano-like line; at 20.3 s a bell chord
// and a falling star of notes.
void m07(Track& t) {
  const double beat = 60.0 / 66.0;
  t.send = 0.25;
  noise(t, 0.2, 25.0, [](double) { return 6400.0; }, 0.5,
        [](double s) { return 0.1 * (0.8 + 0.2 * breathing(s, 3.7)) * swell(s, 1.5, 22.0, 1.5); });
  Dice d{707};
  for (double at = 0.6; at < 24.6; at += 0.03 + 0.12 * d.next()) {
    if (d.next() < 0.7) drop(t, at, 2600 + 2600 * d.next(), 0.04 + 0.05 * d.next());
    else click(t, at, 0.06 * d.next());
  }
  t.send = 0.35;
  bass(t, 0.3, 9.4, hz(38), 0.62, 5.0, 3.5);
  bass(t, 10.4, 9.6, hz(38), 0.62, 4.0, 4.0);
  bass(t, 18.6, 6.4, hz(38), 0.66, 1.6, 4.2);
  const double bar = 4 * beat;
  const int chords[7][3] = {{53, 57, 62}, {53, 58, 62}, {53, 57, 60}, {52, 55, 60},
                            {53, 57, 62}, {53, 58, 62}, {53, 57, 62}};
  for (int k = 0; k < 7; k++)
    chord(t, 0.3 + bar * k, k == 6 ? 3.8 : bar + 0.6, {chords[k][0], chords[k][1], chords[k][2]}, 0.04,
          500, 900, 1.2, 1.2);
  // A piano-like line on the beat, phrases of six notes and a breath, silent while the star
  // falls.
  const int line[] = {4, 3, 2, 1, 0, -1, 0, 2, 4, 7, 6, 4, 3, 2, 4, 3, 1, 0};
  for (int k = 0; k < 18; k++) {
    const double at = 0.3 + bar + (k + 2 * (k / 6)) * beat;
    if (at < 19.9 || at > 21.8) struck(t, at, hz(deg(74, AEOLIAN, line[k])), 0.16, 2.5);
  }
  // The gesture: a bright bell chord and a glissando falling like a shooting star.
  bell(t, 20.3, hz(74), 0.6, 1.3);
  bell(t, 20.3, hz(81), 0.4, 1.1);
  drop(t, 20.3, 380, 0.7);
  for (int k = 0; k < 12; k++) struck(t, 20.38 + k * 0.1, hz(deg(86, AEOLIAN, -k)), 0.14, 1.5);
}

// M08, scene 9 "neige, blanc, toc": G dorian, 80 bpm. A music box in the snow, two low
// passages of cello-like drone, and four double knocks at the door.
void m08(Track& t) {
  const double beat = 0.75;
  t.send = 0.3;
  noise(t, 0.2, 26.6, [](double) { return 3600.0; }, 0.7,
        [](double s) { return 0.03 * swell(s, 1.5, 23.6, 1.5); });
  t.send = 0.4;
  const int chords[4][3] = {{55, 58, 62}, {55, 60, 64}, {53, 57, 60}, {53, 57, 62}};
  for (int k = 0; k < 4; k++)
    chord(t, 1.0 + 8 * beat * k, 8 * beat + 0.6, {chords[k][0], chords[k][1], chords[k][2], chords[k][0] + 24},
          0.04, 900, 2400, 1.5, 1.5);
  const int box[8] = {7, 9, 11, 9, 7, 4, 6, 4};
  for (int k = 0; k < 32; k++)
    struck(t, 1.0 + k * beat, hz(deg(79, DORIAN, box[k % 8] - (k / 8) % 2)),
           0.05 * (0.8 + 0.4 * std::sin(M_PI * (k % 8) / 8.0)), 1.6);
  // Low passages.
  for (double at : {8.0, 18.5}) {
    chord(t, at, 5.5, {31, 38, 43}, 0.16, 260, 420, 1.2, 1.5);
    bass(t, at, 5.5, hz(31), 0.42, 1.2, 1.5);
  }
  chord(t, 24.9, 3.0, {43, 50, 55, 58, 62}, 0.05, 700, 300, 1.0, 2.5);
  struck(t, 25.0, hz(79), 0.05, 2.5);
  for (double at : {4.5, 10.5, 16.5, 22.5}) {
    knock(t, at, 150, 1.0);
    knock(t, at + 0.32, 140, 0.95);
  }
}

// M09, scene 10 "voix, fer": D phrygian, free. A voice sings over a drone, its vowels
// turning; after the middle, iron is struck.
void m09(Track& t) {
  t.send = 0.35;
  chord(t, 0.3, 27.0, {38, 45}, 0.1, 500, 500, 1.5, 1.5);
  struct Note { double at, dur; int degree, v0, v1; };
  const Note song[] = {{0.6, 2.0, 0, 0, 3},  {2.7, 1.4, 1, 3, 1},  {4.2, 2.2, 2, 1, 0},
                       {6.6, 1.6, 4, 0, 2},  {8.3, 2.4, 3, 2, 3},  {10.9, 1.5, 2, 3, 4},
                       {12.5, 2.2, 1, 4, 0}, {14.8, 1.6, 0, 0, 1}, {16.6, 2.0, 4, 1, 3},
                       {18.8, 1.6, 5, 3, 0}, {20.5, 2.0, 4, 0, 2}, {22.7, 1.4, 2, 2, 4},
                       {24.2, 2.6, 0, 4, 0}};
  for (const Note& n : song) voice(t, n.at, n.dur + 0.3, hz(deg(62, PHRYGIAN, n.degree)), 0.32, n.v0, n.v1, 0.25, 0.4);
  iron(t, 8.0, 700, 0.2, 0.6);
  for (double at : {16.0, 18.4, 20.6, 22.6, 24.4}) iron(t, at, 760, 1.0, 0.55);
}

// M10, scenes 11 and 12 "terre, ville, vent, sel, faille" / "tole, rouille, sel": C aeolian,
// 90 bpm. A heaving earth drone, wind through the middle, metal sheets struck every two
// seconds.
void m10(Track& t) {
  t.send = 0.3;
  noise(t, 0.2, 25.0, [](double s) { return 950 + 450 * std::sin(2 * M_PI * s / 6.0); }, 1.5,
        [](double s) { return 0.06 * (0.5 + 0.5 * breathing(s, 4.5)) * swell(s, 1.5, 22.0, 1.5); });
  for (int k = 0; k < 4; k++) bass(t, 0.3 + 6.0 * k, 6.8, hz(k % 2 ? 34 : 36), 0.45, 2.5, 2.5);
  const int chords[4][3] = {{48, 51, 55}, {44, 48, 51}, {51, 55, 58}, {46, 50, 53}};
  for (int k = 0; k < 4; k++)
    chord(t, 0.3 + 6.0 * k, 6.6, {chords[k][0], chords[k][1], chords[k][2]}, 0.05, 700, 900, 1.5, 1.5);
  // Each sheet rings on the root of the chord it falls in.
  const int sheet[4] = {60, 56, 63, 58};
  for (int k = 0; k < 11; k++) {
    const double at = 2.0 + 2.0 * k;
    iron(t, at, hz(sheet[int((at - 0.3) / 6.0) % 4]), 0.8, 0.9);
  }
}

// M11, scene 13 "tour": A dorian, 100 bpm. A turning figure of soft pads, a struck chord
// every second beat that moves the wheel, shimmer above.
void m11(Track& t) {
  const double beat = 0.6;
  t.send = 0.3;
  noise(t, 0.2, 24.8, [](double) { return 7400.0; }, 0.6,
        [](double s) { return 0.02 * swell(s, 1.5, 21.8, 1.5); });
  const int chords[4][4] = {{57, 60, 64, 67}, {54, 57, 62, 66}, {55, 59, 62, 67}, {52, 55, 59, 64}};
  for (int k = 0; k < 5; k++) {
    const int* c = chords[k % 4];
    const double at = 0.3 + 4.8 * k;
    chord(t, at, 5.2, {c[0], c[1], c[2], c[3]}, 0.05, 2200, 2600, 1.0, 1.0);
    bass(t, at, 5.2, hz(c[0] - 24), 0.24, 1.0, 1.0);
    for (int e = 0; e < 8; e++) pad(t, at + e * beat, 0.9, hz(c[e % 4] + 12), 0.03, 3000, 2000, 0.3, 0.4);
  }
  for (int k = 0; k < 19; k++) {
    const int* c = chords[(k / 4) % 4];
    struck(t, 2.1 + k * 2 * beat, hz(c[0]), 0.35, 1.2);
    pluck(t, 2.1 + k * 2 * beat, hz(c[2] + 12), 0.22, 1.2, 0.7);
  }
}

// M12, scene 14 "maree, onde, cloche": D mixolydian, slow swells. The sea comes in and goes
// out four times; after the middle a bell rings on the water.
void m12(Track& t) {
  t.send = 0.35;
  auto tide = [](double s) { return (0.004 + 0.12 * breathing(s, 7.0)) * swell(s, 1.0, 26.0, 2.0); };
  noise(t, 0.2, 29.0, [](double s) { return 500 + 900 * breathing(s, 7.0); }, 0.7, tide);
  const int chords[4][4] = {{50, 54, 57, 62}, {48, 55, 60, 64}, {50, 54, 57, 60}, {45, 52, 57, 60}};
  for (int k = 0; k < 4; k++) {
    const double at = 0.2 + 7.0 * k;
    const int* c = chords[k];
    // Each chord breathes with its wave.
    for (int n = 0; n < 4; n++) pad(t, at + 0.5, 6.8, hz(c[n]), 0.06, 500, 1400, 3.0, 3.3);
    bass(t, at + 0.8, 6.4, hz(c[0] - 12), 0.25, 3.0, 3.0);
  }
  const int tolls[5] = {4, 2, 0, 1, 0};
  for (int k = 0; k < 5; k++) bell(t, 16.0 + 2.8 * k, hz(deg(62, MIXOLYDIAN, tolls[k])), 0.5, 1.0);
}

// M13, scene 15 "echo": G aeolian. Four calls, each answered by its echo every 380 ms, fading;
// quiet between the calls.
void m13(Track& t) {
  t.send = 0.3;
  chord(t, 0.3, 25.4, {43, 50}, 0.05, 400, 400, 2.0, 2.5);
  const int calls[5][3] = {{4, 2, 0}, {4, 5, 2}, {7, 4, 3}, {2, 1, 0}, {4, 2, 0}};
  for (int k = 0; k < 5; k++) {
    const double at = 1.0 + 5.5 * k;
    for (int e = 0; e < 5; e++) {
      const double g = std::pow(0.5, e) * (k == 4 ? 0.6 : 1.0), when = at + 0.38 * e;
      for (int n = 0; n < 3; n++) {
        const int note = deg(67, AEOLIAN, calls[k][n]);
        if (k % 2 == 0) voice(t, when + n * 0.42, 0.5, hz(note), 0.3 * g, 3, 0, 0.03, 0.15);
        else struck(t, when + n * 0.42, hz(note), 0.4 * g, 1.2);
        pluck(t, when + n * 0.42, hz(note + 12), 0.12 * g, 0.8, 0.6);
      }
    }
  }
}

// M14, scene 16 "blanc, bip, verre": A lydian. A white, high stillness with beeps; it grows
// brighter and tense, then at 17 s the glass breaks and its shards fall.
void m14(Track& t) {
  t.send = 0.3;
  noise(t, 0.2, 16.8, [](double) { return 7000.0; }, 0.6,
        [](double s) { return 0.012 + 0.05 * std::pow(s / 16.8, 2.0); });
  chord(t, 0.3, 16.7, {81, 85, 88, 92}, 0.05, 5000, 7000, 1.5, 0.05);
  chord(t, 0.3, 16.7, {69, 76}, 0.03, 2000, 4000, 1.5, 0.05);
  const double beeps[] = {1.5, 2.0, 3.5, 4.0, 5.5, 6.0, 6.25, 8.0, 8.5, 10.0, 10.5, 12.0, 12.5, 13.5};
  int k = 0;
  for (double at : beeps) beep(t, at, k++ % 3 == 2 ? 1568 : 1046, 0.12, 0.3);
  glass(t, 17.0, 0.45);
  t.send = 0.5;
  chord(t, 17.2, 8.6, {45, 52, 57, 61}, 0.04, 1500, 300, 0.05, 6.5);
  Dice d{1414};
  // Shards settling: small high bells on the notes of the mode.
  for (double at = 18.0; at < 25.0; at += 0.3 + 0.6 * d.next())
    bell(t, at, hz(deg(81, LYDIAN, int(8 * d.next()))), 0.04, 0.25);
}

// M15, scene 17 "retenir, toc, heure": D dorian, the suite's close. One line held over an
// organ-like chord; three knocks early on; the melody reaches up to the hour and comes back.
void m15(Track& t) {
  t.send = 0.35;
  chord(t, 0.3, 22.0, {38, 45, 50, 53, 57}, 0.11, 700, 500, 1.5, 2.4);
  bass(t, 0.3, 22.0, hz(38), 0.25, 1.5, 2.4);
  for (double at : {2.5, 3.6, 4.7}) knock(t, at, 170, 0.85);
  struct Held { double at, dur; int note; };
  const Held line[] = {{1.0, 6.0, 69}, {7.0, 4.0, 76}, {11.0, 3.0, 74}, {14.0, 3.5, 76}, {17.5, 4.3, 69}};
  for (const Held& h : line) voice(t, h.at, h.dur + 0.6, hz(h.note), 0.18, 3, 0, 0.6, 0.6);
}

}  // namespace

const Score scores[SCORE_COUNT] = {
    {"M01", 24.5, 0.8, m01},  {"M02", 26.5, 0.8, m02},  {"M03", 28.5, 1.0, m03},
    {"M04", 26.5, 1.2, m04},  {"M05", 26.5, 1.0, m05},  {"M06", 24.5, 1.2, m06},
    {"M07", 26.5, 1.2, m07},  {"M08", 28.5, 1.5, m08},  {"M09", 28.5, 1.2, m09},
    {"M10", 26.5, 1.2, m10},  {"M11", 26.5, 1.5, m11},  {"M12", 30.5, 1.2, m12},
    {"M13", 26.5, 1.5, m13},  {"M14", 26.5, 1.2, m14},  {"M15", 23.5, 1.5, m15},
};
