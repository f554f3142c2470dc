#include "scenes/mosaic.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "fx/random.h"
#include "video/display.h"
#include "video/framebuffer.h"
#include "video/glyphs.h"
#include "video/text.h"

namespace {

const char* const shadow_word = "ombreOMBRE";

// Levels from 16 (the darkest drawn cell) over 190 steps span a whole letter list; the jitter
// then spreads neighbouring cells of one level over neighbouring letters.
constexpr int LEVEL_BLACK = 16;
constexpr int LEVEL_SPAN = 190;

#if !defined(__SSE2__)
// The 16 samples of a cell, as (column, row) offsets: four rows, alternating columns.
constexpr uint8_t sample_x[16] = {0, 2, 4, 6, 1, 3, 5, 7, 0, 2, 4, 6, 1, 3, 5, 7};
constexpr uint8_t sample_y[16] = {0, 0, 0, 0, 3, 3, 3, 3, 4, 4, 4, 4, 7, 7, 7, 7};

// The same samples as offsets from a cell's top left corner on the screen.
struct SampleOffsets {
  uint16_t at[16];
};
constexpr SampleOffsets make_sample_offsets() {
  SampleOffsets o{};
  for (int k = 0; k < 16; k++) o.at[k] = static_cast<uint16_t>(sample_y[k] * SCREEN_W + sample_x[k]);
  return o;
}
constexpr SampleOffsets sample_offsets = make_sample_offsets();
#endif

// Each glyph row byte (bit 7 leftmost) as 8 bytes of the screen, 0xFF where its bit is set.
struct RowMasks {
  uint8_t row[256][8];
};
constexpr RowMasks make_row_masks() {
  RowMasks t{};
  for (int bits = 0; bits < 256; bits++) {
    for (int c = 0; c < 8; c++) t.row[bits][c] = ((bits >> (7 - c)) & 1) != 0 ? 0xFF : 0;
  }
  return t;
}
constexpr RowMasks row_masks = make_row_masks();

void build_letters(WordMosaic* m, int slot, const char* word) {
  const char* text = text_for_display(word);
  uint8_t* list = m->letters[slot];
  int ink[MOSAIC_LETTERS];
  int n = 0;
  for (const char* p = text; *p != 0 && n < MOSAIC_LETTERS; p++) {
    const uint8_t code = static_cast<uint8_t>(*p);
    if (code == ' ') continue;
    const int k = mosaic_ink(code);
    if (k <= 0) continue;
    bool known = false;
    for (int i = 0; i < n; i++) known = known || list[i] == code;
    if (known) continue;
    list[n] = code;
    ink[n] = k;
    n++;
  }
  // Stable insertion sort by ink: a letter passes its left neighbour only while that one has
  // strictly more ink, so letters of equal ink keep their order of appearance.
  for (int i = 1; i < n; i++) {
    const uint8_t code = list[i];
    const int k = ink[i];
    int j = i;
    while (j > 0 && ink[j - 1] > k) {
      list[j] = list[j - 1];
      ink[j] = ink[j - 1];
      j--;
    }
    list[j] = code;
    ink[j] = k;
  }
  m->letter_count[slot] = n;
}

// Colour ranges and words of the seventeen poem scenes, in the order each setup applies them.
const WordRange words_1[] = {{16, 32, 63, 63, 61, 1, "blancheBLANCHE"}};
const WordRange words_2[] = {{16, 16, 24, 28, 36, 1, "nuageNUAGE"},
                             {32, 32, 62, 60, 50, 2, "luneLUNE"},
                             {64, 16, 60, 62, 63, 3, "\xC3\xA9toile\xC3\x89TOILE"}};
const WordRange words_3[] = {{16, 32, 22, 32, 46, 1, "ondeONDE"},
                             {48, 32, 60, 60, 58, 2, "tocTOC"},
                             {80, 16, 42, 42, 40, 3, "souffleSOUFFLE"}};
const WordRange words_4[] = {{16, 32, 24, 46, 44, 1, "eauEAU"},
                             {48, 32, 63, 56, 36, 2, "clocheCLOCHE"},
                             {80, 16, 50, 58, 63, 3, "bulleBULLE"}};
const WordRange words_5[] = {{16, 32, 63, 60, 52, 1, "heureHEURE"},
                             {48, 32, 62, 34, 18, 2, "sixdixseptSIXDIXSEPT"}};
const WordRange words_6[] = {{16, 32, 58, 48, 30, 1, "bandeBANDE"},
                             {48, 16, 62, 62, 62, 2, "clicCLIC"}};
const WordRange words_7[] = {{16, 48, 46, 54, 63, 1, "effacerEFFACER"}};
const WordRange words_8[] = {{16, 32, 63, 40, 18, 1, "c\xC5\x93urC\xC5\x92UR"},
                             {48, 32, 30, 36, 44, 2, "vitreVITRE"},
                             {80, 16, 56, 60, 63, 3, "goutteGOUTTE"}};
const WordRange words_9[] = {{16, 32, 62, 63, 63, 1, "neigeNEIGE"},
                             {48, 32, 54, 58, 63, 2, "blancBLANC"},
                             {80, 16, 63, 63, 63, 3, "tocTOC"}};
const WordRange words_10[] = {{16, 48, 40, 60, 46, 1, "voixVOIX"},
                              {64, 16, 46, 50, 56, 2, "ferFER"}};
const WordRange words_11[] = {{16, 32, 46, 36, 26, 1, "terreTERRE"},
                              {48, 8, 26, 26, 30, 2, "villeVILLE"},
                              {56, 16, 38, 44, 52, 3, "ventVENT"},
                              {72, 16, 63, 63, 60, 4, "selSEL"},
                              {88, 16, 63, 58, 44, 5, "failleFAILLE"}};
const WordRange words_12[] = {{16, 16, 36, 36, 38, 1, "t\xC3\xB4leT\xC3\x94LE"},
                              {32, 32, 62, 36, 18, 2, "rouilleROUILLE"},
                              {64, 16, 63, 63, 61, 3, "selSEL"}};
const WordRange words_13[] = {{16, 32, 52, 46, 62, 1, "tourTOUR"}};
const WordRange words_14[] = {{16, 32, 20, 44, 46, 1, "mar\xC3\xA9" "eMAR\xC3\x89" "E"},
                              {48, 16, 54, 60, 63, 2, "ondeONDE"},
                              {64, 16, 63, 52, 26, 3, "clocheCLOCHE"}};
const WordRange words_15[] = {{16, 32, 62, 50, 54, 1, "\xC3\xA9" "cho\xC3\x89" "CHO"}};
const WordRange words_16[] = {{16, 32, 63, 63, 62, 1, "blancBLANC"},
                              {48, 16, 62, 36, 32, 2, "bipBIP"},
                              {64, 32, 52, 58, 63, 3, "verreVERRE"}};
const WordRange words_17[] = {{16, 32, 63, 60, 54, 1, "retenirRETENIR"},
                              {48, 16, 62, 62, 62, 2, "tocTOC"},
                              {64, 16, 60, 34, 18, 3, "heureHEURE"}};

#define WORDS(a) \
  { a, static_cast<int>(sizeof(a) / sizeof(a[0])) }
const SceneWords scene_word_table[] = {
    {nullptr, 0},    WORDS(words_1),  WORDS(words_2),  WORDS(words_3),  WORDS(words_4),
    WORDS(words_5),  WORDS(words_6),  WORDS(words_7),  WORDS(words_8),  WORDS(words_9),
    WORDS(words_10), WORDS(words_11), WORDS(words_12), WORDS(words_13), WORDS(words_14),
    WORDS(words_15), WORDS(words_16), WORDS(words_17),
};
#undef WORDS
static_assert(sizeof(scene_word_table) / sizeof(scene_word_table[0]) == 18, "scenes 1..17");

}  // namespace

void palette_gradient(uint8_t* palette, int first, int count, int r0, int g0, int b0, int r1,
                      int g1, int b1) {
  const int d = count < 2 ? 1 : count - 1;
  for (int i = 0; i < count; i++) {
    const int e = first + i;
    if (e < 0 || e > 255) continue;  // a range running off the palette writes only its part
    palette[e * 3 + 0] = static_cast<uint8_t>(r0 + i * (r1 - r0) / d);
    palette[e * 3 + 1] = static_cast<uint8_t>(g0 + i * (g1 - g0) / d);
    palette[e * 3 + 2] = static_cast<uint8_t>(b0 + i * (b1 - b0) / d);
  }
}

int mosaic_ink(uint8_t code) {
  const GlyphSet* set = font8.set;
  if (set == nullptr) return 0;
  const int slot = set->map[code];
  if (slot < 0) return -1;
  const uint8_t* rows = set->data + slot * set->glyph_bytes;
  int ink = 0;
  for (int r = 0; r < 8; r++) {
    for (unsigned bits = rows[r]; bits != 0; bits &= bits - 1) ink++;
  }
  return ink;
}

void mosaic_init(WordMosaic* m, const uint8_t* palette) {
  m->owns_glyph_set = 0;
  if (font8.set == nullptr) {
    font8_create();
    m->owns_glyph_set = 1;
  }
  std::memset(m->slot_of_colour, 0, sizeof m->slot_of_colour);
  std::memset(m->letter_count, 0, sizeof m->letter_count);
  build_letters(m, 0, shadow_word);
  for (int i = 0; i < 256; i++) {
    const int r = palette[i * 3], g = palette[i * 3 + 1], b = palette[i * 3 + 2];
    m->luminance[i] = static_cast<uint8_t>((77 * r + 150 * g + 29 * b) >> 6);
  }
  m->copy = static_cast<uint8_t*>(std::malloc(SCREEN_BYTES));
  m->enabled = m->copy != nullptr && font8.set != nullptr ? 1 : 0;
}

void mosaic_assign_word(WordMosaic* m, int first, int count, int slot, const char* word) {
  // Slots outside the table would write past it; such a word is simply not assigned.
  if (slot < 0 || slot >= MOSAIC_SLOTS) return;
  for (int i = first; i < first + count && i < 256; i++) {
    if (i >= 0) m->slot_of_colour[i] = static_cast<uint8_t>(slot);
  }
  build_letters(m, slot, word);
}

namespace {

#if !defined(__SSE2__)
// The 8 bytes at p as a little-endian number: byte k is bits 8k..8k+7 on any host (one load
// on a little-endian one).
inline uint64_t load_le64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) v = __builtin_bswap64(v);
  return v;
}
#endif

// Taken on the program's thread, one frame at a time.
MosaicFrame frame_taken;

void take_frame(const WordMosaic* m, MosaicFrame* f) {
  std::memcpy(f->luminance, m->luminance, sizeof f->luminance);
  for (int i = 0; i < 256; i++) {
    const int slot = m->slot_of_colour[i];
    f->slot_of_colour[i] = static_cast<uint8_t>(m->letter_count[slot] == 0 ? 0 : slot);
  }
  std::memcpy(f->jitter, m->jitter, sizeof f->jitter);
  const GlyphSet* const set = font8.set;
  for (int slot = 0; slot < MOSAIC_SLOTS; slot++) {
    const int count = m->letter_count[slot];
    f->letter_count[slot] = static_cast<uint8_t>(count);
    for (int i = 0; i < count; i++) {
      const int32_t at = set->map[m->letters[slot][i]];
      f->has_glyph[slot][i] = at >= 0 ? 1 : 0;
      if (at >= 0) {
        std::memcpy(f->glyph[slot][i], set->data + static_cast<size_t>(at) * static_cast<size_t>(set->glyph_bytes), 8);
      }
    }
  }
}

}  // namespace

namespace {

// The letter of a cell once its level and paint are known: the glyph's rows, or null when the
// cell stays black.
inline const uint8_t* cell_glyph(const MosaicFrame& m, int n, int level, uint8_t paint) {
  const int slot = m.slot_of_colour[paint];
  const int count = m.letter_count[slot];
  if (count == 0) return nullptr;
  int index = count * (level - LEVEL_BLACK) / LEVEL_SPAN + m.jitter[n];
  if (index < 0) index = 0;
  if (index > count - 1) index = count - 1;
  return m.has_glyph[slot][index] ? m.glyph[slot][index] : nullptr;
}

// Eight pixels at a time: the row's mask and the paint in every byte; a cell without a glyph
// is cleared.
inline void write_cell(uint8_t* row, const uint8_t* glyph, uint8_t paint) {
  if (glyph == nullptr) {
    for (int r = 0; r < 8; r++, row += SCREEN_W) std::memset(row, 0, 8);
    return;
  }
  const uint64_t paint8 = paint * 0x0101010101010101ull;
  for (int r = 0; r < 8; r++, row += SCREEN_W) {
    uint64_t mask;
    std::memcpy(&mask, row_masks.row[glyph[r]], 8);
    mask &= paint8;
    std::memcpy(row, &mask, 8);
  }
}

#if defined(__SSE2__)

// A band of 40 cells: first every cell's 16 samples and their luminances, then every cell
// written, since in place the writes overwrite the samples. The samples of a cell sit in one
// 16-byte vector in their order (row 0 even columns, row 3 odd, row 4 even, row 7 odd); the
// luminances are looked up one by one, and read back as vectors only after the whole band.
void render_band(const MosaicFrame& m, int y0, const uint8_t* in, uint8_t* out) {
  alignas(16) uint8_t colours[MOSAIC_COLUMNS][16];
  alignas(16) uint8_t lums[MOSAIC_COLUMNS][16];
  uint64_t black = 0;  // bit c: every sample of cell c has colour 0
  const __m128i low_bytes = _mm_set1_epi16(0x00FF);
  const __m128i zero = _mm_setzero_si128();
  const uint8_t* const band = in + y0 * SCREEN_W;
  for (int c = 0; c < MOSAIC_COLUMNS; c++) {
    const uint8_t* const cell = band + 8 * c;
    const __m128i even = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cell)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cell + 4 * SCREEN_W)));
    const __m128i odd = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cell + 3 * SCREEN_W)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cell + 7 * SCREEN_W)));
    // Rows 0, 4 even and rows 3, 7 odd, then into sample order 0, 3, 4, 7.
    const __m128i packed = _mm_packus_epi16(_mm_and_si128(even, low_bytes), _mm_srli_epi16(odd, 8));
    const __m128i v = _mm_shuffle_epi32(packed, _MM_SHUFFLE(3, 1, 2, 0));
    _mm_store_si128(reinterpret_cast<__m128i*>(colours[c]), v);
    black |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)) == 0xFFFF) << c;
  }
  for (int c = 0; c < MOSAIC_COLUMNS; c++) {
    if ((black >> c) & 1) continue;
#pragma GCC unroll 16
    for (int k = 0; k < 16; k++) lums[c][k] = m.luminance[colours[c][k]];
  }
  uint8_t* const band_out = out + y0 * SCREEN_W;
  const int first = (y0 / 8) * MOSAIC_COLUMNS;
  for (int c = 0; c < MOSAIC_COLUMNS; c++) {
    uint8_t* const row = band_out + 8 * c;
    if ((black >> c) & 1) {
      write_cell(row, nullptr, 0);
      continue;
    }
    const __m128i lum = _mm_load_si128(reinterpret_cast<const __m128i*>(lums[c]));
    const __m128i sums = _mm_sad_epu8(lum, zero);
    const int sum = _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    __m128i top = _mm_max_epu8(lum, _mm_srli_si128(lum, 8));
    top = _mm_max_epu8(top, _mm_srli_si128(top, 4));
    top = _mm_max_epu8(top, _mm_srli_si128(top, 2));
    top = _mm_max_epu8(top, _mm_srli_si128(top, 1));
    const int level = ((sum >> 4) + (_mm_cvtsi128_si32(top) & 0xFF)) >> 1;
    const uint8_t* glyph = nullptr;
    uint8_t paint = 0;
    if (level >= LEVEL_BLACK) {
      // The nearest luminance among the samples of a colour other than 0, the earliest on a
      // tie. Gaps are at most 252, so 255 marks the samples of colour 0, and a smallest gap
      // of 255 means there is no other.
      const __m128i colour = _mm_load_si128(reinterpret_cast<const __m128i*>(colours[c]));
      const __m128i at = _mm_set1_epi8(static_cast<char>(level));
      const __m128i gap = _mm_or_si128(_mm_or_si128(_mm_subs_epu8(lum, at), _mm_subs_epu8(at, lum)),
                                       _mm_cmpeq_epi8(colour, zero));
      __m128i least = _mm_min_epu8(gap, _mm_srli_si128(gap, 8));
      least = _mm_min_epu8(least, _mm_srli_si128(least, 4));
      least = _mm_min_epu8(least, _mm_srli_si128(least, 2));
      least = _mm_min_epu8(least, _mm_srli_si128(least, 1));
      const int smallest = _mm_cvtsi128_si32(least) & 0xFF;
      if (smallest != 255) {
        const int nearest = _mm_movemask_epi8(_mm_cmpeq_epi8(gap, _mm_set1_epi8(static_cast<char>(smallest))));
        paint = colours[c][__builtin_ctz(static_cast<unsigned>(nearest))];
        glyph = cell_glyph(m, first + c, level, paint);
      }
    }
    write_cell(row, glyph, paint);
  }
}

#endif

}  // namespace

void mosaic_render_frame(const void* frame, const uint8_t* in, uint8_t* out) {
  const MosaicFrame& m = *static_cast<const MosaicFrame*>(frame);
#if defined(__SSE2__)
  for (int y0 = 0; y0 < SCREEN_H; y0 += 8) render_band(m, y0, in, out);
#else
  // Cell by cell: a cell's samples and its letter both lie inside its own cell, so its samples
  // are read first and then its 64 pixels written whole (in place too), ink in the paint
  // colour and everything else 0, as a cleared cell with its letter drawn on it would be.
  for (int y0 = 0; y0 < SCREEN_H; y0 += 8) {
    for (int x0 = 0; x0 < SCREEN_W; x0 += 8) {
      const int n = (y0 / 8) * MOSAIC_COLUMNS + x0 / 8;
      const uint8_t* const cell = in + y0 * SCREEN_W + x0;
      uint8_t* row = out + (cell - in);
      // All samples colour 0 (the black of most pictures): no sample may paint, so the cell is
      // cleared, whatever the luminance of colour 0. The samples are the even columns of rows
      // 0 and 4 and the odd columns of rows 3 and 7.
      if (((load_le64(cell) | load_le64(cell + 4 * SCREEN_W)) & 0x00FF00FF00FF00FFull) == 0 &&
          ((load_le64(cell + 3 * SCREEN_W) | load_le64(cell + 7 * SCREEN_W)) & 0xFF00FF00FF00FF00ull) == 0) {
        write_cell(row, nullptr, 0);
        continue;
      }
      // The luminances are looked up again where they are needed rather than kept: an array
      // of them, written one by one and then read as vectors, stalls each vector read.
      uint8_t colour[16];
      int sum = 0, top = 0;
      for (int k = 0; k < 16; k++) {
        colour[k] = cell[sample_offsets.at[k]];
        const int lum = m.luminance[colour[k]];
        sum += lum;
        top = lum > top ? lum : top;
      }
      const uint8_t* glyph = nullptr;
      uint8_t paint = 0;
      const int level = ((sum >> 4) + top) >> 1;
      if (level >= LEVEL_BLACK) {
        // The nearest luminance among the samples of a colour other than 0, the earliest on
        // a tie: the gap and the sample number in one key, so the smallest key wins.
        int best_key = 1 << 30;
        for (int k = 0; k < 16; k++) {
          const int lum = m.luminance[colour[k]];
          const int gap = lum > level ? lum - level : level - lum;
          const int key = colour[k] == 0 ? 1 << 30 : gap << 4 | k;
          best_key = key < best_key ? key : best_key;
        }
        if (best_key != 1 << 30) {
          paint = colour[best_key & 15];
          glyph = cell_glyph(m, n, level, paint);
        }
      }
      write_cell(row, glyph, paint);
    }
  }
#endif
}

void mosaic_render(WordMosaic* m) {
  if (!m->enabled) return;
  if (!m->jitter_ready) {
    for (int r = 0; r < MOSAIC_ROWS; r++) {
      for (int c = 0; c < MOSAIC_COLUMNS; c++) {
        const uint32_t h = lattice_hash(static_cast<uint32_t>(c), static_cast<uint32_t>(r), 77);
        m->jitter[r * MOSAIC_COLUMNS + c] = static_cast<int8_t>(static_cast<int>(h % 5) - 2);
      }
    }
    m->jitter_ready = 1;
  }
  take_frame(m, &frame_taken);
  if (framebuffer_finish_deferred()) {
    present_set_finish(mosaic_render_frame, &frame_taken, sizeof frame_taken);
  } else {
    mosaic_render_frame(&frame_taken, frame_pixels, frame_pixels);
  }
}

void mosaic_release(WordMosaic* m) {
  std::free(m->copy);
  m->copy = nullptr;
  if (m->owns_glyph_set) {
    glyphset_free(font8_set);
    m->owns_glyph_set = 0;
  }
  m->enabled = 0;
}

SceneWords scene_words(int scene) {
  if (scene < 1 || scene > 17) return {nullptr, 0};
  return scene_word_table[scene];
}

void scene_name(int scene, char* out, int size) {
  if (size <= 0) return;
  int n = 0;
  // Appends the first `bytes` bytes of text, or as many whole characters as fit.
  const auto put = [&](const char* text, int bytes) {
    int fit = bytes < size - 1 - n ? bytes : size - 1 - n;
    if (fit < bytes) {
      while (fit > 0 && (text[fit] & 0xC0) == 0x80) fit--;
    }
    std::memcpy(out + n, text, static_cast<size_t>(fit));
    n += fit;
  };
  const char* fixed = scene == 0 ? "noir" : scene == 18 ? "le nom" : scene == 19 ? "la date" : "";
  put(fixed, static_cast<int>(std::strlen(fixed)));
  const SceneWords words = scene_words(scene);
  for (int i = 0; i < words.count; i++) {
    // A word is stored as its lower-case then its upper-case spelling, of as many characters.
    const char* w = words.ranges[i].word;
    int characters = 0;
    for (const char* c = w; *c != '\0'; c++) characters += (*c & 0xC0) != 0x80;
    const char* half = w;
    for (int k = 0; k < characters / 2; half++) {
      if ((half[1] & 0xC0) != 0x80) k++;
    }
    if (i > 0) put(", ", 2);
    put(w, static_cast<int>(half - w));
  }
  out[n] = '\0';
}

void scene_palette_fill(int scene, uint8_t* palette) {
  std::memset(palette, 0, PALETTE_BYTES);
  const SceneWords w = scene_words(scene);
  for (int i = 0; i < w.count; i++) {
    const WordRange& r = w.ranges[i];
    palette_gradient(palette, r.first, r.count, 0, 0, 0, r.r, r.g, r.b);
  }
}

void scene_words_assign(int scene, WordMosaic* m) {
  const SceneWords w = scene_words(scene);
  for (int i = 0; i < w.count; i++) {
    mosaic_assign_word(m, w.ranges[i].first, w.ranges[i].count, w.ranges[i].slot,
                       w.ranges[i].word);
  }
}
