#include "turned_rows.h"

#include <cstddef>

#include "pixel_arithmetic.h"

namespace bench {

namespace {

constexpr int chunk = 8;

inline size_t block_at(int padded_width, int32_t ax, int32_t ay) {
  return static_cast<size_t>((ay >> 16) + 1) * padded_width + static_cast<size_t>((ax >> 16) + 1);
}

inline void interpolated_pixel(const TurnedSource& source, uint32_t* out, size_t at, int32_t ax, int32_t ay) {
  const uint8_t block = source.blocks[at];
  if (block != mixed_block) return put(out, source.flat_values[block]);
  const int padded_width = source.width + 2;
  const uint32_t* p = source.padded.data() + at;
  put(out, interpolate(p[0], p[1], p[padded_width], p[padded_width + 1], static_cast<uint32_t>(ax >> 9) & 127,
                       static_cast<uint32_t>(ay >> 9) & 127));
}

}  // namespace

void bilinear_row(const TurnedSource& source, const TurnedRow& row) {
  const int padded_width = source.width + 2;
  const uint8_t* blocks = source.blocks.data();
  int32_t ax = row.ax, ay = row.ay;
  int i = 0;
  for (; i + chunk <= row.count; i += chunk) {
    // The eight blocks' addresses and values first, free of one another, then one test.
    size_t at[chunk];
    int32_t sx[chunk], sy[chunk];
    for (int k = 0; k < chunk; ++k) {
      sx[k] = ax + k * row.step_x;
      sy[k] = ay + k * row.step_y;
      at[k] = block_at(padded_width, sx[k], sy[k]);
    }
    const uint8_t first = blocks[at[0]];
    uint32_t differ = 0;
    for (int k = 1; k < chunk; ++k) differ |= blocks[at[k]] ^ first;
    uint32_t* out = row.out + i;
    if (differ == 0 && first != mixed_block) {
      const uint32_t value = source.flat_values[first];
      if (value >= 0xFF000000u) {
        for (int k = 0; k < chunk; ++k) out[k] = value;
      } else if (value) {
        for (int k = 0; k < chunk; ++k) out[k] = over(value, out[k]);
      }
    } else {
      for (int k = 0; k < chunk; ++k) interpolated_pixel(source, out + k, at[k], sx[k], sy[k]);
    }
    ax += chunk * row.step_x;
    ay += chunk * row.step_y;
  }
  for (; i < row.count; ++i, ax += row.step_x, ay += row.step_y)
    interpolated_pixel(source, row.out + i, block_at(padded_width, ax, ay), ax, ay);
}

}  // namespace bench
