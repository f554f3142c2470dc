/*
 * Gathers the entry functions declared in the scene headers into one constant array, so a scene
 * number alone selects the code to run.
 */
#include "scenes/scene_table.h"

#include "scenes/cards.h"
#include "scenes/first_poems.h"
#include "scenes/poems_06_08.h"
#include "scenes/poems_09_11.h"
#include "scenes/poems_12_14.h"
#include "scenes/poems_15_17.h"

// Order must match the timings in scene_lifecycle.cpp. An extra entry fails to compile; a missing
// one compiles, shifts later scenes down and leaves a null last pointer.
const SceneEntry scene_table[SCENE_COUNT] = {
    blank_scene,  // 0
    scene01_waterfall,  // 1
    scene02_night_sky,  // 2
    scene03_ripples,  // 3
    scene04_water_bell,  // 4
    scene05_clock,  // 5
    scene06_running_tape,  // 6
    scene07_fading_pen,  // 7
    scene08_rain_window,  // 8
    scene09_snowfall,  // 9
    scene10_voice_loop,  // 10
    scene11_strata_city,  // 11
    scene12_metal_sheets,  // 12
    scene13_turning_rings,  // 13
    scene14_tide_bell,  // 14
    scene15_echo_frames,  // 15
    scene16_breaking_glass,  // 16
    scene17_held_line,  // 17
    scene18_name_card,  // 18
    scene19_date_card,  // 19
};

