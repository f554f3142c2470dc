// The fifteen scores of the suite, one per poem track.
#pragma once

#include "music/synth.h"

struct Score {
  const char* name;    // "M01".."M15"
  double seconds;      // at least the longest scene that plays it
  double fade;         // the scene's fade-out, during which the track dies away
  void (*write)(Track& t);
};

constexpr int SCORE_COUNT = 15;
extern const Score scores[SCORE_COUNT];
