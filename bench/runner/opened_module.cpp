/*
 * Fills an opened module from one bounded read: the bytes move into the member first, then the
 * parser works on that kept copy.
 */
#include "bench/runner/opened_module.h"

#include "bench/sys/bounded_file.h"
#include "bench/sys/file_name.h"

namespace bench {

OpenedModule::OpenedModule(const std::string& path) : path_(path) {
  const std::string name = file_name(path);
  RegularFile opened = open_regular_file(path, max_module_file_size, "module", name);
  bytes_ = std::move(opened.bytes);
  file_ = parse_module_file(bytes_, name);
  file_.path = path;
  fd_ = std::move(opened.descriptor);
}

}  // namespace bench
