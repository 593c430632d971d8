// Any bytes as a VS_VERSIONINFO record. A BenchError is the answer to a malformed record;
// anything else is a crash.
#include <cstddef>
#include <cstdint>
#include <span>

#include "bench/file/module_file.h"
#include "bench/sys/bench_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    bench::parse_version_info(std::span(data, size));
  } catch (const bench::BenchError&) {
  }
  return 0;
}
