// The page's audio input: the microphone the page was given (getUserMedia), as
// page/live_input.js captures it at 22050 Hz. That script keeps what it captured until this
// side takes it, at every read, straight into the module's memory.
#include <emscripten.h>

#include <cstdio>

#include "platform/web/web_platform.h"

namespace {

EM_JS(int, web_live_granted, (), {
  const live = Module.demoPage && Module.demoPage.live;
  return live && live.granted ? 1 : 0;
});
EM_JS(int, web_live_take, (int16_t* out, int max), {
  const live = Module.demoPage && Module.demoPage.live;
  return live ? live.take(HEAP16, out >> 1, max) : -1;
});
EM_JS(int, web_live_latency, (), {
  const live = Module.demoPage && Module.demoPage.live;
  return live ? live.latencyMs() : 0;
});
EM_JS(void, web_live_end, (), {
  const live = Module.demoPage && Module.demoPage.live;
  if (live) live.end();
});

char error_text[96] = "";

int web_input_open(const char*, uint32_t rate) {
  if (rate != 22050 || !web_live_granted()) {
    std::snprintf(error_text, sizeof error_text, "la page n'a pas recu le micro");
    return 1;
  }
  return 0;
}

int web_input_read(int16_t* out, uint32_t max) {
  const int n = web_live_take(out, int(max));
  if (n < 0) std::snprintf(error_text, sizeof error_text, "le micro s'est arrete");
  return n;
}

uint32_t web_input_latency() { return uint32_t(web_live_latency()); }
uint32_t web_input_heard_after() { return 0; }
const char* web_input_error() { return error_text; }
void web_input_close() { web_live_end(); }

const AudioInput web_input = {web_input_open,     web_input_read,  web_input_latency,
                              web_input_heard_after, web_input_error, web_input_close};

}  // namespace

const AudioInput* web_audio_input() { return &web_input; }
