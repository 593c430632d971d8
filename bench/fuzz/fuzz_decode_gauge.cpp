// Any bytes as a module file whose gauge is decoded from the file alone: the image laid out with
// its relocations, the records followed and copied into the arena, the tree walked there, and
// the install routine's references searched. A BenchError is the answer to a bad module; any
// other exception, a sanitizer report or a broken promise of the decoder is a crash.
#include <cstddef>
#include <cstdint>
#include <span>

#include "bench/file/decoded_gauge.h"
#include "bench/file/install_references.h"
#include "bench/file/module_file.h"
#include "bench/sys/bench_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const bench::ModuleFile file = bench::parse_module_file(std::span(data, size), "fuzz input");
    const bench::DecodedGauge gauge = bench::decode_gauge(file);
    // Every element and every list it names lie in the arena, and every variable too.
    for (const bench::ElementNode& node : gauge.elements()) {
      if (!gauge.contains(node.element, bench::element_kind(node.element->kind)->record_size)) __builtin_trap();
      for (const bench::ElementVariable& v : bench::element_variables(node.element)) {
        if (!gauge.contains(v.variable, sizeof(TokenVar))) __builtin_trap();
        if (v.callback && !gauge.code_offset_of(v.callback)) __builtin_trap();
      }
    }
    if (gauge.gauge_name().size() > bench::max_gauge_name_length) __builtin_trap();
    bench::find_install_references(gauge);
  } catch (const bench::BenchError&) {
  }
  return 0;
}
