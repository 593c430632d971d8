#pragma once
// A module file opened once and read through that one descriptor: its bytes are what the bench
// checks and decodes, and a copy of the same bytes is what the gauge host loads, so that no second
// lookup of the path can put another file in its place (a bare "Dravel.so" is the file in the
// current directory, never one found on the library path).
#include <cstdint>
#include <string>
#include <vector>

#include "bench/file/module_file.h"
#include "bench/sys/file_descriptor.h"

namespace bench {

class OpenedModule {
 public:
  // Opens a regular file of at most max_module_file_size bytes (module_file.h), reads and checks it; throws
  // BenchError naming the file and what is wrong.
  explicit OpenedModule(const std::string& path);
  OpenedModule(const OpenedModule&) = delete;
  OpenedModule& operator=(const OpenedModule&) = delete;

  const std::string& path() const { return path_; }
  int descriptor() const { return fd_.get(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  const ModuleFile& file() const { return file_; }

 private:
  std::string path_;
  FileDescriptor fd_;
  std::vector<uint8_t> bytes_;
  ModuleFile file_;
};

}  // namespace bench
