#pragma once
// Pictures as PNG bytes: pixels encoded as a lossless PNG, and equal-sized frames joined into one
// animated PNG (APNG, which viewers without animation show as its first frame), either at once or
// streamed frame by frame.
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// Pixels as cairo keeps an ARGB32 image: premultiplied, one native-endian 0xAARRGGBB word each,
// `stride` bytes from one row to the next.
struct PixelRows {
  const uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
};

// The pixels of an ARGB32 image surface, flushed; throws BenchError for any other surface.
PixelRows pixel_rows(cairo_surface_t* surface);

// Deflate's levels as the encoder takes them: 0 stores the rows uncompressed, 12 makes the
// smallest files in the longest time. The default is chosen for speed, where users wait: with
// libdeflate 1.14 and the encoder's buffers kept, level 1 encodes the flight display's frames
// 1.4 times as fast as level 2 and a panel's windows 1.3 times, for files 3 % larger (level 4
// takes 1.1 times level 2's time for files 8 % smaller); play-encode-perf --levels measures them.
constexpr int png_level_min = 0, png_level_max = 12;
constexpr int png_default_level = 1;

// Encodes the pixels as an 8-bit PNG that decodes to the same straight colours: RGB when every
// pixel is opaque, RGBA otherwise, deflated at `level`. Each call is independent, so that several
// threads may encode at once. `on_rows`, when given, is told how many rows are done as the work
// goes, so that a long encoding can show its progress. Throws BenchError for a level out of range.
std::vector<uint8_t> encode_png(const PixelRows& pixels, int level = png_default_level,
                                const std::function<void(int rows_done)>& on_rows = {});
std::vector<uint8_t> encode_png(cairo_surface_t* surface, int level = png_default_level,
                                const std::function<void(int rows_done)>& on_rows = {});

// Writes an animated PNG that loops, one frame at a time, to `sink`, holding no frame after
// add() returns. The frames are PNGs of one size and pixel format, such as encode_png makes.
class AnimatedPngWriter {
 public:
  using Sink = std::function<void(const uint8_t* data, size_t size)>;
  AnimatedPngWriter(Sink sink, uint32_t frame_count);

  // Adds the next frame, shown for `delay_ms` milliseconds. Throws BenchError if it is not a
  // PNG, or differs from the first frame in size or pixel format, or is one more than announced.
  void add(const std::vector<uint8_t>& png, uint16_t delay_ms);
  // Ends the file; throws BenchError if fewer frames were added than announced.
  void finish();

 private:
  void put_chunk(const char* type, const uint8_t* data, size_t size);
  Sink sink_;
  uint32_t frame_count_;
  uint32_t frames_added_ = 0;
  uint32_t sequence_ = 0;
  std::vector<uint8_t> header_;
  std::vector<uint8_t> scratch_;
};

// Joins PNG-encoded frames of one size and pixel format into an APNG that shows each frame for
// its delay in milliseconds (one delay for all, or one per frame) and loops. Throws BenchError if
// the frames differ in size or format.
std::vector<uint8_t> encode_animated_png(const std::vector<std::vector<uint8_t>>& frames,
                                         const std::vector<uint16_t>& delays_ms);

}  // namespace bench
