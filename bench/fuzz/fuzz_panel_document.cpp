// Any bytes as a panel configuration's document: they must come back byte for byte; setting a
// value or a field to what it holds changes nothing; and an edit of one line (a value set, a gauge
// line added, a line removed) leaves every other line's bytes as they were, and reads back as the
// line it wrote. A BenchError is the answer to an edit the document refuses; anything else is a
// crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bench/fuzz/fuzz_check.h"
#include "bench/sys/bench_error.h"
#include "bench/view/panel_document.h"

using bench::cli::PanelDocument;
using bench::fuzz::check;
using Kind = bench::cli::PanelDocumentLine::Kind;

namespace {

// Whether the lines of `a` and `b` are the same but for line `changed` of `a` (not in `b` when
// `removed`, else another text there), and for a last line's missing end, which an added line gives.
bool same_but(const PanelDocument& a, const PanelDocument& b, size_t changed, bool removed) {
  const auto& x = a.lines();
  const auto& y = b.lines();
  if (y.size() != x.size() - (removed ? 1 : 0)) return false;
  for (size_t i = 0, j = 0; i < x.size(); ++i) {
    if (i == changed) {
      if (!removed) ++j;
      continue;
    }
    if (x[i].text != y[j].text) return false;
    const auto last = [](const std::string& e) { return e.empty() || e == "\r"; };
    if (x[i].ending != y[j].ending && !last(x[i].ending) && !last(y[j].ending)) return false;
    ++j;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const PanelDocument doc(bytes);
  check(doc.text() == bytes);
  check(PanelDocument(doc.text()).lines().size() == doc.lines().size());

  for (size_t i = 0; i < doc.lines().size(); ++i) {
    const auto& line = doc.lines()[i];
    check(line.section < static_cast<int>(doc.sections().size()));
    check(i + 1 == doc.lines().size() ? bytes.ends_with(line.ending) : line.ending.ends_with('\n'));
    if (line.kind != Kind::entry) continue;
    // The same value and the same fields written again: not a byte moves.
    try {
      PanelDocument same = doc;
      same.set_value(i, line.part(line.value));
      const auto fields = same.fields(i);
      for (size_t f = 0; f < fields.size(); ++f) same.set_field(i, f, std::string(same.lines()[i].part(fields[f])));
      check(same.text() == bytes);
    } catch (const bench::BenchError&) {
    }
    // One value changed: that line alone.
    PanelDocument edited = doc;
    edited.set_value(i, "1");
    check(edited.lines()[i].part(edited.lines()[i].value) == "1");
    check(same_but(doc, PanelDocument(edited.text()), i, false));
  }
  for (size_t s = 0; s < doc.sections().size() && s < 4; ++s) {
    PanelDocument added = doc;
    const size_t at = added.add_gauge_line(s, {"Dravel!SDK.FUEL", "10", "20"});
    const PanelDocument read_back(added.text());
    check(read_back.lines()[at].kind == Kind::entry);
    check(PanelDocument::gauge_number(read_back.lines()[at].part(read_back.lines()[at].name)).has_value());
    check(read_back.lines()[at].section == static_cast<int>(s));
    check(read_back.fields(at).size() == 3);
    check(same_but(read_back, doc, at, true));
  }
  // A line past the first (a gauge line stands under its section's header).
  if (doc.lines().size() > 1) {
    const size_t middle = doc.lines().size() / 2;
    PanelDocument removed = doc;
    removed.remove_line(middle);
    check(same_but(doc, PanelDocument(removed.text()), middle, true));
  }
  return 0;
}
