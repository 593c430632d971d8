/*
 * Loads a gauge module through the system loader and notes which address ranges belong to it,
 * which are writable and which hold code. On Windows these come from the mapped image's headers,
 * elsewhere from the loader's list of segments. The contains, writable and executable queries
 * answer from these ranges, so that pointers found in the module can be checked before they are
 * used. The ranges describe the mapping only while the module stays loaded.
 */
#include "bench/host/loaded_module.h"

#include "bench/sys/bench_error.h"
#include "bench/sys/file_name.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

namespace bench {

namespace {

// The first test refuses a size that wraps past the top of the address space. The bytes must then
// fit in a single range whose end is exclusive: in 0x1000 to 0x2000, 4 bytes at 0x1FFC fit and 8
// do not.
bool inside(const std::vector<LoadedModule::Range>& ranges, uintptr_t begin, size_t size) {
  if (begin + size < begin) return false;
  for (const auto& r : ranges)
    if (begin >= r.begin && begin + size <= r.end) return true;
  return false;
}

}  // namespace

// A part can land in several lists: a data segment goes into ranges_ and writable_, a code segment
// into ranges_ and executable_.
void LoadedModule::add_part(uintptr_t begin, uintptr_t end, bool writable, bool executable) {
  if (range_count_ < 16) ranges_[range_count_++] = {begin, end};
  if (writable) writable_.push_back({begin, end});
  if (executable) executable_.push_back({begin, end});
}

LoadedModule::LoadedModule(const std::string& path, const std::string& load_from) : path_(path) {
  const std::string name = file_name(path);
  const std::string& opened = load_from.empty() ? path : load_from;
#if defined(_WIN32)
  // No error dialogs from the loader: a bad file must give a message, not a window.
  const UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryExA(opened.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  SetErrorMode(old_mode);
  if (!module)
    throw BenchError(name + ": the Windows loader refused it (error " + std::to_string(GetLastError()) + ")");
  handle_ = module;
  // An HMODULE is the address the image is mapped at, so the headers can be read from memory.
  base_ = reinterpret_cast<uintptr_t>(module);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(reinterpret_cast<const char*>(module) + dos->e_lfanew);
  ranges_[0] = {base_, base_ + nt->OptionalHeader.SizeOfImage};
  range_count_ = 1;
  // An entry address of 0 in the header means the module has no entry point, and adding the base
  // would hide that.
  entry_ = nt->OptionalHeader.AddressOfEntryPoint ? base_ + nt->OptionalHeader.AddressOfEntryPoint : 0;
  // The loader has mapped the section table along with the headers; it has checked it.
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    const uintptr_t begin = base_ + section->VirtualAddress;
    const uint32_t flags = section->Characteristics;
    if (flags & IMAGE_SCN_MEM_WRITE) writable_.push_back({begin, begin + section->Misc.VirtualSize});
    if (flags & (IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_CNT_CODE))
      executable_.push_back({begin, begin + section->Misc.VirtualSize});
  }
  linkage_ = reinterpret_cast<ModuleLinkage*>(GetProcAddress(module, "Linkage"));
  import_table_ = reinterpret_cast<ImportEntry*>(GetProcAddress(module, "ImportTable"));
#else
  // RTLD_NOW resolves functions at once, so a missing one fails here and not in the middle of a
  // frame. RTLD_LOCAL keeps this module's symbols from serving libraries loaded later, which
  // matters as every gauge exports the same two names.
  handle_ = dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    throw BenchError(name + ": the loader refused it: " + (why ? why : "unknown reason"));
  }
  link_map* map = nullptr;
  // This is the load offset that dl_iterate_phdr reports as dlpi_addr, by which the callback
  // recognises the library.
  if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) == 0 && map) base_ = map->l_addr;
  // The loaded segments of this library, with the permissions the loader mapped them with.
  struct PartSearch {
    LoadedModule* module;
    bool found;
  } search{this, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<PartSearch*>(data);
        // Returning 0 goes on to the next library; the 1 below ends the search.
        if (info->dlpi_addr != s->module->base_ || s->found) return 0;
        s->found = true;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD) continue;
          const uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
          // p_memsz counts the zero-filled data behind the bytes stored in the file, so
          // zero-initialised variables lie inside the range too.
          s->module->add_part(begin, begin + ph.p_memsz, ph.p_flags & PF_W, ph.p_flags & PF_X);
        }
        return 1;
      },
      &search);
  linkage_ = static_cast<ModuleLinkage*>(dlsym(handle_, "Linkage"));
  import_table_ = static_cast<ImportEntry*>(dlsym(handle_, "ImportTable"));
#endif
  if (!linkage_ || !import_table_) {
    const std::string missing = !linkage_ ? "Linkage" : "ImportTable";
    // The destructor does not run when the constructor throws, so the library is released here.
    unload();
    throw BenchError(name + ": not a gauge module: it exports no " + missing);
  }
}

LoadedModule::~LoadedModule() { unload(); }

void LoadedModule::unload() {
  if (!handle_) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
  // Cleared so that a second call does not release the library twice.
  handle_ = nullptr;
}

bool LoadedModule::contains(const void* address, size_t size) const {
  const auto begin = reinterpret_cast<uintptr_t>(address);
  if (begin + size < begin) return false;
  // Where segments are separate ranges, a block that crosses from one into the next is refused
  // even if they touch.
  for (int i = 0; i < range_count_; ++i)
    if (begin >= ranges_[i].begin && begin + size <= ranges_[i].end) return true;
  return false;
}

bool LoadedModule::writable(const void* address, size_t size) const {
  return inside(writable_, reinterpret_cast<uintptr_t>(address), size);
}

bool LoadedModule::executable(const void* address) const {
  return inside(executable_, reinterpret_cast<uintptr_t>(address), 1);
}

// Each byte is checked before it is read, so a name that runs to the module's edge gives nullopt.
// The loop allows one step more than max_length for the closing zero: with 3, "abc" is returned
// and "abcd" is not.
std::optional<std::string> LoadedModule::read_name(const char* address, size_t max_length) const {
  std::string name;
  const auto begin = reinterpret_cast<uintptr_t>(address);
  for (size_t i = 0; i <= max_length; ++i) {
    const auto* c = reinterpret_cast<const char*>(begin + i);
    if (!contains(c, 1)) return std::nullopt;
    if (*c == '\0') return name;
    name += *c;
  }
  return std::nullopt;
}

}  // namespace bench
