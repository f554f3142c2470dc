/*
 * Fills the output's table with stubs that keep no state, so their answers never depend on call
 * order.
 */
#include "platform/headless/headless_audio.h"

namespace {

int open_none() { return 1; }  // no usable device
int no_16bit() { return 0; }
void* no_ring(unsigned) { return nullptr; }
void set_rate(unsigned) {}
void nothing() {}
void start(void*, unsigned, unsigned, int) {}
// Never advances, even after start: a loop waiting for it to move would not end.
unsigned position() { return 0; }
unsigned blocks() { return 0; }

const AudioOutput none = {open_none, no_16bit, no_ring, set_rate, nothing, start,
                          position,  blocks,   nothing, nothing,  nothing, nullptr, nullptr,
                          nullptr};

}  // namespace

const AudioOutput* headless_audio_output() { return &none; }
