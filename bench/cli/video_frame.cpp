/*
 * Converts a picture to planar YUV two rows at a time, since each chroma sample needs pixels of
 * both. The rows are first copied into buffers of even width, so the loops over them need no test
 * for the picture's edges. The output holds the whole luma plane, then blue difference, then red
 * difference.
 */
#include "bench/cli/video_frame.h"

#include <algorithm>
#include <utility>

namespace bench::cli {

namespace {

// BT.601's limited-range weights in 8.8 fixed point, as ffmpeg's own conversion takes them.
inline uint8_t luma_of(uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}
inline uint8_t blue_difference(int r, int g, int b) {
  // The weights add up to 0, so any grey gives 128. The sum can be negative, hence the signed
  // arguments; results run from 16 for yellow to 240 for blue.
  return static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
}
inline uint8_t red_difference(int r, int g, int b) {
  return static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

}  // namespace

void video_frame(const PixelRows& pixels, std::vector<uint8_t>& out) {
  const int width = (pixels.width + 1) / 2 * 2, height = (pixels.height + 1) / 2 * 2;
  const size_t luma = static_cast<size_t>(width) * height, chroma = luma / 4;
  // A 5x3 picture becomes 6x4: 24 bytes of luma and 6 for each chroma plane, 36 in all. The plane
  // pointers are taken after the resize, as it may move the buffer.
  out.resize(luma + 2 * chroma);
  uint8_t* u_plane = out.data() + luma;
  uint8_t* v_plane = u_plane + chroma;
  // Each row widened to even with a black pixel, and a row of black below an odd bottom side.
  std::vector<uint32_t> top(static_cast<size_t>(width), 0), bottom(static_cast<size_t>(width), 0);
  const auto fetch = [&](int y, std::vector<uint32_t>& into) {
    if (y >= pixels.height) {
      std::fill(into.begin(), into.end(), 0u);
      return;
    }
    const auto* words = reinterpret_cast<const uint32_t*>(pixels.data + static_cast<size_t>(y) * pixels.stride);
    // Writes only the picture's own width, so the extra pixel of an odd width stays black from the
    // buffer's creation.
    std::copy(words, words + pixels.width, into.begin());
  };
  for (int y = 0; y < height; y += 2) {
    fetch(y, top);
    fetch(y + 1, bottom);
    for (const auto& [row, plane_row] : {std::pair{&top, y}, {&bottom, y + 1}}) {
      uint8_t* out_row = out.data() + static_cast<size_t>(plane_row) * width;
      const uint32_t* words = row->data();
      for (int x = 0; x < width; ++x) {
        const uint32_t w = words[x];
        out_row[x] = luma_of(w >> 16 & 0xFF, w >> 8 & 0xFF, w & 0xFF);
      }
    }
    uint8_t* u = u_plane + static_cast<size_t>(y / 2) * (width / 2);
    uint8_t* v = v_plane + static_cast<size_t>(y / 2) * (width / 2);
    for (int x = 0; x < width / 2; ++x) {
      // The 2 added before each division rounds the mean to the nearest: 1, 2, 2 and 2 give 9 / 4
      // = 2. Black pixels added at an odd edge count in it like the others.
      const uint32_t a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x], d = bottom[2 * x + 1];
      const int r =
          static_cast<int>(((a >> 16 & 0xFF) + (b >> 16 & 0xFF) + (c >> 16 & 0xFF) + (d >> 16 & 0xFF) + 2) / 4);
      const int g = static_cast<int>(((a >> 8 & 0xFF) + (b >> 8 & 0xFF) + (c >> 8 & 0xFF) + (d >> 8 & 0xFF) + 2) / 4);
      const int bl = static_cast<int>(((a & 0xFF) + (b & 0xFF) + (c & 0xFF) + (d & 0xFF) + 2) / 4);
      u[x] = blue_difference(r, g, bl);
      v[x] = red_difference(r, g, bl);
    }
  }
}

}  // namespace bench::cli
