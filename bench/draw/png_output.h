#pragma once
// Pictures as files: a surface encoded as PNG, a series of equal-sized frames as one animated PNG
// (APNG, which viewers without animation show as its first frame), and writing without ever
// leaving a partial file under the final name.
#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

std::vector<uint8_t> encode_png(cairo_surface_t* surface);

// Joins PNG-encoded frames of one size and pixel format into an APNG that shows each frame for
// delay_ms milliseconds and loops. Throws BenchError if the frames differ in size or format.
std::vector<uint8_t> encode_animated_png(const std::vector<std::vector<uint8_t>>& frames, uint16_t delay_ms);

// Writes the bytes to a temporary file in the same directory and renames it over the path.
// Throws BenchError naming the path and the reason.
void write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace bench
