#pragma once
// A scratch folder outside the bench's sandbox that module code must fail to reach: not under
// /tmp, where the sandbox's private /tmp would hide it for another reason than its narrow view.
// That is the test's working directory, unless the checkout itself lies under /tmp; then /var/tmp.
#include <stdlib.h>

#include <filesystem>
#include <string>

inline std::filesystem::path make_sandbox_visible_scratch(const std::string& prefix) {
  namespace fs = std::filesystem;
  const fs::path here = fs::weakly_canonical(fs::current_path());
  const std::string text = here.string();
  const bool under_tmp = text == "/tmp" || text.rfind("/tmp/", 0) == 0;
  std::string pattern = ((under_tmp ? fs::path("/var/tmp") : here) / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}
