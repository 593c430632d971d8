// update-resource MODULE TYPE ID LANGUAGE DATA: replaces one resource of MODULE, in place, with
// the bytes of the file DATA through the Windows resource-update API, as a resource editor does.
// The native re-skin test runs it under Wine.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/module_file/resource_update.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: update-resource MODULE TYPE ID LANGUAGE DATA\n");
    return 2;
  }
  std::ifstream in(argv[5], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "update-resource: cannot read %s\n", argv[5]);
    return 1;
  }
  const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto number = [](const char* text) { return static_cast<uint16_t>(std::strtoul(text, nullptr, 0)); };
  const std::string failure = update_resource(argv[1], number(argv[2]), number(argv[3]), number(argv[4]), data);
  if (!failure.empty()) {
    std::fprintf(stderr, "update-resource: %s\n", failure.c_str());
    return 1;
  }
  return 0;
}
