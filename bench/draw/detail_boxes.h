#pragma once
// The parts of a bitmap that are not its plain ground, as a few rectangles of its 2 x 2 block
// grid: a turned blit that has filled a bitmap's span with the ground draws only the samples that
// fall in these, instead of looking at every sample of the span.
#include <cstdint>
#include <vector>

namespace bench {

struct DetailBox {
  int x0, y0, x1, y1;  // blocks x0 <= x < x1, y0 <= y < y1 of the padded grid
};

// The boxes, pairwise disjoint, that hold every block of the padded grid's inner part (the blocks
// whose four pixels are all the bitmap's: columns 1 to columns - 3, rows 1 to rows - 3) whose
// plain reach is 0; `reach` has columns x rows entries.
// A grid whose detail would take too many boxes gets one box round all of it.
std::vector<DetailBox> detail_boxes(const std::vector<uint8_t>& reach, int columns, int rows);

}  // namespace bench
