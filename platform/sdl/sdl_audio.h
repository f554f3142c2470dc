// The desktop audio output: SDL's audio device plays the mixer's ring the way the Sound
// Blaster's DMA does, cyclically, counting a block at every 2048-frame boundary.
#pragma once

#include "audio/output.h"

const AudioOutput* sdl_audio_output();
