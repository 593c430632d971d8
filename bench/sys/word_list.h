#pragma once
// A list as a message writes it: "a", "a and b", "a, b and c".
#include <string>
#include <vector>

namespace bench {

inline std::string join_words(const std::vector<std::string>& words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) text += i + 1 == words.size() ? " and " : ", ";
    text += words[i];
  }
  return text;
}

}  // namespace bench
