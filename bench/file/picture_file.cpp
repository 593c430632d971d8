/*
 * Reads a picture file whole, chooses the decoder by its opening bytes and puts the path in front
 * of the decoder's error.
 */
#include <algorithm>

#include "bench/file/picture.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/bounded_file.h"

namespace bench {

namespace {

const uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool is_png(std::span<const uint8_t> first) {
  return first.size() >= 8 && std::equal(png_signature, png_signature + 8, first.begin());
}
bool is_bmp(std::span<const uint8_t> first) { return first.size() >= 2 && first[0] == 'B' && first[1] == 'M'; }

}  // namespace

Picture read_picture_file(const std::string& path) {
  const std::vector<uint8_t> bytes =
      read_regular_file(path, max_picture_file_size, "picture", [&](std::span<const uint8_t> first) {
        if (!is_png(first) && !is_bmp(first))
          throw BenchError(path + ": not a PNG or BMP file (its first bytes are neither's signature)");
      });
  // Only decoding is inside the try: the decoders never see the path, while the signature check's
  // message above already begins with it and would name it twice.
  try {
    return is_png(bytes) ? decode_png(bytes) : decode_bmp(bytes, true);
  } catch (const BenchError& e) {
    throw BenchError(path + ": " + e.what());
  }
}

}  // namespace bench
