#pragma once
// The inner loop of the turned blit: one row of target pixels, bilinear, whose sample points all
// lie where at least one of their four neighbours is in the bitmap. Where a sample falls on the
// bitmap's plain ground (or its clear part), the plain reach of its block says how many samples
// after it are plain too, and that run is filled at once; only the pixels near the bitmap's
// detail are looked at one by one.
#include <cstdint>

#include "bench/draw/turned_blit.h"
#include "bench/draw/turned_samples.h"

namespace bench {

// For one pair of steps, how many samples from one in a block of each plain reach are plain.
struct PlainRuns {
  PlainRuns(int32_t step_x, int32_t step_y);
  int32_t samples[256];
};

// Sets `count` pixels to `value`: a row's span of a turned bitmap's ground.
void fill_pixels(uint32_t* out, int count, uint32_t value);

void bilinear_row(const TurnedSource& source, const PlainRuns& runs, const TurnedRow& row);

}  // namespace bench
