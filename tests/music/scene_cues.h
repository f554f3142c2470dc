// The events each poem scene's picture reacts to, checked on a band-data block with the
// scene's own thresholds. The scene is replayed as it draws: a frame every two ticks, music
// time = scene time, onsets gathered with band_peak_onset between two drawn frames.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "band/band_track.h"

// Replays one scene's music against its block and turns what it finds into a list of pass or fail
// cues, each with the measured numbers as text for a failure message. SceneReplay does its work in
// the constructor, which decodes the block header and stores one DrawnFrame for each drawn
// picture. After that, scene_cues only reads the stored list through count, share, max_of and
// min_of, or walks it in time order where a cue depends on what came before. Throughout, v[0] is
// the level and v[3 + n] is band n.
struct Cue {
  std::string name;
  bool ok;
  std::string measured;
};

struct DrawnFrame {
  int32_t t;            // music time in ms
  int peak;             // band_peak_onset since the previous drawn frame
  const BandFrame* f;   // band_frame_at(t)
};

// Keeps pointers into the block and does not copy it, so the block must outlive the replay.
class SceneReplay {
 public:
  SceneReplay(const uint8_t* block, double seconds) {
    track_.sample = -1;
    track_.frames = nullptr;
    track_.count = 0;
    track_.fps = 50;
    // Byte 7 has to be 12, the size of one record, because the records from byte 8 on are read in
    // place as an array of BandFrame. A null block or a header that does not match leaves frames
    // null, which has_data reports.
    if (block && block[0] == 'H' && block[7] == 12 && block[6] != 0) {
      // The count is stored low byte first: bytes 44 and 5 give 44 + 5 * 256 = 1324 records.
      track_.count = block[4] | block[5] << 8;
      track_.fps = block[6];
      track_.frames = reinterpret_cast<const BandFrame*>(block + 8);
    }
    // Starting at -1 puts the first onset range before time 0. Each later range begins where the
    // one before it ended.
    int32_t previous = -1;
    const int ticks = int(seconds * 70);
    for (int e = 0; e < ticks; e += 2) {
      // There are 70 ticks to a second, so the drawn frames fall at 0, 28, 57, 85 ms and so on.
      // Multiplying before dividing keeps the rounding from adding up over the scene.
      const int32_t t = e * 1000 / 70;
      // The cues read through f without testing it, so the lookup has to yield a frame for every
      // time asked, even when there are no records.
      drawn_.push_back({t, band_peak_onset(&track_, previous, t), band_frame_at(&track_, t)});
      previous = t;
    }
  }
  const std::vector<DrawnFrame>& drawn() const { return drawn_; }
  const BandFrame* at(int32_t ms) const { return band_frame_at(&track_, ms); }
  bool has_data() const { return track_.frames != nullptr; }

  // Drawn frames between two music times (ms) that satisfy a condition.
  int count(int32_t from, int32_t to, const std::function<bool(const DrawnFrame&)>& p) const {
    // The window is half open: a frame at from counts and one at to does not, so windows that
    // share a bound never count a frame twice.
    int n = 0;
    for (const DrawnFrame& d : drawn_)
      if (d.t >= from && d.t < to && p(d)) n++;
    return n;
  }
  double share(int32_t from, int32_t to, const std::function<bool(const DrawnFrame&)>& p) const {
    const int all = count(from, to, [](const DrawnFrame&) { return true; });
    // A window without frames gives 0, which fails the cues that ask for a minimum share.
    return all ? double(count(from, to, p)) / all : 0.0;
  }
  int max_of(int32_t from, int32_t to, const std::function<int(const DrawnFrame&)>& v) const {
    // Stays -1 when no frame falls in the window, below any byte value.
    int m = -1;
    for (const DrawnFrame& d : drawn_)
      if (d.t >= from && d.t < to) m = std::max(m, v(d));
    return m;
  }
  int min_of(int32_t from, int32_t to, const std::function<int(const DrawnFrame&)>& v) const {
    // Stays at 1 << 30 when no frame falls in the window, so a test for a low minimum fails
    // instead of passing by default.
    int m = 1 << 30;
    for (const DrawnFrame& d : drawn_)
      if (d.t >= from && d.t < to) m = std::min(m, v(d));
    return m;
  }

 private:
  BandTrack track_{};
  std::vector<DrawnFrame> drawn_;
};

// The arguments are always passed as doubles, so every conversion in f must be a floating one such
// as %.0f, even for whole numbers. Arguments the format does not use are ignored, and text beyond
// 159 characters is cut.
inline std::string fmt(const char* f, double a, double b = 0, double c = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, f, a, b, c);
  return buf;
}

// The division drops the remainder, so a test for more than 60 needs the three bytes to add up to
// at least 183.
inline int avg3(const BandFrame* f, int a, int b, int c) { return (f->v[a] + f->v[b] + f->v[c]) / 3; }

// Scene timings: total length in seconds (the replay covers the whole scene).
inline double scene_seconds(int scene) {
  // Lengths are in ticks, and entry 0 only lets the scene number serve as the index. Each is a
  // multiple of 35, so the result is an exact number of half seconds (1855 gives 26.5) and the
  // replay gets the same tick count back when it multiplies by 70.
  static const int ticks[18] = {0,    1855, 1855, 1715, 1995, 1855, 1855, 1715, 1855,
                                1995, 1995, 1855, 1855, 1855, 2135, 1855, 1855, 1645};
  return scene >= 1 && scene <= 17 ? ticks[scene] / 70.0 : 0;
}

inline std::vector<Cue> scene_cues(int scene, const uint8_t* block) {
  SceneReplay r(block, scene_seconds(scene));
  std::vector<Cue> cues;
  auto add = [&cues](const std::string& name, bool ok, const std::string& m) { cues.push_back({name, ok, m}); };
  const int32_t end = int32_t(scene_seconds(scene) * 1000) - 1500;  // the body, before the fade
  // The inner lambda copies th because it is used after peak_over has returned. Counting with it
  // counts drawn frames, so an onset that shows above the threshold in two frames counts twice.
  auto peak_over = [](int th) { return [th](const DrawnFrame& d) { return d.peak > th; }; };
  switch (scene) {
    case 1: {
      for (int b = 0; b < 8; b++) {
        const double s = r.share(1000, end, [b](const DrawnFrame& d) { return d.f->v[3 + b] > 95; });
        const int m = r.max_of(1000, end, [b](const DrawnFrame& d) { return d.f->v[3 + b]; });
        add("band " + std::to_string(b) + " well above 95", s >= 0.5 && m >= 140, fmt("share %.2f, max %.0f", s, m));
      }
      for (int b = 0; b < 7; b++) {
        // Neighbouring bands moving in opposite directions over 100 ms.
        int against = 0;
        const auto& dr = r.drawn();
        // Four drawn frames back is 8 ticks, about 114 ms. Starting at 4 keeps i - 4 inside the
        // list.
        for (size_t i = 4; i < dr.size(); i++) {
          const int da = dr[i].f->v[3 + b] - dr[i - 4].f->v[3 + b];
          const int db = dr[i].f->v[4 + b] - dr[i - 4].f->v[4 + b];
          // Both bands must move by at least 6, so small wobbles do not count: +8 against -7 does,
          // +8 against -5 does not.
          if ((da >= 6 && db <= -6) || (da <= -6 && db >= 6)) against++;
        }
        add("bands " + std::to_string(b) + "/" + std::to_string(b + 1) + " move against each other",
            against >= 20, fmt("%.0f frames", against));
      }
      break;
    }
    case 2:
    case 8: {
      const int lo = r.min_of(500, end, [](const DrawnFrame& d) { return d.f->v[3]; });
      const int hi = r.max_of(500, end, [](const DrawnFrame& d) { return d.f->v[3]; });
      add("bass sweeps from below 80 to above 200", lo < 80 && hi > 200, fmt("min %.0f, max %.0f", lo, hi));
      const double s = r.share(2000, end, [](const DrawnFrame& d) {
        const int tr = avg3(d.f, 8, 9, 10);
        return tr > 110 && tr < 200;
      });
      add("treble between 110 and 200", s >= 0.8, fmt("share %.2f", s));
      const int gesture = r.max_of(20250, 20450, [](const DrawnFrame& d) { return d.peak; });
      // The windows on either side meet the gesture's own window without overlapping it. The
      // gesture must be strictly the strongest, so an equal onset elsewhere fails the cue.
      const int other = std::max(r.max_of(0, 20250, [](const DrawnFrame& d) { return d.peak; }),
                                 r.max_of(20450, 30000, [](const DrawnFrame& d) { return d.peak; }));
      add("marked gesture at 20.3 s", gesture >= 150 && gesture > other, fmt("onset %.0f, elsewhere at most %.0f", gesture, other));
      break;
    }
    case 3: {
      const double s = r.share(1000, end, [](const DrawnFrame& d) { return avg3(d.f, 3, 4, 5) > 60; });
      std::vector<int> low;
      for (const DrawnFrame& d : r.drawn())
        if (d.t >= 1000 && d.t < end) low.push_back(avg3(d.f, 3, 4, 5));
      std::sort(low.begin(), low.end());
      // The 95th percentile stands for the top of the range, so a few spikes cannot decide it.
      // With 770 frames the index is 731, which leaves 38 values after it. The index is always
      // below the size, and an empty list gives 0, which fails the lower bound of 150.
      const int m = low.empty() ? 0 : low[low.size() * 95 / 100];
      add("low bands above 60, up to about 200", s >= 0.7 && m <= 215 && m >= 150, fmt("share %.2f, 95%% at %.0f", s, m));
      const double mid = r.share(1000, end, [](const DrawnFrame& d) { return (d.f->v[6] + d.f->v[7]) / 2 > 80; });
      add("middle bands above 80", mid >= 0.5, fmt("share %.2f", mid));
      // The bound of 30000 ms lies past the end of this scene, so the whole scene is counted, fade
      // included.
      const int knocks = r.count(0, 30000, peak_over(60));
      add("10 to 30 knocks above 60", knocks >= 10 && knocks <= 30, fmt("%.0f", knocks));
      const double br = r.share(1000, end, [](const DrawnFrame& d) { return (d.f->v[9] + d.f->v[10]) / 2 > 58; });
      add("breath in the high bands above 58", br >= 0.3, fmt("share %.2f", br));
      break;
    }
    case 4: {
      const double s = r.share(1500, end, [](const DrawnFrame& d) { return d.f->v[0] > 70; });
      add("level above 70", s >= 0.8, fmt("share %.2f", s));
      const int bells = r.count(0, 30000, peak_over(60));
      add("10 to 25 bell strokes above 60", bells >= 10 && bells <= 25, fmt("%.0f", bells));
      break;
    }
    case 5: {
      const int ticks = r.count(0, 30000, peak_over(100));
      add("at least 30 ticks above 100", ticks >= 30, fmt("%.0f", ticks));
      int pauses = 0;
      int32_t active = 0;
      for (const DrawnFrame& d : r.drawn()) {
        if (d.peak > 100 || d.f->v[6] > 120) {
          // A pause is measured between two active frames, so silence after the last one is not
          // counted. Testing active > 0 keeps the lead-in before the first activity from passing
          // for a pause.
          if (d.t - active > 1600 && active > 0) pauses++;
          active = d.t;
        }
      }
      add("pauses of more than 1.6 s", pauses >= 2, fmt("%.0f pauses", pauses));
      const int loud3 = r.count(0, 30000, [](const DrawnFrame& d) { return d.f->v[6] > 120; });
      add("band 3 above 120 at times", loud3 >= 20, fmt("%.0f frames", loud3));
      break;
    }
    case 6: {
      const double s = r.share(1000, end, [](const DrawnFrame& d) {
        // One position of the 152 above the threshold is enough for the frame to count.
        for (int p = 0; p < 152; p++)
          if (band_curve(d.f, p, 152) > 145) return true;
        return false;
      });
      add("band curve above 145", s >= 0.5, fmt("share %.2f", s));
      const int clicks = r.count(0, 30000, peak_over(90));
      add("15 to 40 clicks above 90", clicks >= 15 && clicks <= 40, fmt("%.0f", clicks));
      break;
    }
    case 7: {
      // Runs of drawn frames with the level above 90.
      std::vector<std::pair<int32_t, int32_t>> runs;
      for (const DrawnFrame& d : r.drawn()) {
        if (d.f->v[0] <= 90) continue;
        // Frames are 28 or 29 ms apart, so a dip of up to two drawn frames (86 ms from loud to
        // loud) stays inside the run, while three (about 114 ms) start a new one.
        if (!runs.empty() && d.t - runs.back().second <= 100) runs.back().second = d.t;
        else runs.push_back({d.t, d.t});
      }
      int long_runs = 0;
      int32_t longest_gap = 0;
      for (size_t i = 0; i < runs.size(); i++) {
        if (runs[i].second - runs[i].first >= 3000) long_runs++;
        // Only gaps between two runs are measured. With no runs at all the gap stays 0, and it is
        // the run counts that fail the cue.
        if (i > 0) longest_gap = std::max(longest_gap, runs[i].first - runs[i - 1].second);
      }
      add("level above 90 in long phrases, short pauses", long_runs >= 3 && longest_gap <= 1500 && runs.size() >= 3,
          fmt("%.0f phrases of 3 s, %.0f runs, longest pause %.0f ms", long_runs, double(runs.size()), longest_gap));
      std::vector<int> b2;
      for (const DrawnFrame& d : r.drawn())
        if (d.f->v[0] > 90) b2.push_back(d.f->v[2]);
      std::sort(b2.begin(), b2.end());
      // The 5th and 95th percentiles are taken over the loud frames alone, so byte 2 during pauses
      // has no influence. An empty list gives 0 for both, a spread too small to pass.
      const int lo = b2.empty() ? 0 : b2[b2.size() / 20], hi = b2.empty() ? 0 : b2[b2.size() * 19 / 20];
      add("byte 2 sweeps across most of 0..255", hi - lo >= 160, fmt("5%% %.0f, 95%% %.0f", lo, hi));
      break;
    }
    case 9: {
      const int knocks = r.count(0, 30000, peak_over(140));
      add("5 to 15 knocks above 140", knocks >= 5 && knocks <= 15, fmt("%.0f", knocks));
      const int low = r.count(0, 30000, [](const DrawnFrame& d) { return d.f->v[3] > 120; });
      add("band 0 above 120 in low passages", low >= 70, fmt("%.0f frames", low));
      const double b5 = r.share(1500, end, [](const DrawnFrame& d) { return d.f->v[8] > 20; });
      add("band 5 above 20", b5 >= 0.8, fmt("share %.2f", b5));
      break;
    }
    case 10: {
      const double s = r.share(1000, end, [](const DrawnFrame& d) { return d.f->v[0] > 60; });
      add("level above 60", s >= 0.85, fmt("share %.2f", s));
      // The loudest of the bands 1..6 changes as the vowels turn.
      int changes = 0, current = -1, run = 0;
      for (const DrawnFrame& d : r.drawn()) {
        int best = 1;
        for (int b = 2; b <= 6; b++)
          if (d.f->v[3 + b] > d.f->v[3 + best]) best = b;
        if (best == current) {
          run++;
        } else {
          // A change counts only if the band being left had held for 11 frames: the first sets run
          // to 0 and ten more raise it to 10. If band 2 leads for 20 frames, band 4 for 3 and band
          // 2 again, leaving band 2 counts and leaving band 4 does not.
          if (run >= 10) changes++;
          current = best;
          run = 0;
        }
      }
      add("band shape changing like a voice", changes >= 5, fmt("%.0f changes", changes));
      // A frame is drawn at exactly 15000 ms, and starting at 15001 leaves it out.
      const int rings = r.count(15001, 30000, [](const DrawnFrame& d) { return d.peak > 120 && d.f->v[7] > 150; });
      add("after 15 s several onsets above 120 with band 4 above 150", rings >= 3, fmt("%.0f", rings));
      break;
    }
    case 11:
    case 12: {
      int cracks = 0;
      // Far enough in the past for a strike at the very start to pass the 800 ms test.
      int32_t last = -100000;
      for (const DrawnFrame& d : r.drawn())
        if (d.peak > 80 && d.f->v[5] + d.f->v[6] > 250 && d.t - last > 800) {
          // The wait runs from the last counted strike. Frames ignored in between do not extend
          // it.
          last = d.t;
          cracks++;
        }
      add("8 to 14 strikes (onset above 80, bands 2+3 above 250, 800 ms apart)", cracks >= 8 && cracks <= 14,
          fmt("%.0f", cracks));
      const int bass = r.count(0, 30000, [](const DrawnFrame& d) { return d.f->v[3] > 140; });
      add("band 0 above 140 at times", bass >= 35, fmt("%.0f frames", bass));
      const double mid = r.share(1500, end, [](const DrawnFrame& d) { return (d.f->v[6] + d.f->v[7]) / 2 > 50; });
      add("middle bands above 50", mid >= 0.7, fmt("share %.2f", mid));
      break;
    }
    case 13: {
      const int turns = r.count(0, 30000, peak_over(50));
      add("10 to 25 onsets above 50", turns >= 10 && turns <= 25, fmt("%.0f", turns));
      // Holds the lowest percentage over the 12 positions, so a single dark one fails the cue
      // however bright the others are.
      int worst = 100;
      for (int i = 0; i < 12; i++) {
        const int pct = int(100 * r.share(1500, end, [i](const DrawnFrame& d) { return band_curve(d.f, i, 12) > 76; }));
        worst = std::min(worst, pct);
      }
      add("band curve above 76 across the rings", worst >= 25, fmt("every ring lit in at least %.0f%% of frames", worst));
      break;
    }
    case 14: {
      int swells = 0;
      bool above = false;
      for (const DrawnFrame& d : r.drawn()) {
        int s = 0;
        // Averages ten levels taken 100 ms apart, from now back to 900 ms ago. Near the start some
        // of these times are negative, and the lookup has to yield a frame for them too.
        for (int k = 0; k < 10; k++) s += r.at(d.t - 100 * k)->v[0];
        const int a = s / 10;
        // Two thresholds keep an average hovering near 110 from counting repeatedly. The sequence
        // 112, 106, 113 is one swell; 112, 99, 111 is two, because falling below 100 arms the
        // count again.
        if (!above && a > 110) {
          above = true;
          swells++;
        } else if (above && a < 100) {
          above = false;
        }
      }
      add("one-second level swells above 110 and falls back", swells >= 3, fmt("%.0f swells", swells));
      // This scene lasts 30.5 s, so the upper bound is 40000 where other cases use 30000.
      const int bells = r.count(15001, 40000, peak_over(60));
      add("after 15 s 3 to 8 onsets above 60", bells >= 3 && bells <= 8, fmt("%.0f", bells));
      break;
    }
    case 15: {
      int loud = 0;
      bool in = false;
      int32_t quiet_since = 0;
      for (const DrawnFrame& d : r.drawn()) {
        if (d.f->v[0] > 105) {
          // The first loud moment counts whenever it comes; later ones need a full second since
          // the level dropped. If it drops at 4000 ms, a return at 4600 belongs to the same moment
          // and one at 5200 is new.
          if (!in && (loud == 0 || d.t - quiet_since >= 1000)) loud++;
          in = true;
        } else {
          // Set only on the first quiet frame after a loud one, so it marks where the quiet began.
          if (in) quiet_since = d.t;
          in = false;
        }
      }
      add("loud moments separated by quieter ones", loud >= 3, fmt("%.0f loud moments", loud));
      break;
    }
    case 16: {
      const int beeps = r.count(0, 15000, peak_over(60));
      add("beeps before 15 s", beeps >= 4, fmt("%.0f", beeps));
      int loudest = 0;
      int32_t broken = -1;
      int treble_at_break = 0;
      for (const DrawnFrame& d : r.drawn()) {
        const int tr = avg3(d.f, 8, 9, 10);
        // Updated before the test, so this frame's own treble counts, as does any peak reached
        // before 15 s.
        loudest = std::max(loudest, tr);
        if (d.peak > 60 && loudest > 200 && d.t > 15000) {
          broken = d.t;
          treble_at_break = tr;
          // Only the first matching onset is judged. If the treble passed 200 earlier but stands
          // at 180 on this onset, the cue fails and no later onset is tried.
          break;
        }
      }
      add("after 15 s an onset with the treble above 200", broken > 0 && broken < 20000 && treble_at_break > 200,
          fmt("breaks at %.0f ms, treble %.0f", broken, treble_at_break));
      break;
    }
    case 17: {
      const double line = r.share(1000, end, [&r](const DrawnFrame& d) {
        int s = 0;
        for (int k = 0; k < 5; k++) s += r.at(d.t - 100 * k)->v[0];
        // The mean of five levels over 400 ms lets a short dip pass without breaking the line.
        // Because the division drops the remainder, the sum must reach 255.
        return s / 5 > 50;
      });
      add("a held line", line >= 0.9, fmt("share %.2f", line));
      const double low = r.share(1000, end, [](const DrawnFrame& d) { return avg3(d.f, 3, 4, 5) > 80; });
      add("low bands above 80", low >= 0.6, fmt("share %.2f", low));
      const int b3 = r.count(0, 30000, [](const DrawnFrame& d) { return d.f->v[6] > 110; });
      add("band 3 above 110 at times", b3 >= 35, fmt("%.0f frames", b3));
      const int knocks = r.count(0, 30000, peak_over(60));
      int32_t third = -1;
      int seen = 0;
      for (const DrawnFrame& d : r.drawn())
        if (d.peak > 60 && ++seen == 3) third = d.t;
      add("exactly three knocks, early", knocks == 3 && third > 0 && third < 8000,
          fmt("%.0f onsets, third at %.0f ms", knocks, third));
      break;
    }
    default:
      break;
  }
  // Comes after the switch so that a missing or rejected block always leaves a failed cue, even
  // for a scene number that has no case.
  if (!r.has_data()) add("block present", false, "no data");
  return cues;
}
