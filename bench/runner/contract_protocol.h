#pragma once
// The lines of the gauge host's check mode (contract_run.h), in the host protocol's form
// (host_protocol.h): words separated by single spaces, texts as hex bytes. Both ends write and
// read them through these, and the bench reads every line strictly.
//
//   running CHECK                 the check that a crash or hang from here on fails
//   check NAME RESULT FOUND AT    RESULT ok, fail or skip; AT the module offsets of the
//                                 instructions the failures were at, comma-separated hex, or "-"
//   checked                       every check reported
//
// A module that cannot be loaded or walked gives "fail TEXT" instead; module code that crashes
// or overruns its time, "crash TEXT" or "hang TEXT" (host_protocol.h's words).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench::contract {

namespace word {
inline constexpr std::string_view running = "running", check = "check", checked = "checked";
inline constexpr std::string_view ok = "ok", fail = "fail", skip = "skip";
}  // namespace word

enum class Result { ok, fail, skip };

struct CheckLine {
  std::string name;
  Result result = Result::ok;
  std::string found;
  std::vector<uint32_t> at;  // ascending
};

// One line the host writes, ended by a newline.
std::string running_line(std::string_view check);
std::string check_line(const CheckLine& line);
std::string checked_line();

// A line the bench has read from the host, or nothing if it is none of the check mode's.
struct ReportLine {
  enum class Kind { running, check, checked, fail, crash, hang };
  Kind kind = Kind::checked;
  CheckLine check;   // for a check line; `check.name` also for a running line
  std::string text;  // for fail, crash and hang
};
std::optional<ReportLine> parse_report_line(std::string_view line);

}  // namespace bench::contract
