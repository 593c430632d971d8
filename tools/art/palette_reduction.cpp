/*
 * Hands the reduction to the bench's own routine, converting the art's colours to the bench's type
 * on the way in and the palette back on the way out.
 */
#include "tools/art/palette_reduction.h"

#include <stdexcept>

#include "bench/file/palette_reduction.h"
#include "bench/sys/bench_error.h"

namespace art {

IndexedImage reduce_to_palette(int width, int height, const std::vector<Colour>& pixels,
                               const std::vector<Colour>& exact_colours) {
  const auto to_bench = [](const std::vector<Colour>& colours) {
    std::vector<bench::Rgb> out;
    out.reserve(colours.size());
    for (const Colour& c : colours) out.push_back({c.r, c.g, c.b});
    return out;
  };
  bench::IndexedImage reduced;
  try {
    reduced = bench::reduce_to_palette(width, height, to_bench(pixels), to_bench(exact_colours));
  } catch (const bench::BenchError& e) {
    // Callers are promised std::invalid_argument, so the bench's error type is replaced here and
    // just its message kept.
    throw std::invalid_argument(e.what());
  }
  IndexedImage image{width, height, {}, std::move(reduced.indices)};
  // Only the indices were moved out of reduced above, so its palette can still be read.
  for (size_t i = 0; i < image.palette.size(); ++i)
    image.palette[i] = {reduced.palette[i].r, reduced.palette[i].g, reduced.palette[i].b};
  return image;
}

}  // namespace art
