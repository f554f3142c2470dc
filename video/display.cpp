/*
 * Holds the single installed back-end for its callers, and aborts with a message if none is set.
 */
#include "video/display.h"

#include <cstdio>
#include <cstdlib>

namespace {
const DisplayBackend* backend = nullptr;
}

void display_use_backend(const DisplayBackend* b) { backend = b; }

const DisplayBackend& display_backend() {
  if (backend == nullptr) {
    std::fputs("demo: no display back-end\n", stderr);
    std::abort();
  }
  return *backend;
}
