// The 256-colour palette: a shadow of what is current, changed-span uploads, fades.
#pragma once

#include <cstdint>

// Makes the 768-byte palette (6-bit red, green, blue per entry) current. Only the span
// between the first and the last changed entry is sent to the DAC; nothing at all when the
// palette equals the shadow. While synced with the deferred upload installed as tick hook,
// the DAC is written by the next tick; otherwise after one retrace wait, directly.
void palette_set(const uint8_t* palette);
// The same, from a private copy of the 768 bytes.
void palette_set_copy(const uint8_t* palette);
// Makes current the palette with every component c replaced by trunc(c * factor).
void palette_fade(const uint8_t* palette, float factor);
// Reads the 256 DAC entries into destination (768 bytes) and into the shadow.
void palette_read_hardware(uint8_t* destination);
// The 768-byte shadow: the palette last made current. Callers only read it.
const uint8_t* palette_current();
// The tick hook: writes the pending span to the DAC. Runs inside the tick.
void palette_upload_pending();
