# Writes OUTPUT, a C++ file holding each page file's bytes as an array, and the table that
# page_assets.h declares. Run at build time: cmake -DPAGE_DIR=... -DOUTPUT=... -P embed_page.cmake
set(assets
  "/|index.html|text/html"
  "/live.css|live.css|text/css"
  "/live.js|live.js|text/javascript"
  "/edit.css|edit.css|text/css"
  "/edit.js|edit.js|text/javascript"
  "/icon.svg|icon.svg|image/svg+xml"
  "/favicon.ico|icon.svg|image/svg+xml")
set(arrays "")
set(table "")
set(index 0)
foreach(asset ${assets})
  string(REPLACE "|" ";" fields "${asset}")
  list(GET fields 0 path)
  list(GET fields 1 file)
  list(GET fields 2 type)
  file(READ "${PAGE_DIR}/${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "constexpr unsigned char asset_${index}[] = {${bytes}0};\n")
  string(APPEND table "    PageAsset{\"${path}\", \"${type}\", std::string_view(reinterpret_cast<const char*>(asset_${index}), ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.new" "// Made by bench/serve/embed_page.cmake from bench/serve/page/; not to be edited.
#include <array>

#include \"bench/serve/page_assets.h\"

namespace bench::serve {

namespace {

${arrays}
const std::array assets{
${table}};

}  // namespace

const PageAsset* find_page_asset(std::string_view path) {
  for (const PageAsset& a : assets)
    if (a.path == path) return &a;
  return nullptr;
}

}  // namespace bench::serve
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
