/*
 * Filters an environment by name against shell-style patterns. A first pass over the entries
 * completes the pattern list from the built-in names and the pass list, and a second keeps each
 * entry whose name matches a pattern, so the pass list may stand anywhere in the environment.
 */
#include "bench/runner/host_environment.h"

#include <fnmatch.h>

#include <algorithm>

namespace bench {

namespace {

constexpr const char* needed[] = {"PATH",   "HOME",  "USER",   "LOGNAME", "LANG",   "LANGUAGE", "LC_*",  "TZ",
                                  "TMPDIR", "WINE*", "ASAN_*", "UBSAN_*", "LSAN_*", "TSAN_*",   "MSAN_*"};

constexpr const char* pass_list = "GAUGE_HOST_PASSENV";

// An entry without "=" is its own name, since substr then takes the whole string.
std::string name_of(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The names and patterns of a list separated by commas or spaces.
void add_patterns(const std::string& list, std::vector<std::string>& patterns) {
  size_t at = 0;
  while (at < list.size()) {
    const size_t end = std::min(list.find_first_of(", ", at), list.size());
    // Neighbouring separators yield no pattern: "A, B" gives "A" and "B".
    if (end > at) patterns.push_back(list.substr(at, end - at));
    at = end + 1;
  }
}

}  // namespace

std::vector<std::string> host_environment(const std::vector<std::string>& environment) {
  std::vector<std::string> patterns(std::begin(needed), std::end(needed));
  for (const std::string& entry : environment)
    if (name_of(entry) == pass_list) add_patterns(entry.substr(entry.find('=') + 1), patterns);
  std::vector<std::string> kept;
  for (const std::string& entry : environment) {
    const std::string name = name_of(entry);
    // The pattern must match the whole name: "LC_*" takes LC_ALL, but "HOME" does not take
    // HOMEDRIVE.
    if (std::any_of(patterns.begin(), patterns.end(),
                    [&](const std::string& p) { return ::fnmatch(p.c_str(), name.c_str(), 0) == 0; }))
      kept.push_back(entry);
  }
  return kept;
}

}  // namespace bench
