/*
 * Writes and reads the text lines that carry the check mode's results from the gauge host to the
 * bench. The writing functions build a whole line with its newline; parse_report_line splits a
 * line into words, picks the kind by the first word and the word count, and gives nothing for a
 * line that does not fit. offsets_word and offsets_from_word are the two ends of the offset list,
 * and check_line sorts and trims its offsets to what the reading end accepts.
 */
#include "bench/runner/contract_protocol.h"

#include <algorithm>
#include <charconv>

#include "bench/runner/host_protocol.h"

namespace bench::contract {

namespace {

std::string_view result_word(Result r) {
  switch (r) {
    case Result::ok: return word::ok;
    case Result::fail: return word::fail;
    case Result::skip: return word::skip;
  }
  // Reached only if r holds a value outside the three, which then reads as a failure.
  return word::fail;
}

std::string offsets_word(const std::vector<uint32_t>& at) {
  if (at.empty()) return "-";
  std::string text;
  for (uint32_t offset : at) {
    // Eight hex digits are the most a 32-bit offset takes, so the conversion cannot run out of
    // room.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, offset, 16).ptr;
    if (!text.empty()) text += ',';
    text.append(digits, end);
  }
  return text;
}

// At most this many offsets in a line: far more than a report tells.
constexpr size_t max_offsets = 256;

std::optional<std::vector<uint32_t>> offsets_from_word(std::string_view word) {
  std::vector<uint32_t> at;
  if (word == "-") return at;
  while (!word.empty()) {
    const size_t comma = word.find(',');
    const std::string_view one = word.substr(0, comma);
    uint32_t offset = 0;
    const auto [end, error] = std::from_chars(one.data(), one.data() + one.size(), offset, 16);
    // The whole piece must be hex digits: 1g stops short of its end and is refused.
    if (one.empty() || error != std::errc() || end != one.data() + one.size()) return std::nullopt;
    // Strictly ascending, so 1a,1b passes while 1b,1a and 1a,1a do not.
    if (at.size() == max_offsets || (!at.empty() && offset <= at.back())) return std::nullopt;
    at.push_back(offset);
    if (comma == std::string_view::npos) break;
    word.remove_prefix(comma + 1);
    // A comma with nothing after it is refused.
    if (word.empty()) return std::nullopt;
  }
  return at;
}

}  // namespace

std::string running_line(std::string_view check) {
  return std::string(word::running) + " " + std::string(check) + "\n";
}

std::string check_line(const CheckLine& line) {
  std::vector<uint32_t> at = line.at;
  std::sort(at.begin(), at.end());
  // unique drops only equal neighbours, so the sort must come first: 30, 10, 30 becomes 10, 30.
  at.erase(std::unique(at.begin(), at.end()), at.end());
  if (at.size() > max_offsets) at.resize(max_offsets);
  return std::string(word::check) + " " + line.name + " " + std::string(result_word(line.result)) + " " +
         protocol::hex_bytes(line.found) + " " + offsets_word(at) + "\n";
}

std::string checked_line() { return std::string(word::checked) + "\n"; }

std::optional<ReportLine> parse_report_line(std::string_view text) {
  const auto w = protocol::words(text);
  if (w.empty() || std::any_of(w.begin(), w.end(), [](std::string_view word) { return word.empty(); }))
    return std::nullopt;
  ReportLine line;
  if (w[0] == word::checked && w.size() == 1) {
    line.kind = ReportLine::Kind::checked;
    return line;
  }
  if (w[0] == word::running && w.size() == 2) {
    line.kind = ReportLine::Kind::running;
    line.check.name = std::string(w[1]);
    return line;
  }
  if (w[0] == word::check && w.size() == 5) {
    line.kind = ReportLine::Kind::check;
    line.check.name = std::string(w[1]);
    if (w[2] == word::ok)
      line.check.result = Result::ok;
    else if (w[2] == word::fail)
      line.check.result = Result::fail;
    else if (w[2] == word::skip)
      line.check.result = Result::skip;
    else
      return std::nullopt;
    const auto found = protocol::bytes_from_hex(w[3]);
    const auto at = offsets_from_word(w[4]);
    if (!found || !at) return std::nullopt;
    line.check.found = *found;
    line.check.at = *at;
    return line;
  }
  // These opening words are the host protocol's own; word::fail above is a check's result, not a
  // kind of line.
  if (w.size() == 2 &&
      (w[0] == protocol::word::fail || w[0] == protocol::word::crash || w[0] == protocol::word::hang)) {
    const auto message = protocol::bytes_from_hex(w[1]);
    if (!message) return std::nullopt;
    line.kind = w[0] == protocol::word::fail    ? ReportLine::Kind::fail
                : w[0] == protocol::word::crash ? ReportLine::Kind::crash
                                                : ReportLine::Kind::hang;
    line.text = *message;
    return line;
  }
  return std::nullopt;
}

}  // namespace bench::contract
