// Any bytes as a window background's .bmp file. A BenchError is the answer to a file the bench
// refuses; a bitmap it accepts has the size it states, within the limits, and opaque pixels.
// Anything else (a read outside the bytes, a crash) is a failure.
#include <cstddef>
#include <cstdint>
#include <span>

#include "bench/file/window_bitmap.h"
#include "bench/fuzz/fuzz_check.h"
#include "bench/sys/bench_error.h"

using bench::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const bench::WindowBitmap bitmap = bench::decode_window_bitmap(std::span<const uint8_t>(data, size));
    check(bitmap.width >= 1 && bitmap.width <= bench::max_window_bitmap_side);
    check(bitmap.height >= 1 && bitmap.height <= bench::max_window_bitmap_side);
    check(bitmap.pixels.size() == size_t(bitmap.width) * size_t(bitmap.height));
    for (uint32_t p : bitmap.pixels) check(p >> 24 == 0xFF);
  } catch (const bench::BenchError&) {
  }
  return 0;
}
