#include "scenes/scene_table.h"

#include "scenes/first_poems.h"
#include "scenes/poems_12_14.h"

// An empty entry finishes at once (the sequencer moves on), so a show built without some
// scenes still plays the others.
const SceneEntry scene_table[SCENE_COUNT] = {
    blank_scene,  // 0
    scene01_waterfall,  // 1
    scene02_night_sky,  // 2
    scene03_ripples,  // 3
    scene04_water_bell,  // 4
    scene05_clock,  // 5
    nullptr,      // 6
    nullptr,      // 7
    nullptr,      // 8
    nullptr,      // 9
    nullptr,      // 10
    nullptr,      // 11
    scene12_metal_sheets,  // 12
    scene13_turning_rings,  // 13
    scene14_tide_bell,  // 14
    nullptr,      // 15
    nullptr,      // 16
    nullptr,      // 17
    nullptr,      // 18
    nullptr,      // 19
};
