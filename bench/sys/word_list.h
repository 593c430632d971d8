#pragma once
// A list as a message writes it: "a", "a and b", "a, b and c"; past `shown` words, the rest
// counted: "a, b, c and 20 more".
#include <cstddef>
#include <string>
#include <vector>

namespace bench {

inline std::string join_words(const std::vector<std::string>& words, size_t shown = static_cast<size_t>(-1)) {
  const size_t listed = words.size() > shown ? shown : words.size();
  std::string text;
  for (size_t i = 0; i < listed; ++i) {
    if (i) text += i + 1 == words.size() ? " and " : ", ";
    text += words[i];
  }
  if (listed < words.size()) text += " and " + std::to_string(words.size() - listed) + " more";
  return text;
}

}  // namespace bench
