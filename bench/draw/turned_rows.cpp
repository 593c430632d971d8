#include "bench/draw/turned_rows.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cwchar>

#include "bench/draw/pixel_arithmetic.h"

namespace bench {

namespace {

// One target pixel: its block's value where the block is flat, else interpolated.
inline void one_pixel(const TurnedSource& source, uint32_t* out, size_t at, int32_t ax, int32_t ay) {
  const uint8_t block = source.blocks[at];
  if (block != mixed_block) return put(out, source.flat_values[block]);
  const int padded_width = source.width + 2;
  const uint32_t* p = source.padded.data() + at;
  put(out,
      interpolate_block(p, padded_width, static_cast<uint32_t>(ax >> 9) & 127, static_cast<uint32_t>(ay >> 9) & 127));
}

}  // namespace

PlainRuns::PlainRuns(int32_t step_x, int32_t step_y) {
  // Sample i + k lies less than k x stride from sample i on either axis, so its block is at most
  // floor(k x stride) + 1 blocks away: plain while that is below the reach, that is for
  // k <= (reach - 2) / stride.
  // (Multiplied by the stride's inverse and truncated, as every term is positive: a library call
  // a table entry costs more than the rest of a needle's frame. The factor below 1 keeps any
  // rounding from counting a sample too many.)
  const double stride = std::max({std::abs(double(step_x)), std::abs(double(step_y)), 1.0}) / 65536.0;
  const double per_block = (1 - 1e-12) / stride;
  samples[0] = samples[1] = 1;
  for (int reach = 2; reach < 256; ++reach)
    samples[reach] = 1 + static_cast<int32_t>(std::min((reach - 2) * per_block, 1e6));
}

void fill_pixels(uint32_t* out, int count, uint32_t value) {
  // The C library's wide fill is written for each processor's widest stores (and chosen when the
  // program starts); a wide character is a 32-bit word here.
  static_assert(sizeof(wchar_t) == sizeof(uint32_t));
  if (count > 0) std::wmemset(reinterpret_cast<wchar_t*>(out), static_cast<wchar_t>(value), static_cast<size_t>(count));
}

void bilinear_row(const TurnedSource& source, const PlainRuns& runs, const TurnedRow& row) {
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
    if (plain >= 0xFF000000u)
      std::fill_n(out, n, plain);
    else if (plain)
      for (int k = 0; k < n; ++k) out[k] = over(plain, out[k]);
    i += n;
    ax += n * row.step_x;
    ay += n * row.step_y;
  }
}

}  // namespace bench
