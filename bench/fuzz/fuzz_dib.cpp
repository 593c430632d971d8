// Any bytes as a bitmap resource (a DIB without its file header). A BenchError is the answer to
// a bitmap the bench cannot show; anything else, or an image whose pixels cannot all be looked
// up, is a crash.
#include <cstddef>
#include <cstdint>
#include <span>

#include "bench/file/dib_image.h"
#include "bench/sys/bench_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const bench::DibImage image = bench::decode_dib(std::span(data, size));
    if (image.width() <= 0 || image.height() <= 0 || image.palette.size() != 256 ||
        image.indices.size() != static_cast<size_t>(image.width()) * static_cast<size_t>(image.height())) {
      __builtin_trap();
    }
    // The corners, read the way the drawing code reads pixels.
    volatile uint8_t corner = image.at(0, 0).r;
    corner = image.at(image.width() - 1, image.height() - 1).r;
    (void)corner;
  } catch (const bench::BenchError&) {
  }
  return 0;
}
