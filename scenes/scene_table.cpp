#include "scenes/scene_table.h"

#include "scenes/cards.h"
#include "scenes/first_poems.h"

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
    nullptr,      // 12
    nullptr,      // 13
    nullptr,      // 14
    nullptr,      // 15
    nullptr,      // 16
    nullptr,      // 17
    scene18_name_card,  // 18
    scene19_date_card,  // 19
};
