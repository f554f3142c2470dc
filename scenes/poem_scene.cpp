/*
 * Runs a poem scene's life from its script and the tables looked up by its number. scene_entry
 * receives three routines that cast its untyped pointer back to the PoemScene and forward to
 * setup, frame and teardown. Setup must come first, because the frame relies on the palette, track
 * and mosaic it leaves in the PoemScene.
 */
#include "scenes/poem_scene.h"

#include <cstring>

#include "audio/mixer.h"
#include "band/band_data.h"
#include "fx/picture.h"
#include "video/framebuffer.h"
#include "video/palette.h"

namespace {

// Index 0 unused: poem scenes are 1..17. Scenes 2 and 8 share a track, as do 11 and 12.
const char* const wav_names[] = {
    nullptr,           "audios\\M02.WAV", "audios\\M07.WAV", "audios\\M01.WAV",
    "audios\\M03.WAV", "audios\\M04.WAV", "audios\\M05.WAV", "audios\\M06.WAV",
    "audios\\M07.WAV", "audios\\M08.WAV", "audios\\M09.WAV", "audios\\M10.WAV",
    "audios\\M10.WAV", "audios\\M11.WAV", "audios\\M12.WAV", "audios\\M13.WAV",
    "audios\\M14.WAV", "audios\\M15.WAV",
};
static_assert(sizeof(wav_names) / sizeof(wav_names[0]) == 18, "scenes 1..17");

void setup_routine(void* scene) { poem_scene_setup(*static_cast<PoemScene*>(scene)); }
void frame_routine(void* scene, uint32_t elapsed, int phase, uint32_t progress) {
  poem_scene_frame(*static_cast<PoemScene*>(scene), elapsed, phase, progress);
}
void teardown_routine(void* scene) { poem_scene_teardown(*static_cast<PoemScene*>(scene)); }

constexpr SceneRoutines poem_routines = {setup_routine, frame_routine, teardown_routine};

}  // namespace

const char* poem_wav_name(int scene) {
  if (scene < 1 || scene > 17) return nullptr;
  return wav_names[scene];
}

void poem_scene_entry(PoemScene& s) {
  scene_entry(s.run, scene_timing(s.script->scene), poem_routines, &s);
}

void poem_scene_setup(PoemScene& s) {
  const PoemScript& script = *s.script;
  // Also clears POEM_MUSIC_STARTED, so a scene entered again starts its WAV again.
  s.flags = 0;
  framebuffer_clear(0);
  present_frame();
  stop_music();

  scene_palette_fill(script.scene, s.palette);
  // Without a fade-in the first frame is at full brightness, so the palette goes up as it is.
  if (scene_timing(script.scene).fade_in == 0) {
    palette_set_copy(s.palette);
  } else {
    palette_fade(s.palette, 0.0f);
  }

  if (script.work_buffer) {
    s.work = picture_alloc();
    // On failure work stays null and setup carries on, so prepare and draw must allow for that.
    if (s.work != nullptr) std::memset(s.work, 0, SCREEN_BYTES);
  }
  if (script.prepare != nullptr && !script.prepare_late) script.prepare(s);

  uint32_t size = 0;
  const uint8_t* block = band_block(script.scene, &size);
  band_open(&s.track, poem_wav_name(script.scene), block, size);

  // A late prepare finds s.track already opened; an early one must not read it.
  if (script.prepare != nullptr && script.prepare_late) script.prepare(s);

  // Needs the filled palette for its luminance, and must precede the word assignment, which
  // expects an initialised mosaic.
  mosaic_init(&s.mosaic, s.palette);
  scene_words_assign(script.scene, &s.mosaic);
}

void poem_scene_frame(PoemScene& s, uint32_t elapsed, int phase, uint32_t progress) {
  // 70 ticks make a second, rounded down: 100 ticks give 1428 ms. The product fits 32 bits up to
  // 4294967 ticks.
  const uint32_t ms = elapsed * 1000 / 70;
  if (!(s.flags & POEM_MUSIC_STARTED)) {
    s.flags |= POEM_MUSIC_STARTED;
    band_start(&s.track, ms);
  }
  const uint32_t t = band_music_time(&s.track, ms);
  // Music times stay far below 2^31 ms: the pictures compute with them signed.
  s.script->draw(s, elapsed, static_cast<int32_t>(t));
  // Rewrites the FrameBuffer in place, so it must stand between draw and present_frame.
  mosaic_render(&s.mosaic);
  palette_fade(s.palette, fade_factor(phase, progress));
  present_frame();
}

void poem_scene_teardown(PoemScene& s) {
  mosaic_release(&s.mosaic);
  picture_free(s.work);
  s.work = nullptr;
  band_close(&s.track);
}
