#include "turned_rows.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "pixel_arithmetic.h"

namespace bench {

namespace {

// The block (index into the padded bitmap) of the sample point (ax, ay).
inline size_t block_at(int padded_width, int32_t ax, int32_t ay) {
  return static_cast<size_t>((ay >> 16) + 1) * padded_width + static_cast<size_t>((ax >> 16) + 1);
}

// One target pixel: its block's value where the block is flat, else interpolated.
inline void one_pixel(const TurnedSource& source, uint32_t* out, int32_t ax, int32_t ay) {
  const int padded_width = source.width + 2;
  const size_t at = block_at(padded_width, ax, ay);
  const uint8_t block = source.blocks[at];
  if (block != mixed_block) return put(out, source.flat_values[block]);
  const uint32_t* p = source.padded.data() + at;
  put(out, interpolate(p[0], p[1], p[padded_width], p[padded_width + 1], static_cast<uint32_t>(ax >> 9) & 127,
                       static_cast<uint32_t>(ay >> 9) & 127));
}

// Whether every sample from (ax, ay) to (bx, by) (a straight run) falls on a plain block: no
// detail in the blocks of the run's bounding box.
inline bool plain_run(const TurnedSource& source, int32_t ax, int32_t ay, int32_t bx, int32_t by) {
  const size_t sums_width = static_cast<size_t>(source.width) + 3;
  const size_t x0 = static_cast<size_t>((std::min(ax, bx) >> 16) + 1), x1 = static_cast<size_t>((std::max(ax, bx) >> 16) + 2);
  const size_t y0 = static_cast<size_t>((std::min(ay, by) >> 16) + 1), y1 = static_cast<size_t>((std::max(ay, by) >> 16) + 2);
  const uint16_t* s = source.detail_sums.data();
  return static_cast<uint16_t>(s[y1 * sums_width + x1] - s[y0 * sums_width + x1] - s[y1 * sums_width + x0] +
                               s[y0 * sums_width + x0]) == 0;
}

inline void fill_plain(uint32_t* out, int count, uint32_t value) {
  if (value >= 0xFF000000u) std::fill_n(out, count, value);
  else if (value)
    for (int k = 0; k < count; ++k) out[k] = over(value, out[k]);
}

}  // namespace

void bilinear_row(const TurnedSource& source, const TurnedRow& row) {
  // Runs tried from long to short: a run with detail under it is looked at in shorter runs, and
  // a run of the shortest length pixel by pixel.
  constexpr int runs[] = {32, 8, 4};
  int32_t ax = row.ax, ay = row.ay;
  int i = 0;
  while (i < row.count) {
    const int left = row.count - i;
    int n = std::min(left, runs[std::size(runs) - 1]);
    bool plain = false;
    for (int length : runs) {
      if (length > left) continue;
      if (plain_run(source, ax, ay, ax + (length - 1) * row.step_x, ay + (length - 1) * row.step_y)) {
        n = length;
        plain = true;
        break;
      }
    }
    if (plain) fill_plain(row.out + i, n, source.plain_value);
    else
      for (int k = 0; k < n; ++k) one_pixel(source, row.out + i + k, ax + k * row.step_x, ay + k * row.step_y);
    i += n;
    ax += n * row.step_x;
    ay += n * row.step_y;
  }
}

}  // namespace bench
