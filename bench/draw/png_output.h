#pragma once
// Pictures as PNG bytes: a surface encoded as PNG, and a series of equal-sized frames as one
// animated PNG (APNG, which viewers without animation show as its first frame).
#include <cairo.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace bench {

// Encodes an ARGB32 image surface as an 8-bit RGBA PNG. `on_rows`, when given, is told how many
// rows are encoded as the work goes, so that a long encoding can show its progress.
std::vector<uint8_t> encode_png(cairo_surface_t* surface, const std::function<void(int rows_done)>& on_rows = {});

// Joins PNG-encoded frames of one size and pixel format into an APNG that shows each frame for
// its delay in milliseconds (one delay for all, or one per frame) and loops. Throws BenchError if
// the frames differ in size or format.
std::vector<uint8_t> encode_animated_png(const std::vector<std::vector<uint8_t>>& frames,
                                         const std::vector<uint16_t>& delays_ms);

}  // namespace bench
