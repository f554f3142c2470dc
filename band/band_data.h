// The embedded band data of the poem scenes, generated at build time from audios/M01..M15.WAV
// by music/analyse (one "HBE1" block per track; see band/band_track.h for the layout).
#pragma once

#include <cstdint>

// The block of poem scene 1..17 and its size in bytes, or null (size 0) for any other number.
// Scenes 2 and 8 share one block, as do scenes 11 and 12. The data is static: never freed.
const uint8_t* band_block(int scene, uint32_t* size);
