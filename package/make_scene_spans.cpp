// Where each scene lies in a recording of the built-in order, for the share command's --scene:
// one line per scene 1..19, "scene first_frame frames", at the recording's 70 frames a second.
// A scene of length T ticks takes T + 1 frames of a recording: the pass that sets it up and
// the T passes up to the one that ends it. The pause (scene 0) plays five times and has no line.
//   make_scene_spans <out.txt>
#include <cstdio>

#include "core/sequencer.h"
#include "scenes/scene_lifecycle.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_scene_spans <out.txt>\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "w");
  if (f == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(f, "# scene first_frame frames: a recording of the built-in order, 70 frames a second\n");
  unsigned long first = 0;
  for (int position = 0; position < DEFAULT_ORDER_LENGTH; position++) {
    const int scene = default_order_entry(position);
    const unsigned long frames = scene_timing(scene).total + 1UL;
    if (scene != 0) std::fprintf(f, "%d %lu %lu\n", scene, first, frames);
    first += frames;
  }
  if (std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
