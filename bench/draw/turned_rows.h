#pragma once
// The inner loop of the turned blit: one row of target pixels, bilinear, whose sample points all
// lie where at least one of their four neighbours is in the bitmap. Where a sample falls on the
// bitmap's plain ground (or its clear part), the plain reach of its block says how many samples
// after it are plain too, and that run is filled at once; only the pixels near the bitmap's
// detail are looked at one by one.
#include <cstdint>

#include "turned_blit.h"

namespace bench {

// For one pair of steps, how many samples from one in a block of each plain reach are plain.
struct PlainRuns {
  PlainRuns(int32_t step_x, int32_t step_y);
  int32_t samples[256];
};

struct TurnedRow {
  uint32_t* out;           // the row's first target pixel
  int count;               // pixels in the row
  int32_t ax, ay;          // the first sample point less half a pixel, 16.16 fixed point, in bitmap pixels
  int32_t step_x, step_y;  // from one target pixel to the next
};

// Sets `count` pixels to `value` (compiled for speed: this is a whole row of a turned bitmap).
void fill_pixels(uint32_t* out, int count, uint32_t value);

void bilinear_row(const TurnedSource& source, const PlainRuns& runs, const TurnedRow& row);

// A row of an opaque bitmap whose samples' four neighbours all lie in it: every sample
// interpolated and stored, with no look at the blocks (a flat block interpolates to its value),
// so that no branch waits on the bitmap's detail.
void inner_row(const TurnedSource& source, const TurnedRow& row);
// A few samples of a row by an opaque bitmap's edge: each interpolated and put over the target.
void edge_row(const TurnedSource& source, const TurnedRow& row);

}  // namespace bench
