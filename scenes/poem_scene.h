// The common structure of a poem scene.
//
// A poem scene is a PoemScene (state) driven by a PoemScript (what is its own: number, work
// buffer, preparation, picture); its timing, WAV, band block, colours and words come from the
// tables by its number. Its entry is one line: poem_scene_entry(its_scene). The lifecycle
// (setup on the first call, paced frames, teardown at the end) is scene_entry's.
#pragma once

#include <cstdint>

#include "band/band_track.h"
#include "scenes/mosaic.h"
#include "scenes/scene_lifecycle.h"
#include "video/display.h"

struct PoemScene;

// What makes one poem scene itself. Static data, one per scene file.
struct PoemScript {
  int scene;            // table index 1..17: timing, WAV, band block, colours and words
  int work_buffer;      // 1: the scene draws through a 64000-byte work buffer of its own
  int prepare_late;     // 1: prepare runs after band_open, 0: before it
  void (*prepare)(PoemScene& s);  // resets the picture state at setup; may be null
  // Draws the picture into the FrameBuffer for music time t (ms). elapsed is the scene tick.
  void (*draw)(PoemScene& s, uint32_t elapsed, int32_t t);
};

// Bit 0 of PoemScene::flags: the WAV has been started (set by the first drawn frame).
constexpr uint32_t POEM_MUSIC_STARTED = 1;

// The state every poem scene holds from its setup to its teardown.
struct PoemScene {
  const PoemScript* script;
  SceneRun run;
  uint32_t flags;
  uint8_t palette[PALETTE_BYTES];
  BandTrack track;
  WordMosaic mosaic;
  uint8_t* work;  // the work buffer, null when the scene has none or it could not be had
};

// The entry of a poem scene: setup, paced frames, teardown (see the top of this file).
void poem_scene_entry(PoemScene& s);

// The three routines on their own (the entry calls them; tests and benchmarks drive a scene
// through them). poem_scene_setup runs the whole setup order and is where a scene allocates
// (work buffer, WAV, mosaic); poem_scene_frame draws, letters and presents one frame,
// allocating nothing (present_frame may wait for the tick); poem_scene_teardown frees it all.
void poem_scene_setup(PoemScene& s);
void poem_scene_frame(PoemScene& s, uint32_t elapsed, int phase, uint32_t progress);
void poem_scene_teardown(PoemScene& s);

// The WAV file that poem scene 1..17 plays, as the show names it ("audios\\M02.WAV").
const char* poem_wav_name(int scene);
