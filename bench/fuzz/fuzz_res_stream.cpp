// Any bytes as a compiled .res stream, the resources of a native module. A BenchError is the
// answer to a malformed stream; anything else is a crash.
#include <cstddef>
#include <cstdint>
#include <span>

#include "bench/file/module_file.h"
#include "bench/sys/bench_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const auto resources = bench::parse_res_stream(std::span(data, size));
    // Each resource's data is a distinct slice of the stream.
    size_t resource_bytes = 0;
    for (const auto& resource : resources) resource_bytes += resource.data.size();
    if (resource_bytes > size) __builtin_trap();
  } catch (const bench::BenchError&) {
  }
  return 0;
}
