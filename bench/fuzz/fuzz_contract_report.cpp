// Any bytes as what a gauge host says in its check mode, line by line. Module code runs in the
// host and can write anything there. A line the bench takes must be what the reader promises:
// one of the check mode's kinds, offsets ascending and at most 256 of them, texts as they
// travel, and written again it reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bench/fuzz/fuzz_check.h"
#include "bench/runner/contract_protocol.h"

using bench::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    const size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    const auto report = bench::contract::parse_report_line(line);
    if (!report || report->kind != bench::contract::ReportLine::Kind::check) continue;
    const bench::contract::CheckLine& c = report->check;
    check(c.at.size() <= 256);
    for (size_t i = 1; i < c.at.size(); ++i) check(c.at[i - 1] < c.at[i]);
    check(!c.name.empty() && c.name.find(' ') == std::string_view::npos);
    std::string written = bench::contract::check_line(c);
    check(!written.empty() && written.back() == '\n');
    written.pop_back();  // the reader is handed lines without their end
    const auto again = bench::contract::parse_report_line(written);
    check(again && again->check.name == c.name && again->check.result == c.result && again->check.found == c.found &&
          again->check.at == c.at);
  }
  return 0;
}
