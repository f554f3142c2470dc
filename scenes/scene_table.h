// The 20 scenes of the show, indexed by scene number.
#pragma once

#include "core/sequencer.h"

extern const SceneEntry scene_table[SCENE_COUNT];

// Scene 0: one second of black.
void blank_scene();
