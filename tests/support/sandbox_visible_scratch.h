#pragma once
// A scratch folder that module code in the bench's sandbox sees as it is: the sandbox gives the
// gauge host a private, empty /tmp, so a FIFO the module must reach, or a folder it must fail to
// write into through the read-only root, lives elsewhere. That is the test's working directory,
// unless the checkout itself lies under /tmp; then /var/tmp.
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
