#include "scenes/scene_table.h"

// An empty entry finishes at once (the sequencer moves on), so a show built without some
// scenes still plays the others.
const SceneEntry scene_table[SCENE_COUNT] = {
    blank_scene,  // 0
    nullptr,      // 1
    nullptr,      // 2
    nullptr,      // 3
    nullptr,      // 4
    nullptr,      // 5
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
    nullptr,      // 18
    nullptr,      // 19
};
