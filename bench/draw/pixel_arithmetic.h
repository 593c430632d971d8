#pragma once
// The pixel arithmetic of Cairo's image backend (pixman) for the turned blit, on premultiplied
// 0xAARRGGBB words: bilinear interpolation with 7-bit weights, and the OVER operator.
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bench {

// The four neighbours weighted by 7 bits of each fraction, each channel's sum truncated.
inline uint32_t interpolate_portable(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, uint32_t wx, uint32_t wy) {
  const uint64_t w_tl = (128 - wx) * (128 - wy), w_tr = wx * (128 - wy);
  const uint64_t w_bl = (128 - wx) * wy, w_br = wx * wy;  // the four sum to 1 << 14
  // Alpha and blue, 24 bits apart, and red and green, 24 bits apart: no sum reaches its neighbour.
  const auto ab = [](uint32_t p) { return static_cast<uint64_t>(p & 0xFF0000FFu); };
  const auto rg = [](uint32_t p) {
    return (static_cast<uint64_t>(p & 0x00FF0000u) << 16) | static_cast<uint64_t>(p & 0x0000FF00u);
  };
  const uint64_t f_ab = ab(tl) * w_tl + ab(tr) * w_tr + ab(bl) * w_bl + ab(br) * w_br;
  const uint64_t f_rg = rg(tl) * w_tl + rg(tr) * w_tr + rg(bl) * w_bl + rg(br) * w_br;
  return static_cast<uint32_t>(((f_ab >> 38) & 0xFF) << 24 | ((f_rg >> 46) & 0xFF) << 16 | ((f_rg >> 22) & 0xFF) << 8 |
                               ((f_ab >> 14) & 0xFF));
}

// The same sums in SSE2 where the machine has it (every x86-64 does), taken in two passes that
// give the same integers: each column's top and bottom neighbours weighted by the vertical
// fraction in 16-bit words (at most 255 x 128), then the two columns by the horizontal one in
// 32-bit sums.
#if defined(__SSE2__)
// The interpolation of neighbours given as two 64-bit words of left and right pixel.
inline uint32_t interpolate_columns(__m128i top, __m128i bottom, uint32_t wx, uint32_t wy) {
  const __m128i zero = _mm_setzero_si128();
  // Channels of the left column in words 0-3, of the right column in words 4-7.
  const __m128i columns =
      _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(top, zero), _mm_set1_epi16(static_cast<short>(128 - wy))),
                    _mm_mullo_epi16(_mm_unpacklo_epi8(bottom, zero), _mm_set1_epi16(static_cast<short>(wy))));
  // Left and right of each channel side by side, times (128 - wx, wx), summed.
  const __m128i pairs = _mm_unpacklo_epi16(columns, _mm_srli_si128(columns, 8));
  const __m128i sums =
      _mm_srli_epi32(_mm_madd_epi16(pairs, _mm_set1_epi32(static_cast<int>(wx << 16 | (128 - wx)))), 14);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(sums, zero), zero)));
}
#endif

inline uint32_t interpolate(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, uint32_t wx, uint32_t wy) {
#if defined(__SSE2__)
  const auto pair = [](uint32_t left, uint32_t right) {
    return _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(left)), _mm_cvtsi32_si128(static_cast<int>(right)));
  };
  return interpolate_columns(pair(tl, tr), pair(bl, br), wx, wy);
#else
  return interpolate_portable(tl, tr, bl, br, wx, wy);
#endif
}

// The same for the 2 x 2 block whose top-left pixel is `p`, in rows `stride` pixels apart.
inline uint32_t interpolate_block(const uint32_t* p, int stride, uint32_t wx, uint32_t wy) {
#if defined(__SSE2__)
  return interpolate_columns(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride)), wx, wy);
#else
  return interpolate_portable(p[0], p[1], p[stride], p[stride + 1], wx, wy);
#endif
}

// OVER with a premultiplied source: d x (255 - source alpha) / 255, rounded, plus the source.
inline uint32_t over_portable(uint32_t s, uint32_t d) {
  const uint32_t ia = 255 - (s >> 24);
  uint32_t rb = (d & 0x00FF00FFu) * ia + 0x00800080u;
  rb = ((((rb >> 8) & 0x00FF00FFu) + rb) >> 8) & 0x00FF00FFu;
  uint32_t ag = ((d >> 8) & 0x00FF00FFu) * ia + 0x00800080u;
  ag = (((ag >> 8) & 0x00FF00FFu) + ag) & 0xFF00FF00u;
  const uint32_t scaled = rb | ag;
  // Channel-wise saturating sum (a valid premultiplied pair never exceeds 255).
  uint32_t sum_rb = (scaled & 0x00FF00FFu) + (s & 0x00FF00FFu);
  uint32_t sum_ag = ((scaled >> 8) & 0x00FF00FFu) + ((s >> 8) & 0x00FF00FFu);
  sum_rb |= 0x01000100u - ((sum_rb >> 8) & 0x00010001u);
  sum_ag |= 0x01000100u - ((sum_ag >> 8) & 0x00010001u);
  return (sum_rb & 0x00FF00FFu) | (sum_ag & 0x00FF00FFu) << 8;
}

// The same in SSE2 where the machine has it: each channel a 16-bit word, the sum saturated.
inline uint32_t over(uint32_t s, uint32_t d) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i source = _mm_cvtsi32_si128(static_cast<int>(s));
  const __m128i alpha = _mm_shufflelo_epi16(_mm_unpacklo_epi8(source, zero), 0xFF);
  const __m128i t = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(d)), zero),
                                                  _mm_sub_epi16(_mm_set1_epi16(255), alpha)),
                                  _mm_set1_epi16(0x80));
  const __m128i scaled = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_adds_epu8(_mm_packus_epi16(scaled, zero), source)));
#else
  return over_portable(s, d);
#endif
}

// One source pixel OVER the target pixel: an opaque one replaces it, a clear one leaves it.
inline void put(uint32_t* d, uint32_t s) {
  if (s >= 0xFF000000u)
    *d = s;
  else if (s)
    *d = over(s, *d);
}

}  // namespace bench
