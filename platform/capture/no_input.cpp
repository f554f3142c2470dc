// Built without PulseAudio's client library: no capture device.
#include "platform/capture/pulse_input.h"

const AudioInput* pulse_audio_input() { return nullptr; }
