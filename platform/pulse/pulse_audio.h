// The desktop audio output on a PulseAudio server (or PipeWire's PulseAudio service): the
// mixer's ring played through a playback stream whose latency the server itself reports, so
// the position is the frame heard at the speaker, not the frame handed over.
#pragma once

#include "audio/output.h"

// 1 when a PulseAudio server answers (within a second); the connection is kept for the output.
// Called once by the platform's main before start-up. Never starts a server.
int pulse_audio_connect();
// The output over that connection; output_open fails with 1 without one.
const AudioOutput* pulse_audio_output();
// Drops the connection (after audio_stop, or when the output was never started).
void pulse_audio_disconnect();
