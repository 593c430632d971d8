#pragma once
// A module loaded by the platform's own loader (dlopen natively, LoadLibrary on win32), with
// its two exported records found by name.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "panel/module_linkage.h"

#include "bench/file/address_space.h"

namespace bench {

class LoadedModule : public AddressSpace {
 public:
  // Loads the file and finds Linkage and ImportTable; throws BenchError naming what is wrong.
  // The file should be checked with read_module_file first: loading runs the module's entry.
  // `path` names the module in messages; `load_from`, if given, is what the loader opens instead
  // (natively /proc/self/fd/N, so that the file loaded is the one checked).
  explicit LoadedModule(const std::string& path, const std::string& load_from = {});
  ~LoadedModule() override;
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  const std::string& path() const { return path_; }
  ModuleLinkage* linkage() const { return linkage_; }
  ImportEntry* import_table() const { return import_table_; }
  // The address the loader mapped the module at (win32: the module handle).
  uintptr_t base_address() const { return base_; }
  // Whether [address, address + size) lies inside the module's mapped image, so that the bench
  // can follow an address a record holds without faulting on a malformed module.
  bool contains(const void* address, size_t size) const override;
  // Whether [address, address + size) lies inside one writable part of the module, so that the
  // bench may write a field there.
  bool writable(const void* address, size_t size) const override;
  // Whether a routine address lies inside an executable part of the module, so that the bench
  // may call it.
  bool executable(const void* address) const override;
  // The characters of a zero-ended name at `address`, read only while they lie inside the module
  // and for at most `max_length` characters; nullopt if no zero byte ends it within them.
  std::optional<std::string> read_name(const char* address, size_t max_length) const;

  struct Range {
    uintptr_t begin, end;
  };
  // The module's writable data as mapped: its records, and nothing of the bench's.
  std::vector<Range> writable_ranges() const { return writable_; }
  // win32: the address of the module's entry routine; natively 0 (a .so has none).
  uintptr_t entry_address() const { return entry_; }

 private:
  std::string path_;
  void* handle_ = nullptr;
  uintptr_t base_ = 0;
  ModuleLinkage* linkage_ = nullptr;
  ImportEntry* import_table_ = nullptr;
  Range ranges_[16] = {};
  int range_count_ = 0;
  std::vector<Range> writable_;
  std::vector<Range> executable_;
  uintptr_t entry_ = 0;

  void add_part(uintptr_t begin, uintptr_t end, bool writable, bool executable);
  // Unloads the library; the constructor calls it before it throws, the destructor at the end.
  void unload();
};

}  // namespace bench
