/*
 * Turns the text of command arguments into checked numbers, tokens, settings and colours, and
 * throws a UsageError that names the argument and quotes its text. The two setting parsers split
 * at the first equals sign and leave the halves to the token and number parsers; gauge_settings
 * runs them over the options and refuses repeats. A word that is no known quantity goes through
 * did_you_mean, which looks for a near name by edit distance and then by prefix.
 */
#include "bench/view/command_values.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>

#include "bench/sys/printable_text.h"
#include "bench/sys/word_list.h"
#include "bench/view/token_table.h"

namespace bench::cli {

// strtod skips leading blanks and stops at the first character it cannot use, so both ends are
// checked: " 5" and "5x" are refused, while "5e3" gives 5000.
double parse_number(const std::string& text, const std::string& what) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(begin, &end);
  if (text.empty() || end == begin || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0])))
    throw UsageError(what + ": \"" + printable_excerpt(text) + "\" is not a number");
  // ERANGE may also be set for a value too small to hold; that result, zero or close to it, is
  // accepted, and only overflow to infinity is refused.
  if (errno == ERANGE && std::isinf(value))
    throw UsageError(what + ": \"" + printable_excerpt(text) + "\" is out of range");
  return value;
}

int64_t parse_whole(const std::string& text, const std::string& what, int64_t low, int64_t high) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(begin, &end, 10);
  if (text.empty() || end == begin || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0])))
    throw UsageError(what + ": \"" + printable_excerpt(text) + "\" is not a whole number");
  // strtoll clamps an overflowing number to the end of its range, which may lie within the bounds
  // given, so ERANGE is tested as well. Both bounds are inclusive.
  if (errno == ERANGE || value < low || value > high)
    throw UsageError(what + ": " + printable_excerpt(text) + " is outside " + std::to_string(low) + " to " +
                     std::to_string(high));
  return value;
}

namespace {

// Edit distance with a swap of neighbouring letters as one edit (optimal string alignment).
size_t edit_distance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i letters of a and the first j of b. "ptich" against
  // "pitch" costs 1 as a swap, where two replacements would cost 2.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// A name as compared: without its leading dashes, in lower case.
std::string bare(const std::string& name) {
  // For a name of dashes alone the search gives npos; min turns it into the length, so the result
  // is empty, where substr would throw on npos.
  std::string out = name.substr(std::min(name.find_first_not_of('-'), name.size()));
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string nearest_name(const std::string& given, const std::vector<std::string>& known) {
  const std::string g = bare(given);
  if (g.empty()) return {};
  const size_t allowed = g.size() <= 4 ? 1 : 2;
  std::string best;
  // Starting one past the allowed distance lets only a name within it become the best: "rendr"
  // allows 2 edits and finds "render" at 1.
  size_t best_distance = allowed + 1;
  bool tied = false;
  for (const std::string& k : known) {
    const size_t d = edit_distance(g, bare(k));
    if (d < best_distance) {
      best = k, best_distance = d, tied = false;
    } else if (d == best_distance && k != best) {
      // Two different names equally near leave the guess open until a nearer one clears the mark;
      // the same name listed twice is no tie.
      tied = true;
    }
  }
  if (!best.empty() && !tied) return best;
  // Reached when no name is near enough or several tie. "ren" is 3 edits from "render" and allows
  // 1, but still finds it here if no other known name starts that way.
  std::string started;
  for (const std::string& k : known) {
    if (bare(k).starts_with(g) && k != started) {
      if (!started.empty()) return {};
      started = k;
    }
  }
  return started;
}

std::string did_you_mean(const std::string& given, const std::vector<std::string>& known) {
  const std::string name = nearest_name(given, known);
  return name.empty() ? std::string() : "; did you mean " + printable_text(name) + "?";
}

namespace {

bool starts_as_number(const std::string& text) {
  return !text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-' || text[0] == '+');
}

}  // namespace

bool names_a_token(const std::string& text) { return starts_as_number(text) || token_named(text) != nullptr; }

int32_t parse_token(const std::string& text, const std::string& what) {
  // Text with a leading digit or sign is never looked up as a name, so "12x" fails in parse_whole
  // as a malformed number.
  if (!starts_as_number(text)) {
    if (const TokenInfo* info = token_named(text)) return info->token;
    std::vector<std::string> quantities;
    for (const TokenInfo& t : token_table()) quantities.emplace_back(t.quantity);
    throw UsageError(what + ": \"" + printable_excerpt(text) +
                     "\" is neither a token number nor a quantity the bench knows (" + join_words(quantities) + ")" +
                     did_you_mean(text, quantities));
  }
  const auto token = static_cast<int32_t>(parse_whole(text, what, INT32_MIN, INT32_MAX));
  if (token == 0) throw UsageError(what + ": token 0 names no variable");
  return token;
}

std::pair<int32_t, double> parse_token_setting(const std::string& text) {
  // Neither side of the first equals sign may be empty. "138=5000" splits at 3 into token 138 and
  // value 5000; in "138=5=6" the value "5=6" fails as a number.
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
    throw UsageError("--set \"" + printable_excerpt(text) + "\": expected TOKEN=VALUE, e.g. 138=5000 or pitch=5");
  const std::string what = "--set " + printable_excerpt(text);
  return {parse_token(text.substr(0, eq), what), parse_number(text.substr(eq + 1), what + ": value")};
}

std::pair<std::string, int32_t> parse_named_setting(const std::string& text) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
    throw UsageError("--named \"" + printable_excerpt(text) + "\": expected NAME=INT, e.g. itt2_on=1");
  const std::string what = "--named " + printable_excerpt(text);
  // The name is taken as written; whether a gauge registers such a cell is checked when the
  // settings are applied.
  return {text.substr(0, eq),
          static_cast<int32_t>(parse_whole(text.substr(eq + 1), what + ": value", INT32_MIN, INT32_MAX))};
}

GaugeSettings gauge_settings(const GaugeOptions& options) {
  GaugeSettings s;
  // A value set twice is refused rather than the last one taken: one of the two is a slip.
  std::map<int32_t, std::string> token_set_by;
  for (const std::string& text : options.set) {
    const auto [token, value] = parse_token_setting(text);
    // emplace keeps an earlier entry and returns it, so the message can quote both settings. The
    // key is the token number, so a quantity's name and its number count as the same token.
    const auto [earlier, first] = token_set_by.emplace(token, text);
    if (!first)
      throw UsageError("--set " + printable_text(text) + ": token " + std::to_string(token) +
                       " is already set by --set " + printable_text(earlier->second) + "; set each token once");
    s.variables[token] = value;
  }
  std::map<std::string, std::string> cell_set_by;
  for (const std::string& text : options.named) {
    auto setting = parse_named_setting(text);
    const auto [earlier, first] = cell_set_by.emplace(setting.first, text);
    if (!first)
      throw UsageError("--named " + printable_text(text) + ": the cell is already set by --named " +
                       printable_text(earlier->second) + "; set each cell once");
    s.named.push_back(std::move(setting));
  }
  s.night = options.night;
  return s;
}

Ground parse_ground(const std::string& text) {
  std::string word = text;
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
  if (word == "none") return no_ground;
  const std::string shape =
      "--ground " + printable_text(text) + ": expected RED,GREEN,BLUE (each 0 to 255, such as 74,78,82) or none";
  std::vector<int> channels;
  size_t at = 0;
  while (true) {
    const size_t comma = text.find(',', at);
    const std::string field = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    // Three digits at most keep stoi within an int. An empty field, as in "74,,82" or after a
    // trailing comma, is refused, as are signs and blanks.
    if (field.empty() || field.size() > 3 ||
        !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; }))
      throw UsageError(shape);
    channels.push_back(std::stoi(field));
    if (channels.back() > 255) throw UsageError(shape);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  if (channels.size() != 3) throw UsageError(shape);
  return Ground{.transparent = false,
                .red = static_cast<uint8_t>(channels[0]),
                .green = static_cast<uint8_t>(channels[1]),
                .blue = static_cast<uint8_t>(channels[2])};
}

void warn_of_unread_tokens(const std::string& command, const VariableValues& values, const std::vector<int32_t>& read) {
  const std::string warning = unread_tokens_warning(values, read);
  if (!warning.empty()) print_note(command, warning);
}

void print_note(const std::string& command, std::string_view note) {
  std::cerr << "gauge-bench " + command + ": " + message_line(note) + "\n" << std::flush;
}

}  // namespace bench::cli
