// The desktop's audio input: a PulseAudio record stream (PipeWire's PulseAudio server serves it
// the same way). PulseAudio names every source, the monitors of the outputs among them, and
// reports the timing of each stream (for a monitor, the latency of the output it monitors),
// which is what live play needs; SDL's capture hides the monitors and says nothing of latency.
#pragma once

#include "audio/input.h"

// The input, or null when the program was built without PulseAudio's client library.
const AudioInput* pulse_audio_input();
