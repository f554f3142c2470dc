/*
 * Prints build_date, build_time and build_source on one line, returning 0.
 */
#include <cstdio>

#include "scenes/cards.h"

int main() {
  std::printf("%s %s|%s\n", build_date, build_time, build_source);
  return 0;
}
