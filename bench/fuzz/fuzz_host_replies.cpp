// Any bytes as what a gauge host says, line by line: its start, then replies, each opened by a
// line whose first byte picks the request it answers ("s" a step, "n" a named cell's write, "k"
// the kill). Module code runs in the host and can write anything there. A MalformedReply is the
// answer to a line the bench refuses; what it takes must be what the readers promise: known
// kinds, at most max_gauge_elements elements and max_named_cells cells, each cell once, every
// index within the counts the start gave, one report per element, variable and cell, texts only
// for elements that show one, a bounded list of errors, and messages on one line.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "bench/file/element_kinds.h"
#include "bench/file/element_tree.h"
#include "bench/fuzz/fuzz_check.h"
#include "bench/runner/host_protocol.h"
#include "bench/runner/host_replies.h"

using bench::fuzz::check;

namespace {

// The next line of the input, without its end; false at its end.
bool next_line(std::string_view& input, std::string_view& line) {
  if (input.empty()) return false;
  const size_t end = input.find('\n');
  line = input.substr(0, end);
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  return true;
}

void check_errors(const bench::ReportedErrors& errors) {
  check(errors.first.size() <= bench::ReportedErrors::kept && errors.first.size() <= errors.count);
}

void check_frame(const bench::StepReader& reader, const bench::InstallReader& install) {
  const bench::RemoteFrame& frame = reader.frame;
  check(frame.image_flags.size() == install.elements.size());
  std::set<std::pair<size_t, size_t>> seen;
  for (const bench::RemoteValue& v : frame.values) {
    check(v.element < install.elements.size());
    check(v.variable < bench::element_kind(install.elements[v.element].kind)->variables.size());
    check(seen.insert({v.element, v.variable}).second);
  }
  for (const auto& [element, text] : frame.texts) {
    check(element < install.elements.size());
    check(bench::element_kind(install.elements[element].kind)->text);
  }
  for (const auto& [name, value] : frame.named_cells) {
    bool registered = false;
    for (const std::string& cell : install.named_cells) registered |= cell == name;
    check(registered);
  }
  check_errors(reader.errors);
}

// Feeds lines to the reader until it says its reply is complete; false if the input ended first.
template <class Reader>
bool read_reply(Reader& reader, std::string_view& input) {
  for (std::string_view line; next_line(input, line);) {
    (void)bench::last_word(line);  // as the bench reads every line first
    if (reader.read(line)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  try {
    bench::InstallReader install;
    if (!read_reply(install, input)) return 0;
    check(install.elements.size() <= bench::max_gauge_elements);
    for (const bench::RemoteElement& e : install.elements) check(bench::element_kind(e.kind) != nullptr);
    check(install.named_cells.size() <= bench::protocol::max_named_cells);
    check(std::set<std::string>(install.named_cells.begin(), install.named_cells.end()).size() ==
          install.named_cells.size());
    check_errors(install.errors);
    for (std::string_view selector; next_line(input, selector);) {
      if (selector.starts_with("s")) {
        bench::StepReader step(install.elements, install.named_cells);
        if (!read_reply(step, input)) return 0;
        check_frame(step, install);
      } else if (selector.starts_with("n")) {
        bench::NamedReader named;
        if (!read_reply(named, input)) return 0;
      } else if (selector.starts_with("k")) {
        bench::KillReader kill;
        if (!read_reply(kill, input)) return 0;
        check_errors(kill.errors);
      }
    }
  } catch (const bench::MalformedReply& e) {
    check(std::string_view(e.what()).find('\n') == std::string_view::npos);
  }
  return 0;
}
