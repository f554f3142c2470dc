// The web back-end: the show in a page, compiled with emscripten. The page's script
// (page/page.js, or page/record_worker.js for an in-page recording) hands the module its
// canvas, its Web Audio player and its keys through Module.demoPage; this back-end realises
// the three contracts on top of them.
#pragma once

#include <cstdint>

#include "audio/input.h"
#include "audio/output.h"
#include "core/clock.h"
#include "video/display.h"

// The 70 Hz tick from the page's clock; the wait for a tick gives the browser its turn.
const ClockBackend* web_clock();
// The picture drawn into the page's canvas (when there is one).
const DisplayBackend* web_display();
// The ring played through the page's AudioWorklet (when the page has started one).
const AudioOutput* web_audio_output();
// Hands the page's player the sound the mixer has just written; the clock calls it before
// each wait for the tick.
void web_audio_hand_over();
// The microphone the page was given for "Son en direct" (page/live_input.js), if any.
const AudioInput* web_audio_input();

// Drawn frames so far (presentations), and the milliseconds the show kept the page busy
// between its waits for the tick, both since the start.
uint32_t web_frames_drawn();
double web_busy_ms();
