/*
 * Loads a gauge module through the system's loader and records where it lies in memory: its base,
 * its address ranges and the writable parts among them. The Windows branch reads these from the
 * mapped image's headers, the other from the program headers the dynamic linker reports. Both then
 * look up the two exports a gauge module must have. The ranges serve contains, by which other code
 * tests a module's pointers before following them.
 */
#include "loaded_module.h"

#include "bench_error.h"
#include "file_name.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

namespace bench {

namespace {

#if !defined(_WIN32)
// dl_iterate_phdr hands its callback a single pointer, so all that the search needs and finds
// travels in this struct.
struct RangeSearch {
  uintptr_t load_address;
  const char* name;
  LoadedModule* module;
  void (*add)(LoadedModule*, uintptr_t, uintptr_t, bool);
  bool found;
};
#endif

}  // namespace

LoadedModule::LoadedModule(const std::string& path, const std::string& load_from) : path_(path) {
  const std::string name = file_name(path);
  // Messages keep naming path even when the module is opened from another place.
  const std::string& opened = load_from.empty() ? path : load_from;
#if defined(_WIN32)
  // No error dialogs from the loader: a bad file must give a message, not a window.
  const UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryExA(opened.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  SetErrorMode(old_mode);
  if (!module) throw BenchError(name + ": the Windows loader refused it (error " + std::to_string(GetLastError()) + ")");
  handle_ = module;
  // A module handle from this call is the address the image is mapped at, so its headers can be
  // read from there.
  base_ = reinterpret_cast<uintptr_t>(module);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(reinterpret_cast<const char*>(module) + dos->e_lfanew);
  ranges_[0] = {base_, base_ + nt->OptionalHeader.SizeOfImage};
  range_count_ = 1;
  // Zero in the header means the module has no entry point, and stays 0 instead of becoming the
  // base address.
  entry_ = nt->OptionalHeader.AddressOfEntryPoint ? base_ + nt->OptionalHeader.AddressOfEntryPoint : 0;
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  // Section addresses are relative to the base: with a base of 0x10000000, a section at 0x3000 of
  // size 0x200 gives 0x10003000 to 0x10003200.
  for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section)
    if (section->Characteristics & IMAGE_SCN_MEM_WRITE)
      writable_.push_back({base_ + section->VirtualAddress, base_ + section->VirtualAddress + section->Misc.VirtualSize});
  linkage_ = reinterpret_cast<ModuleLinkage*>(GetProcAddress(module, "Linkage"));
  import_table_ = reinterpret_cast<ImportEntry*>(GetProcAddress(module, "ImportTable"));
#else
  // RTLD_NOW makes an unresolved function fail here, not in the middle of a gauge call. RTLD_LOCAL
  // keeps this module's exports from satisfying symbols of modules loaded later.
  handle_ = dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    throw BenchError(name + ": the loader refused it: " + (why ? why : "unknown reason"));
  }
  link_map* map = nullptr;
  if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) == 0 && map) base_ = map->l_addr;
  RangeSearch search{base_, map ? map->l_name : "", this,
                     [](LoadedModule* m, uintptr_t b, uintptr_t e, bool writable) {
                       if (m->range_count_ < 16) m->ranges_[m->range_count_++] = {b, e};
                       if (writable) m->writable_.push_back({b, e});
                     },
                     false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<RangeSearch*>(data);
        // The load address tells which of the process's loaded objects is this one. Returning 0
        // goes on to the next object, returning 1 ends the walk.
        if (info->dlpi_addr != s->load_address || s->found) return 0;
        s->found = true;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& ph = info->dlpi_phdr[i];
          // The size in memory is used, which also covers zero-initialised data that takes no room
          // in the file.
          if (ph.p_type == PT_LOAD)
            s->add(s->module, info->dlpi_addr + ph.p_vaddr, info->dlpi_addr + ph.p_vaddr + ph.p_memsz, ph.p_flags & PF_W);
        }
        return 1;
      },
      &search);
  linkage_ = static_cast<ModuleLinkage*>(dlsym(handle_, "Linkage"));
  import_table_ = static_cast<ImportEntry*>(dlsym(handle_, "ImportTable"));
#endif
  if (!linkage_ || !import_table_) {
    const std::string missing = !linkage_ ? "Linkage" : "ImportTable";
    this->~LoadedModule();
    throw BenchError(name + ": not a gauge module: it exports no " + missing);
  }
}

LoadedModule::~LoadedModule() {
  if (!handle_) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
  handle_ = nullptr;
}

// The whole block must fit in one range, whose end is exclusive: in 0x1000 to 0x2000, 4 bytes at
// 0x1FFC fit and 4 at 0x1FFD do not.
bool LoadedModule::contains(const void* address, size_t size) const {
  const auto begin = reinterpret_cast<uintptr_t>(address);
  // A sum that wraps past the top of the address space would look small and pass the end test
  // below.
  if (begin + size < begin) return false;
  for (int i = 0; i < range_count_; ++i)
    if (begin >= ranges_[i].begin && begin + size <= ranges_[i].end) return true;
  return false;
}

}  // namespace bench
