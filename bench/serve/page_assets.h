#pragma once
// The live view's page: HTML, CSS and JavaScript built into the program from bench/serve/page/.
#include <string_view>

namespace bench::serve {

struct PageAsset {
  std::string_view path;          // as requested, "/" for the page itself
  std::string_view content_type;  // all are UTF-8 text
  std::string_view body;
};

// The asset served at `path`, or null.
const PageAsset* find_page_asset(std::string_view path);

}  // namespace bench::serve
