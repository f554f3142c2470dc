// Scene 18, name card: "ÉMILE VARNESSE" in 16 x 16 letters across the middle of the screen,
// each letter a colour of a 160-entry hue wheel; the colours run along the name and round the
// wheel at 53 entries per second.
#include <cstdlib>
#include <cstring>

#include "audio/mixer.h"
#include "scenes/cards.h"
#include "video/framebuffer.h"
#include "video/palette.h"

NameCard name_card;

const char name_card_name[] = "\xC9MILE VARNESSE";
static_assert(sizeof(name_card_name) == 15, "14 Latin-1 characters and the 0");

namespace {

constexpr std::size_t GLYPH_BUFFER_BYTES = 256 * 32;
static_assert(GLYPH_BUFFER_BYTES == 8192, "256 glyphs of 16 rows of two bytes");

void* default_allocator(std::size_t bytes) { return std::malloc(bytes); }
CardAllocator allocator = default_allocator;

// Entries 64..223: a hue wheel, six segments of 64 steps (red to yellow, green, cyan, blue,
// magenta and back towards red) spread over the 160 entries; entry 224 white.
void fill_palette(uint8_t* p) {
  std::memset(p, 0, PALETTE_BYTES);
  for (int k = 0; k < NAME_CARD_RAINBOW_SIZE; k++) {
    const int q = 384 * k / NAME_CARD_RAINBOW_SIZE;
    const uint8_t b = static_cast<uint8_t>(q & 63), c = static_cast<uint8_t>(63 - b);
    // One row per segment q / 64: red, green, blue.
    const uint8_t segments[6][3] = {
        {63, b, 0}, {c, 63, 0}, {0, 63, b}, {0, c, 63}, {b, 0, 63}, {63, 0, c},
    };
    const uint8_t* rgb = segments[q >> 6];
    std::memcpy(p + 3 * (NAME_CARD_RAINBOW + k), rgb, 3);
  }
  std::memset(p + 3 * CARD_WHITE, 63, 3);
}

void setup_routine(void* card) { name_card_setup(*static_cast<NameCard*>(card)); }
void frame_routine(void* card, uint32_t elapsed, int, uint32_t) {
  name_card_frame(*static_cast<NameCard*>(card), elapsed);
}
void teardown_routine(void* card) { name_card_teardown(*static_cast<NameCard*>(card)); }

constexpr SceneRoutines routines = {setup_routine, frame_routine, teardown_routine};

}  // namespace

uint32_t card_envelope(uint32_t ms) {
  if (ms < 300) return ms * 256 / 300;
  if (ms < 4300) return 256;
  if (ms <= 4600) return (4600 - ms) * 256 / 300;
  return 0;
}

void name_card_set_allocator(CardAllocator a) { allocator = a != nullptr ? a : default_allocator; }

void name_card_setup(NameCard& card) {
  framebuffer_clear(0);
  present_frame();

  // The set is prepared by hand rather than by glyphset_init, which ends the program when
  // memory is short: without its buffer this card only stays black.
  GlyphSet& set = card.glyphs;
  set.kind = GLYPHS_16X16;
  set.count = 0;
  set.capacity = GLYPHSET_CAPACITY;
  set.glyph_bytes = 32;
  for (int32_t& slot : set.map) slot = -1;
  set.data = static_cast<uint8_t*>(allocator(GLYPH_BUFFER_BYTES));
  card.has_glyphs = set.data != nullptr;
  if (card.has_glyphs) font16_build(&set);
  card.font = {1, &set, 16};

  fill_palette(card.palette);
  palette_fade(card.palette, 0.0f);
}

void name_card_frame(NameCard& card, uint32_t elapsed) {
  const uint32_t ms = elapsed * 1000 / 70;
  const uint32_t envelope = card_envelope(ms);
  framebuffer_clear(0);
  if (card.has_glyphs) {
    const int len = static_cast<int>(std::strlen(name_card_name));
    uint32_t d = ms * 53 / 1000 % NAME_CARD_RAINBOW_SIZE;
    const uint32_t step = NAME_CARD_RAINBOW_SIZE / static_cast<uint32_t>(len);
    int x = (SCREEN_W - 16 * len) / 2;
    for (int i = 0; i < len; i++) {
      draw_char(x, NAME_CARD_ROW, static_cast<uint8_t>(name_card_name[i]),
                static_cast<int>(NAME_CARD_RAINBOW + d % NAME_CARD_RAINBOW_SIZE), card.font);
      x += 16;
      d += step;
    }
  }
  palette_fade(card.palette, static_cast<float>(envelope) * 0.00390625f);
  present_frame();
}

void name_card_teardown(NameCard& card) {
  if (card.has_glyphs) {
    std::free(card.glyphs.data);
    card.glyphs.data = nullptr;
    card.has_glyphs = 0;
  }
  stop_music();
}

void scene18_name_card() { scene_entry(name_card.run, scene_timing(18), routines, &name_card); }
