#include "turned_rows.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "pixel_arithmetic.h"

namespace bench {

namespace {

// The block (index into the padded bitmap) of the sample point (ax, ay).
inline size_t block_at(int padded_width, int32_t ax, int32_t ay) {
  return static_cast<size_t>((ay >> 16) + 1) * padded_width + static_cast<size_t>((ax >> 16) + 1);
}

// One target pixel: its block's value where the block is flat, else interpolated.
inline void one_pixel(const TurnedSource& source, uint32_t* out, size_t at, int32_t ax, int32_t ay) {
  const uint8_t block = source.blocks[at];
  if (block != mixed_block) return put(out, source.flat_values[block]);
  const int padded_width = source.width + 2;
  const uint32_t* p = source.padded.data() + at;
  put(out, interpolate_block(p, padded_width, static_cast<uint32_t>(ax >> 9) & 127, static_cast<uint32_t>(ay >> 9) & 127));
}

}  // namespace

PlainRuns::PlainRuns(int32_t step_x, int32_t step_y) {
  // Sample i + k lies less than k x stride from sample i on either axis, so its block is at most
  // floor(k x stride) + 1 blocks away: plain while that is below the reach, that is for
  // k <= (reach - 2) / stride.
  const double stride = std::max({std::abs(double(step_x)), std::abs(double(step_y)), 1.0}) / 65536.0;
  for (int reach = 0; reach < 256; ++reach)
    samples[reach] = reach < 2 ? 1 : 1 + static_cast<int32_t>(std::min(std::floor((reach - 2) / stride * (1 - 1e-12)), 1e6));
}

namespace {

void row_of(const TurnedSource& source, const PlainRuns& runs, const TurnedRow& row) {
  const int padded_width = source.width + 2;
  const uint8_t* reach = source.plain_reach.data();
  const uint32_t plain = source.plain_value;
  int32_t ax = row.ax, ay = row.ay;
  for (int i = 0; i < row.count;) {
    const size_t at = block_at(padded_width, ax, ay);
    const uint8_t r = reach[at];
    if (r == 0) {
      one_pixel(source, row.out + i, at, ax, ay);
      ++i, ax += row.step_x, ay += row.step_y;
      continue;
    }
    const int n = std::min(runs.samples[r], row.count - i);
    uint32_t* out = row.out + i;
    if (plain >= 0xFF000000u) std::fill_n(out, n, plain);
    else if (plain)
      for (int k = 0; k < n; ++k) out[k] = over(plain, out[k]);
    i += n;
    ax += n * row.step_x;
    ay += n * row.step_y;
  }
}

}  // namespace

void fill_pixels(uint32_t* out, int count, uint32_t value) {
  for (int i = 0; i < count; ++i) out[i] = value;
}

void bilinear_row(const TurnedSource& source, const PlainRuns& runs, const TurnedRow& row) { row_of(source, runs, row); }

namespace {

// Every sample of the row interpolated, and stored (`opaque`) or put over the target.
template <bool opaque>
void every_sample(const TurnedSource& source, const TurnedRow& row) {
  const int padded_width = source.width + 2;
  const uint32_t* pixels = source.padded.data();
  const int32_t step_x = row.step_x, step_y = row.step_y;
  uint32_t* out = row.out;
  int32_t ax = row.ax, ay = row.ay;
  for (int i = 0; i < row.count; ++i, ax += step_x, ay += step_y) {
    const uint32_t value = interpolate_block(pixels + block_at(padded_width, ax, ay), padded_width,
                                             static_cast<uint32_t>(ax >> 9) & 127, static_cast<uint32_t>(ay >> 9) & 127);
    if (opaque) out[i] = value;
    else put(out + i, value);
  }
}

}  // namespace

void inner_row(const TurnedSource& source, const TurnedRow& row) { every_sample<true>(source, row); }
void edge_row(const TurnedSource& source, const TurnedRow& row) { every_sample<false>(source, row); }

}  // namespace bench
