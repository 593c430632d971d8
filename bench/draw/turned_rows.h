#pragma once
// The inner loop of the turned blit: one row of target pixels, bilinear, whose sample points all
// lie where at least one of their four neighbours is in the bitmap. Runs of pixels whose samples
// all fall on the bitmap's plain ground (or its clear part) are filled at once, found by counting
// the detail under the run's bounding box; only the pixels near the detail are looked at one by one.
#include <cstdint>

#include "turned_blit.h"

namespace bench {

struct TurnedRow {
  uint32_t* out;           // the row's first target pixel
  int count;               // pixels in the row
  int32_t ax, ay;          // the first sample point less half a pixel, 16.16 fixed point, in bitmap pixels
  int32_t step_x, step_y;  // from one target pixel to the next
};

void bilinear_row(const TurnedSource& source, const TurnedRow& row);

}  // namespace bench
