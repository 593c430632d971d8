#include "bench/cli/usage_messages.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>

#include "bench/sys/printable_text.h"
#include "bench/view/command_values.h"

namespace bench::cli {

namespace {

std::string in_quotes(const std::string& word) { return "\"" + printable_text(word) + "\""; }

const CLI::Option* option_named(const CLI::App& command, const std::string& name) {
  const bool is_long = name.starts_with("--");
  const std::string bare = name.substr(is_long ? 2 : 1);
  for (const CLI::Option* o : command.get_options())
    if (is_long ? o->check_lname(bare) : o->check_sname(bare)) return o;
  return nullptr;
}

// The option's name in a word the library took for an option ("--sett" of "--sett=5", "-q" of
// "-q5"), by the library's own rules; empty for a value (an argument, or "-5").
std::string option_word(const std::string& word) {
  std::string name, value;
  if (CLI::detail::split_long(word, name, value)) return "--" + name;
  if (CLI::detail::split_short(word, name, value) && !std::isdigit(static_cast<unsigned char>(name[0])))
    return "-" + name;
  return {};
}

bool is_flag(const CLI::Option& o) { return o.get_type_size_max() == 0; }

bool takes_one_value(const CLI::Option& o) {
  return !is_flag(o) && o.get_items_expected_max() == 1 && o.get_multi_option_policy() == CLI::MultiOptionPolicy::Throw;
}

std::vector<std::string> all_option_names(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* o : command.get_options()) {
    for (const std::string& l : o->get_lnames()) names.push_back("--" + l);
    for (const std::string& s : o->get_snames()) names.push_back("-" + s);
  }
  return names;
}

// The option's help, to say what it is for: " (the first value)".
std::string purpose(const CLI::Option& o) {
  const std::string& d = o.get_description();
  return d.empty() ? std::string() : " (" + d + ")";
}

std::string shown_name(const CLI::Option& o) { return o.nonpositional() ? option_names(o) : o.get_name(); }

// What the help line shows a value as: FILE.png, TOKEN=VALUE; "a value" when it shows none.
std::string value_shape(const CLI::Option& o) {
  const std::string& t = o.get_type_name();
  return t.empty() ? std::string("a value") : t;
}

const CLI::Option* option_by_library_name(const CLI::App& command, const std::string& name) {
  for (const CLI::Option* o : command.get_options())
    if (o->get_name() == name) return o;
  return nullptr;
}

// A value the option library could not convert: say whether the option takes a number or a whole
// number, as far as the value shows (a number that would not convert must be taken whole).
std::string conversion_message(const CLI::App& command, const std::string& name, const std::string& value) {
  const CLI::Option* o = option_by_library_name(command, name);
  const std::string shown = o ? shown_name(*o) : name;
  const std::string why = o ? purpose(*o) : std::string();
  const char* begin = value.c_str();
  char* end = nullptr;
  errno = 0;
  const double number = std::strtod(begin, &end);
  const bool is_number = !value.empty() && end != begin && *end == '\0';
  if (!is_number) return shown + " takes a number" + why + ", not " + in_quotes(value);
  if (std::isfinite(number) && number == std::trunc(number))
    return shown + " " + printable_text(value) + " is too large" + why;
  return shown + " takes a whole number" + why + ", not " + printable_text(value);
}

std::string validation_message(const CLI::App& command, const std::string& name, const std::string& problem) {
  const CLI::Option* o = option_by_library_name(command, name);
  const std::string shown = o ? shown_name(*o) : name;
  const std::string why = o ? purpose(*o) : std::string();
  static const std::regex range(R"(Value (.*) not in range (\S+) to (\S+))");
  std::smatch m;
  if (std::regex_match(problem, m, range)) {
    const std::string value = m[1];
    const char* begin = value.c_str();
    char* end = nullptr;
    const double number = std::strtod(begin, &end);
    const bool is_number = !value.empty() && end != begin && *end == '\0';
    const double low = std::strtod(std::string(m[2]).c_str(), nullptr),
                 high = std::strtod(std::string(m[3]).c_str(), nullptr);
    // A number inside the range that the range refused is one it could not read as a whole number.
    const char* what = !is_number ? "a number from " : number >= low && number <= high ? "a whole number from " : "";
    return shown + " takes " + what + std::string(m[2]) + " to " + std::string(m[3]) + why + ", not " +
           (is_number ? printable_text(value) : in_quotes(value));
  }
  std::string text = problem;
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return shown + ": " + text;
}

}  // namespace

std::string option_names(const CLI::Option& option) {
  std::string names;
  for (const std::string& s : option.get_snames()) names += (names.empty() ? "-" : "/-") + s;
  for (const std::string& l : option.get_lnames()) names += (names.empty() ? "--" : "/--") + l;
  return names;
}

namespace {

// A problem of the words, at the place in them where it shows.
struct Misfit {
  size_t at;
  std::string message;
};

// What the library kept of the words: those no option or argument took, and what each option
// took. The problem that shows first in the words is said, as a person reads them; then what the
// error's type says.
std::string message_for(const CLI::App& command, const std::string& label, const std::vector<std::string>& args,
                        const CLI::ParseError& error) {
  const std::string text = error.what();
  // After "--" every word is an argument.
  const size_t arguments_only = std::find(args.begin(), args.end(), "--") - args.begin();
  const auto option_at = [&](size_t i) { return i < arguments_only ? option_word(args[i]) : std::string(); };
  std::vector<Misfit> misfits;

  // The words no option or argument took, found in the words in their order.
  const std::vector<const CLI::Option*> positionals =
      command.get_options([](const CLI::Option* o) { return o->get_positional() && !o->nonpositional(); });
  // The words after "--" that no argument took the library leaves with the program itself.
  std::vector<std::pair<size_t, std::string>> extras;
  for (const CLI::App* app : {&command, command.get_parent()}) {
    if (!app) continue;
    size_t from = 0;
    for (const std::string& word : app->remaining()) {
      size_t i = from;
      while (i < args.size() && args[i] != word) ++i;
      if (i == args.size()) continue;
      from = i + 1;
      if (i != arguments_only) extras.emplace_back(i, word);  // not the "--" itself
    }
  }
  for (const auto& [i, word] : extras) {
    if (const std::string name = option_at(i); !name.empty()) {
      misfits.push_back({i, "unknown option " + printable_text(name) + did_you_mean(name, all_option_names(command)) +
                                " (" + label + " --help lists the options)"});
    } else if (positionals.empty()) {
      misfits.push_back(
          {i, "unexpected argument " + in_quotes(word) + ": " + label.substr(label.find(' ') + 1) +
                  " takes options only" +
                  (word.starts_with("-") ? std::string() : did_you_mean("--" + word, all_option_names(command)))});
    } else {
      const CLI::Option& last = *positionals.back();
      const std::string given = last.results().empty() ? std::string() : last.results().back();
      misfits.push_back({i, "unexpected argument " + in_quotes(word) + ": " + last.get_name() +
                                " is already given as " + in_quotes(given) + " (" + label +
                                " --help tells the arguments)"});
    }
  }
  // Where each option was named: an option that took another's name as its value had its value
  // left out, and one that takes one value was given twice.
  for (const CLI::Option* o : command.get_options()) {
    if (!o->nonpositional()) continue;
    std::vector<size_t> uses;
    for (size_t i = 0; i < args.size(); ++i)
      if (const std::string name = option_at(i); !name.empty() && option_named(command, name) == o) uses.push_back(i);
    if (is_flag(*o)) continue;
    for (size_t use : uses) {
      if (use + 1 >= args.size() || args[use].find('=') != std::string::npos) continue;
      if (const std::string next = option_at(use + 1); !next.empty() && option_named(command, next))
        for (const std::string& value : o->results())
          if (value == args[use + 1])
            misfits.push_back({use, printable_text(option_word(args[use])) + " needs its value, " + value_shape(*o) +
                                        purpose(*o) + ", before " + printable_text(next)});
    }
    if (takes_one_value(*o) && o->results().size() > 1 && uses.size() > 1)
      misfits.push_back({uses[1], printable_text(option_word(args[uses[1]])) + " is given twice (" +
                                      in_quotes(o->results()[0]) + ", then " + in_quotes(o->results()[1]) +
                                      "); it takes one " + value_shape(*o)});
  }
  // An option at the end of the words, without its value.
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) && !args.empty())
    if (const std::string name = option_at(args.size() - 1);
        !name.empty() && args.back().find('=') == std::string::npos)
      if (const CLI::Option* o = option_named(command, name); o && !is_flag(*o))
        misfits.push_back(
            {args.size() - 1, printable_text(name) + " needs its value, " + value_shape(*o) + purpose(*o)});
  if (!misfits.empty())
    return std::min_element(misfits.begin(), misfits.end(), [](auto& x, auto& y) { return x.at < y.at; })->message;

  for (const CLI::Option* o : command.get_options())
    if (o->get_required() && o->count() == 0)
      return o->nonpositional() ? shown_name(*o) + " " + value_shape(*o) + " is required" + purpose(*o)
                                : o->get_name() + " is missing" + purpose(*o);
  static const std::regex conversion(R"(Could not convert: (\S+) = (.*))");
  std::smatch m;
  if (dynamic_cast<const CLI::ConversionError*>(&error) && std::regex_match(text, m, conversion))
    return conversion_message(command, m[1], m[2]);
  if (dynamic_cast<const CLI::ValidationError*>(&error)) {
    const size_t colon = text.find(": ");
    if (colon != std::string::npos) return validation_message(command, text.substr(0, colon), text.substr(colon + 2));
  }
  // Anything else in the library's words, as a sentence of ours would start.
  std::string fallback = text;
  if (!fallback.empty()) fallback[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(fallback[0])));
  return fallback + " (" + label + " --help tells the options)";
}

}  // namespace

std::string usage_message(const CLI::App& command, const std::string& label, const std::vector<std::string>& args,
                          const CLI::ParseError& error) {
  return message_for(command, label, args, error);
}

}  // namespace bench::cli
