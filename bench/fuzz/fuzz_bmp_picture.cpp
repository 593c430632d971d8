// Any bytes as a picture a builder hands reskin: a .bmp file (its first byte's low bit set) or a
// DIB as a resource holds it. A BenchError is the answer to a picture the bench cannot read;
// anything else, or a picture whose pixels cannot all be looked up, is a crash.
#include <cstddef>
#include <cstdint>
#include <span>

#include "bench/file/picture.h"
#include "bench/sys/bench_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  try {
    const bench::Picture picture = bench::decode_bmp(std::span(data + 1, size - 1), data[0] & 1);
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height)) {
      __builtin_trap();
    }
    volatile uint8_t corner = picture.at(0, 0).r;
    corner = picture.at(picture.width - 1, picture.height - 1).a;
    (void)corner;
  } catch (const bench::BenchError&) {
  }
  return 0;
}
