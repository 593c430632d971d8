#include "bench/cli/usage_messages.h"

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

// How the option library sorts a word of the command line (CLI11's own rules, so that the words
// are read here as it read them): an option by a long or short name, "--" after which every word
// is an argument, or a value (an argument, or an option's value; "-" and "-5" among them).
struct Word {
  enum class Kind { option, end_of_options, value } kind = Kind::value;
  std::string name;      // "--set", "-o"
  std::string attached;  // the value in "--set=138=5" or "-ofile.png"
  bool has_attached = false;
};

const CLI::Option* option_named(const CLI::App& command, const std::string& name) {
  const bool is_long = name.starts_with("--");
  const std::string bare = name.substr(is_long ? 2 : 1);
  for (const CLI::Option* o : command.get_options())
    if (is_long ? o->check_lname(bare) : o->check_sname(bare)) return o;
  return nullptr;
}

Word classify(const CLI::App& command, const std::string& word) {
  Word w;
  if (word == "--") {
    w.kind = Word::Kind::end_of_options;
  } else if (word.size() > 2 && word.starts_with("--")) {
    w.kind = Word::Kind::option;
    const size_t eq = word.find('=');
    w.name = word.substr(0, eq);
    if (eq != std::string::npos) w.attached = word.substr(eq + 1), w.has_attached = true;
  } else if (word.size() > 1 && word[0] == '-' && word[1] != '-') {
    const bool number_like = std::isdigit(static_cast<unsigned char>(word[1])) || word[1] == '.';
    if (!number_like || option_named(command, word.substr(0, 2))) {
      w.kind = Word::Kind::option;
      w.name = word.substr(0, 2);
      if (word.size() > 2) w.attached = word.substr(2), w.has_attached = true;
    }
  }
  return w;
}

bool is_flag(const CLI::Option& o) { return o.get_type_size_max() == 0; }

// Values one occurrence of the option takes: at least `least`, at most `most`.
void values_per_use(const CLI::Option& o, int& least, int& most) {
  least = std::max(1, std::min(o.get_type_size_min(), o.get_items_expected_min()));
  most = o.get_items_expected_max();
  if (o.get_allow_extra_args()) {
    most = INT32_MAX;
  } else if (most >= CLI::detail::expected_max_vector_size / 16) {
    most = o.get_type_size_max();
  }
  most = std::max(most, least);
}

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

std::string misfit_arguments(const CLI::App& command, const std::string& label, const std::vector<std::string>& args) {
  std::vector<const CLI::Option*> positionals =
      command.get_options([](const CLI::Option* o) { return o->get_positional() && !o->nonpositional(); });
  std::vector<std::vector<std::string>> placed(positionals.size());
  std::map<const CLI::Option*, std::vector<std::pair<std::string, std::string>>> uses;  // as typed, value
  bool only_arguments = false;
  size_t next_positional = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    const Word w = only_arguments ? Word{} : classify(command, word);
    if (w.kind == Word::Kind::end_of_options) {
      only_arguments = true;
      continue;
    }
    if (w.kind == Word::Kind::value) {
      while (next_positional < positionals.size() &&
             static_cast<int>(placed[next_positional].size()) >= positionals[next_positional]->get_items_expected_max())
        ++next_positional;
      if (next_positional == positionals.size()) {
        if (positionals.empty()) {
          const std::string near =
              word.starts_with("-") ? std::string() : did_you_mean("--" + word, all_option_names(command));
          return "unexpected argument " + in_quotes(word) + ": " + label.substr(label.find(' ') + 1) +
                 " takes options only" + near;
        }
        const CLI::Option* last = positionals.back();
        return "unexpected argument " + in_quotes(word) + ": " + last->get_name() + " is already given as " +
               in_quotes(placed.back().back()) + " (" + label + " --help tells the arguments)";
      }
      placed[next_positional].push_back(word);
      continue;
    }
    const CLI::Option* o = option_named(command, w.name);
    if (!o)
      return "unknown option " + printable_text(w.name) + did_you_mean(w.name, all_option_names(command)) + " (" +
             label + " --help lists the options)";
    if (is_flag(*o)) {
      uses[o].emplace_back(w.name, "");
      continue;
    }
    std::string value = w.attached;
    if (!w.has_attached) {
      int least = 1, most = 1;
      values_per_use(*o, least, most);
      int taken = 0;
      for (; taken < least && i + 1 < args.size(); ++taken) {
        // The library takes the next word whatever it is; an option there means the value was left out.
        const Word next = classify(command, args[i + 1]);
        if (next.kind == Word::Kind::option && option_named(command, next.name))
          return printable_text(w.name) + " needs its value, " + value_shape(*o) + purpose(*o) + ", before " +
                 printable_text(next.name);
        value = args[++i];
      }
      if (taken < least) return printable_text(w.name) + " needs its value, " + value_shape(*o) + purpose(*o);
      for (; taken < most && i + 1 < args.size() && classify(command, args[i + 1]).kind == Word::Kind::value; ++taken)
        ++i;
    }
    auto& earlier = uses[o];
    if (!earlier.empty() && takes_one_value(*o))
      return printable_text(w.name) + " is given twice (" + in_quotes(earlier.front().second) + ", then " +
             in_quotes(value) + "); it takes one " + value_shape(*o);
    earlier.emplace_back(w.name, value);
  }
  for (size_t p = 0; p < positionals.size(); ++p)
    if (positionals[p]->get_required() && placed[p].empty())
      return positionals[p]->get_name() + " is missing" + purpose(*positionals[p]);
  for (const CLI::Option* o : command.get_options())
    if (o->nonpositional() && o->get_required() && uses[o].empty())
      return shown_name(*o) + " " + value_shape(*o) + " is required" + purpose(*o);
  return {};
}

std::string usage_message(const CLI::App& command, const std::string& label, const std::vector<std::string>& args,
                          const CLI::ParseError& error) {
  if (std::string misfit = misfit_arguments(command, label, args); !misfit.empty()) return misfit;
  const std::string text = error.what();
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

}  // namespace bench::cli
