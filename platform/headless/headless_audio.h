// The headless audio output: there is no device, so a live run is silent and a recording is
// device-less.
#pragma once

#include "audio/output.h"

const AudioOutput* headless_audio_output();
