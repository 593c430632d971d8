/*
 * Checks a gauge host's replies line by line and gathers what they say. Each reader takes one line
 * per call and returns true at the line that ends its reply; anything out of form throws
 * MalformedReply through refuse. InstallReader builds the lists of elements and named cells, and
 * StepReader is given such lists to judge a step's lines against. The readers do not know the
 * words fail, crash and hang, which last_word recognises, so such a line has to be tried there
 * before a refusal is final.
 */
#include "bench/runner/host_replies.h"

#include <algorithm>
#include <climits>

#include "bench/file/element_kinds.h"
#include "bench/file/element_tree.h"
#include "bench/runner/host_protocol.h"

namespace bench {

namespace proto = protocol;
namespace word = protocol::word;

namespace {

[[noreturn]] void refuse(const std::string& why) { throw MalformedReply(why); }

std::string text_of(std::string_view hex) {
  auto text = proto::bytes_from_hex(hex);
  if (!text) refuse("a text that is not hex bytes");
  return std::move(*text);
}

int64_t number_of(std::string_view word, int64_t low, int64_t high, const char* what) {
  const auto number = proto::whole_number(word, low, high);
  if (!number)
    refuse(std::string(what) + " that is not a whole number from " + std::to_string(low) + " to " +
           std::to_string(high));
  return *number;
}

bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// The count goes on after the list of kept texts is full, so it tells how many errors came in all.
void ReportedErrors::add(std::string text) {
  if (first.size() < kept) first.push_back(std::move(text));
  ++count;
}

std::optional<LastWord> last_word(std::string_view line) {
  const auto w = proto::words(line);
  if (w.size() != 2) return std::nullopt;
  LastWord last{};
  if (w[0] == word::fail) {
    last.kind = LastWord::Kind::refused;
  } else if (w[0] == word::crash) {
    last.kind = LastWord::Kind::crashed;
  } else if (w[0] == word::hang) {
    last.kind = LastWord::Kind::hung;
  } else {
    return std::nullopt;
  }
  // A last word that is not hex is kept as it came, so that the reason for the failure is not lost
  // to a second one.
  last.text = proto::bytes_from_hex(w[1]).value_or(std::string(w[1]));
  return last;
}

// Lines may come in any order, except that elements must be numbered in sequence and the gauge's
// name must precede ready. What earlier lines stored stays in place if a later one is refused.
bool InstallReader::read(std::string_view line) {
  const auto w = proto::words(line);
  if (w.empty()) refuse("an empty line");
  if (w[0] == word::gauge && w.size() == 2) {
    // A flag of its own records this, because a gauge's name may be empty (sent as "-").
    if (named_) refuse("the gauge named twice");
    gauge_name = text_of(w[1]);
    named_ = true;
  } else if (w[0] == word::element && w.size() == 4) {
    if (elements.size() == max_gauge_elements) refuse("more than " + std::to_string(max_gauge_elements) + " elements");
    // The index must equal the number of elements so far, so an element's index on the wire is
    // also its place in the vector, which StepReader relies on.
    if (number_of(w[1], 0, INT32_MAX, "an element index") != int64_t(elements.size()))
      refuse("element " + std::string(w[1]) + " where element " + std::to_string(elements.size()) + " comes next");
    const auto kind = static_cast<int32_t>(number_of(w[2], INT32_MIN, INT32_MAX, "a kind"));
    // An unknown kind is stopped here because StepReader dereferences element_kind's result for
    // each value and text without testing it.
    if (!element_kind(kind)) refuse("an element of kind " + std::to_string(kind) + ", which the bench does not know");
    elements.push_back({kind, text_of(w[3])});
  } else if (w[0] == word::cell && w.size() == 2) {
    if (named_cells.size() == proto::max_named_cells)
      refuse("more than " + std::to_string(proto::max_named_cells) + " named cells");
    std::string name = text_of(w[1]);
    if (has(named_cells, name)) refuse("a named cell registered twice");
    named_cells.push_back(std::move(name));
  } else if (w[0] == word::error && w.size() == 2) {
    errors.add(text_of(w[1]));
  } else if (w[0] == word::ready && w.size() == 1) {
    if (!named_) refuse("ready before the gauge's name");
    return true;
  } else {
    refuse("a line the start does not have");
  }
  return false;
}

StepReader::StepReader(const std::vector<RemoteElement>& elements, const std::vector<std::string>& named_cells)
    : elements_(elements), named_cells_(named_cells), flags_seen_(elements.size()), values_seen_(elements.size()) {
  // An element whose flags the host does not send keeps 0.
  frame.image_flags.assign(elements.size(), 0);
}

size_t StepReader::element_index(std::string_view word) const {
  // Without this test the range below would run from 0 to -1, and the refusal would make no sense
  // to its reader.
  if (elements_.empty()) refuse("an element of a gauge that has none");
  return static_cast<size_t>(number_of(word, 0, int64_t(elements_.size()) - 1, "an element index"));
}

// Each element's flags, variable, text and named cell may come once at most, but none is required:
// done ends the reply whatever has been sent. The frame is filled as lines arrive, so it is
// complete only once this returns true.
bool StepReader::read(std::string_view line) {
  const auto w = proto::words(line);
  if (w.empty()) refuse("an empty line");
  if (w[0] == word::done && w.size() == 1) return true;
  if (w[0] == word::flags && w.size() == 3) {
    const size_t element = element_index(w[1]);
    const auto flags = proto::flags_from_word(w[2]);
    if (!flags) refuse("image flags that are not eight hex digits");
    if (flags_seen_[element]) refuse("the image flags of an element twice");
    flags_seen_[element] = true;
    frame.image_flags[element] = *flags;
  } else if (w[0] == word::value && w.size() == 5) {
    const size_t element = element_index(w[1]);
    const size_t variables = element_kind(elements_[element].kind)->variables.size();
    if (variables == 0) refuse("a value of an element that has no variable");
    const auto variable = static_cast<size_t>(number_of(w[2], 0, int64_t(variables) - 1, "a variable index"));
    // One bit per variable: variable 2 of an element tests and sets bit value 4, so a second value
    // for it is caught while variables 0 and 1 stay free.
    if (values_seen_[element] & (1u << variable)) refuse("the value of a variable twice");
    values_seen_[element] |= 1u << variable;
    // Both numbers are checked only for their form; an infinity or a NaN passes as sent.
    const auto sampled = proto::double_from_bits(w[3]), shown = proto::double_from_bits(w[4]);
    if (!sampled || !shown) refuse("a value that is not 16 hex digits");
    frame.values.push_back({element, variable, {*sampled, *shown}});
  } else if (w[0] == word::text && w.size() == 3) {
    const size_t element = element_index(w[1]);
    if (!element_kind(elements_[element].kind)->text) refuse("a text of an element that shows none");
    std::string text = text_of(w[2]);
    // emplace leaves an existing entry alone and says so in second, which makes the insertion
    // itself the test for a duplicate.
    if (!frame.texts.emplace(element, std::move(text)).second) refuse("the text of an element twice");
  } else if (w[0] == word::cell && w.size() == 3) {
    std::string name = text_of(w[1]);
    // Names are compared after decoding, so upper and lower case hex digits for the same bytes
    // name the same cell.
    if (!has(named_cells_, name)) refuse("a named cell the gauge did not register");
    const auto value = static_cast<int32_t>(number_of(w[2], INT32_MIN, INT32_MAX, "a cell's value"));
    if (!frame.named_cells.emplace(std::move(name), value).second) refuse("a named cell twice");
  } else if (w[0] == word::error && w.size() == 2) {
    errors.add(text_of(w[1]));
  } else {
    refuse("a line a step's reply does not have");
  }
  return false;
}

// Any number of error lines may come before bye, each gathered in errors.
bool KillReader::read(std::string_view line) {
  const auto w = proto::words(line);
  if (w.size() == 1 && w[0] == word::bye) return true;
  if (w.size() == 2 && w[0] == word::error) {
    errors.add(text_of(w[1]));
    return false;
  }
  refuse("a line the kill's reply does not have");
}

// The whole line is compared without being split, so a single call either completes the reply or
// throws.
bool NamedReader::read(std::string_view line) {
  if (line != word::done) refuse("a line other than done");
  return true;
}

}  // namespace bench
