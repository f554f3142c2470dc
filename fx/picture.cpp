/*
 * Copies, fades and overlays whole pictures of SCREEN_BYTES index bytes against frame_pixels. The
 * SSE2 and plain loops give the same bytes, and neither handles a tail, so the size must stay a
 * multiple of 16.
 */
#include "fx/picture.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "video/display.h"
#include "video/framebuffer.h"

uint8_t* picture_alloc() { return static_cast<uint8_t*>(std::malloc(SCREEN_BYTES)); }

void picture_free(uint8_t* picture) { std::free(picture); }

// picture must not be null, so a failed picture_alloc has to be caught before this call.
void picture_save(uint8_t* picture) { std::memcpy(picture, frame_pixels, SCREEN_BYTES); }

void picture_restore(const uint8_t* picture) {
  std::memcpy(frame_pixels, picture, SCREEN_BYTES);
}

// Sixteen indices at a time where there is SSE2; elsewhere (the PC kernel, the page) four at a
// time, skipping the groups of 0 that most of these pictures are.
#if !defined(__SSE2__)
namespace {
bool zero_group(const uint8_t* p) {
  uint32_t group;
  std::memcpy(&group, p, sizeof group);
  return group == 0;
}
}  // namespace
#endif

// With floor 10, an 11 becomes 10 and the next step turns that 10 into 0.
void picture_fade(uint8_t* picture, int floor) {
#if defined(__SSE2__)
  const __m128i above = _mm_set1_epi8(static_cast<char>(floor + 1));
  const __m128i one = _mm_set1_epi8(1);
  for (int i = 0; i < SCREEN_BYTES; i += 16) {
    __m128i* const p = reinterpret_cast<__m128i*>(picture + i);
    const __m128i v = _mm_loadu_si128(p);
    // SSE2 has no unsigned "greater than" for bytes, so v is compared with the larger of v and
    // above: equal means v >= above.
    const __m128i keep = _mm_cmpeq_epi8(_mm_max_epu8(v, above), v);  // v >= floor + 1
    _mm_storeu_si128(p, _mm_and_si128(_mm_subs_epu8(v, one), keep));
  }
#else
  for (int i = 0; i < SCREEN_BYTES; i += 4) {
    if (zero_group(picture + i)) continue;
    for (int j = i; j < i + 4; j++) {
      const int v = picture[j];
      picture[j] = static_cast<uint8_t>(v > floor ? v - 1 : 0);
    }
  }
#endif
}

void picture_overlay(const uint8_t* picture) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < SCREEN_BYTES; i += 16) {
    __m128i* const out = reinterpret_cast<__m128i*>(frame_pixels + i);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(picture + i));
    // The frame byte survives just where v is 0, so the OR below merges without mixing bits.
    const __m128i kept = _mm_and_si128(_mm_loadu_si128(out), _mm_cmpeq_epi8(v, zero));
    _mm_storeu_si128(out, _mm_or_si128(kept, v));
  }
#else
  for (int i = 0; i < SCREEN_BYTES; i += 4) {
    if (zero_group(picture + i)) continue;
    for (int j = i; j < i + 4; j++) {
      if (picture[j] != 0) frame_pixels[j] = picture[j];
    }
  }
#endif
}
