// Scene 19, date card: the date and time at which the program was built, DD/MM/YYYY - HH:MM,
// in white 8 x 8 letters centred near the bottom of the screen.
#include <cstring>

#include "audio/mixer.h"
#include "scenes/cards.h"
#include "video/framebuffer.h"
#include "video/palette.h"

DateCard date_card;

namespace {

constexpr char month_names[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
static_assert(sizeof(month_names) == 12 * 3 + 1, "twelve three-letter names");

void setup_routine(void* card) { date_card_setup(*static_cast<DateCard*>(card)); }
void frame_routine(void* card, uint32_t elapsed, int, uint32_t) {
  date_card_frame(*static_cast<DateCard*>(card), elapsed);
}
void teardown_routine(void* card) { date_card_teardown(*static_cast<DateCard*>(card)); }

constexpr SceneRoutines routines = {setup_routine, frame_routine, teardown_routine};

}  // namespace

// Compares three characters at offset 3 * m, so "Mar" matches at offset 6 (m = 2) and gives 3; an
// unknown name gives 13, which still prints as two digits.
int date_month(const char* date) {
  for (int m = 0; m < 12; m++) {
    if (std::strncmp(date, month_names + 3 * m, 3) == 0) return m + 1;
  }
  return 13;
}

// The fixed indices need a date laid out as "Mmm dd yyyy" and a time as "hh:mm:ss": "Mar  5 2024"
// with "09:07:31" becomes "05/03/2024 - 09:07". A day below 10 has a space at index 4, replaced by
// 0.
void date_text_format(const char* date, const char* time, char text[DATE_TEXT_BYTES]) {
  const int month = date_month(date);
  const char formatted[DATE_TEXT_BYTES] = {
      date[4] == ' ' ? '0' : date[4], date[5], '/',
      static_cast<char>('0' + month / 10), static_cast<char>('0' + month % 10), '/',
      date[7], date[8], date[9], date[10], ' ', '-', ' ',
      time[0], time[1], ':', time[3], time[4], 0,
  };
  std::memcpy(text, formatted, DATE_TEXT_BYTES);
}

void date_card_setup(DateCard& card) {
  framebuffer_clear(0);
  present_frame();
  date_text_format(build_date, build_time, card.text);
  // Ownership is recorded so that teardown frees the glyph set only if this card created it; a
  // font that was already present is left for its other users.
  card.owns_glyph_set = 0;
  if (font8.set == nullptr) {
    font8_create();
    card.owns_glyph_set = 1;
  }
  std::memset(card.palette, 0, PALETTE_BYTES);
  std::memset(card.palette + 3 * CARD_WHITE, 63, 3);
  stop_music();
  palette_fade(card.palette, 0.0f);
}

void date_card_frame(DateCard& card, uint32_t elapsed) {
  // Ticks run at 70 per second; multiplying first keeps the fraction, so 10 ticks give 142 ms.
  const uint32_t ms = elapsed * 1000 / 70;
  framebuffer_clear(0);
  draw_text_centered(DATE_CARD_ROW, card.text, CARD_WHITE, font8);
  // The envelope's 0..256 is scaled by 1/256: 142 ms gives 121, a brightness of about 0.47.
  palette_fade(card.palette, static_cast<float>(card_envelope(ms)) * 0.00390625f);
  present_frame();
}

void date_card_teardown(DateCard& card) {
  if (card.owns_glyph_set) {
    glyphset_free(font8_set);
    // Clearing the flag keeps a second teardown from freeing the set again.
    card.owns_glyph_set = 0;
  }
}

void scene19_date_card() { scene_entry(date_card.run, scene_timing(19), routines, &date_card); }
