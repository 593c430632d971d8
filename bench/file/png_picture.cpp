// Decoding a PNG file through libpng's simplified reader, which takes every colour type and bit
// depth and gives straight 8-bit RGBA. The size the header gives is checked before any pixel is
// decoded.
#include <png.h>

#include <memory>

#include "bench/file/dib_image.h"
#include "bench/file/picture.h"
#include "bench/sys/bench_error.h"

namespace bench {

Picture decode_png(std::span<const uint8_t> bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // Frees what libpng holds for the image on every way out.
  const std::unique_ptr<png_image, void (*)(png_image*)> held(&image, [](png_image* i) { png_image_free(i); });
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    throw BenchError(std::string("not a PNG it can read: ") + image.message);
  if (uint64_t{image.width} * image.height > max_bitmap_pixels)
    throw BenchError(std::to_string(image.width) + " x " + std::to_string(image.height) + " pixels are more than the " +
                     std::to_string(max_bitmap_pixels) + " a gauge bitmap may have");
  image.format = PNG_FORMAT_RGBA;
  Picture picture;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.format = "PNG";
  picture.pixels.resize(static_cast<size_t>(image.width) * image.height);
  if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr))
    throw BenchError(std::string("the PNG's pixels do not decode: ") + image.message);
  return picture;
}

}  // namespace bench
