/*
 * Holds the capture device by pointer, so it must stay alive.
 */
#include "audio/input.h"

namespace {
const AudioInput* installed_input = nullptr;
}

void audio_use_input(const AudioInput* input) { installed_input = input; }
const AudioInput* audio_input() { return installed_input; }
