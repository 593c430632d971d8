#pragma once
// The pixel arithmetic of Cairo's image backend (pixman) for the turned blit, on premultiplied
// 0xAARRGGBB words: bilinear interpolation with 7-bit weights, and the OVER operator.
#include <cstdint>

namespace bench {

// The four neighbours weighted by 7 bits of each fraction, each channel's sum truncated.
inline uint32_t interpolate(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, uint32_t wx, uint32_t wy) {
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

// OVER with a premultiplied source: d x (255 - source alpha) / 255, rounded, plus the source.
inline uint32_t over(uint32_t s, uint32_t d) {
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

// One source pixel OVER the target pixel: an opaque one replaces it, a clear one leaves it.
inline void put(uint32_t* d, uint32_t s) {
  if (s >= 0xFF000000u) *d = s;
  else if (s) *d = over(s, *d);
}

}  // namespace bench
