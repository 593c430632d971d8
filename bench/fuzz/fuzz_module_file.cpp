// Any bytes as a module file (PE32 or ELF64). A BenchError is the answer to a bad file; any
// other exception, a sanitizer report or a broken promise of the reader is a crash.
#include <cstddef>
#include <cstdint>
#include <span>

#include "bench/file/module_file.h"
#include "bench/sys/bench_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const bench::ModuleFile module = bench::parse_module_file(std::span(data, size), "fuzz input");
    // Resources do not overlap, so together they cannot hold more bytes than the file.
    size_t resource_bytes = 0;
    for (const auto& resource : module.resources) resource_bytes += resource.data.size();
    if (resource_bytes > size) __builtin_trap();
    bench::find_resource(module, bench::resource_type_version, 1);
  } catch (const bench::BenchError&) {
  }
  return 0;
}
