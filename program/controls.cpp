#include "program/controls.h"

#include "audio/mixer.h"
#include "core/clock.h"
#include "core/sequencer.h"

namespace {

uint32_t start_tick = 0;
uint32_t limit = 0;

// The picture's clock and the sound device stop and go on together: the music time (the
// sound's play position less what the device holds ahead of the sound heard) stands still
// with the device, and the scene's time with clock_now.
void set_paused(int on) {
  clock_set_paused(on);
  audio_pause(on);
}

void move(int direction) {
  // A move plays at once: the new scene does not begin paused.
  set_paused(0);
  // Keys pressed faster than the scenes change go on from the position already asked for.
  const int from = sequence_requested() >= 0 ? sequence_requested() : sequence_position;
  sequence_request(sequence_neighbour(from, direction));
}

}  // namespace

void controls_start(uint32_t limit_ticks) {
  set_paused(0);
  while (show_key_take() != SHOW_KEY_NONE) {
  }
  start_tick = clock_now();
  limit = limit_ticks;
}

void controls_pass() {
  for (int key = show_key_take(); key != SHOW_KEY_NONE; key = show_key_take()) {
    if (key == SHOW_KEY_PAUSE) set_paused(!clock_paused());
    if (key == SHOW_KEY_NEXT) move(1);
    if (key == SHOW_KEY_PREVIOUS) move(-1);
  }
  if (limit != 0 && clock_elapsed(start_tick, clock_now()) >= limit) stop_requested = 1;
}
