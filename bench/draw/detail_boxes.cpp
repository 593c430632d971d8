#include "bench/draw/detail_boxes.h"

#include <algorithm>
#include <cstddef>

namespace bench {

namespace {

// Detail is first gathered in tiles of this many blocks a side, each 8-connected group of tiles
// giving the tight box of its detail blocks.
constexpr int tile_side = 2;
// Past this many groups the detail is noise rather than shapes: one box round all of it.
constexpr size_t max_groups = 256;
// What a box costs a frame, in samples looked at: its area, and for each target row it crosses
// (about its width plus its height, whatever the turn) the work of finding its span there.
constexpr long row_cost = 4;

long area(const DetailBox& b) { return long(b.x1 - b.x0) * (b.y1 - b.y0); }
long cost(const DetailBox& b) { return area(b) + row_cost * ((b.x1 - b.x0) + (b.y1 - b.y0)); }
DetailBox joined(const DetailBox& a, const DetailBox& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}
bool overlap(const DetailBox& a, const DetailBox& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

}  // namespace

std::vector<DetailBox> detail_boxes(const std::vector<uint8_t>& reach, int columns, int rows) {
  // The inner blocks, whose four pixels are all the bitmap's: columns 1 to columns - 3, rows 1 to rows - 3.
  const int inner_columns = columns - 3, inner_rows = rows - 3;
  if (inner_columns < 1 || inner_rows < 1) return {};
  const int tiles_x = (inner_columns + tile_side - 1) / tile_side, tiles_y = (inner_rows + tile_side - 1) / tile_side;
  // Each tile's tight box of detail blocks, or an empty one.
  std::vector<DetailBox> tiles(static_cast<size_t>(tiles_x) * tiles_y, DetailBox{0, 0, 0, 0});
  for (int y = 1; y <= inner_rows; ++y)
    for (int x = 1; x <= inner_columns; ++x) {
      if (reach[static_cast<size_t>(y) * columns + x] != 0) continue;
      DetailBox& t = tiles[static_cast<size_t>((y - 1) / tile_side) * tiles_x + (x - 1) / tile_side];
      t = area(t) == 0 ? DetailBox{x, y, x + 1, y + 1} : joined(t, DetailBox{x, y, x + 1, y + 1});
    }

  std::vector<DetailBox> boxes;
  std::vector<uint8_t> seen(tiles.size(), 0);
  std::vector<int> pending;
  for (size_t start = 0; start < tiles.size(); ++start) {
    if (seen[start] || area(tiles[start]) == 0) continue;
    if (boxes.size() == max_groups) {
      DetailBox all = boxes.front();
      for (const DetailBox& t : tiles)
        if (area(t) != 0) all = joined(all, t);
      return {all};
    }
    DetailBox group = tiles[start];
    seen[start] = 1;
    pending.assign(1, static_cast<int>(start));
    while (!pending.empty()) {
      const int at = pending.back();
      pending.pop_back();
      group = joined(group, tiles[at]);
      const int tx = at % tiles_x, ty = at / tiles_x;
      for (int ny = std::max(ty - 1, 0); ny <= std::min(ty + 1, tiles_y - 1); ++ny)
        for (int nx = std::max(tx - 1, 0); nx <= std::min(tx + 1, tiles_x - 1); ++nx) {
          const int next = ny * tiles_x + nx;
          if (!seen[next] && area(tiles[next]) != 0) {
            seen[next] = 1;
            pending.push_back(next);
          }
        }
    }
    boxes.push_back(group);
  }

  // Join boxes that overlap (the boxes must stay disjoint, so that no sample is drawn twice) and
  // boxes that cost less joined than apart, best saving first, until no pair is left to join.
  for (;;) {
    size_t best_a = 0, best_b = 0;
    long best_saving = -1;
    bool must = false;
    for (size_t a = 0; a < boxes.size() && !must; ++a)
      for (size_t b = a + 1; b < boxes.size(); ++b) {
        if (overlap(boxes[a], boxes[b])) {
          best_a = a, best_b = b, must = true;
          break;
        }
        const long saving = cost(boxes[a]) + cost(boxes[b]) - cost(joined(boxes[a], boxes[b]));
        if (saving > best_saving) best_a = a, best_b = b, best_saving = saving;
      }
    if (!must && best_saving < 0) break;
    boxes[best_a] = joined(boxes[best_a], boxes[best_b]);
    boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(best_b));
  }
  return boxes;
}

}  // namespace bench
