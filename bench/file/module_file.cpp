// Reading a module file as data: the file is checked to be a regular file of bounded size, its
// first bytes tell its format, and the reader of that format checks every offset and size
// against the bytes actually there before use; every fault becomes one BenchError line.
#include "bench/file/module_file.h"

#include <algorithm>

#include "bench/file/elf_file.h"
#include "bench/file/pe_file.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/bounded_file.h"

namespace bench {
namespace {

const uint8_t elf_magic[4] = {0x7F, 'E', 'L', 'F'};

bool is_pe(Bytes first) { return first.size() >= 2 && first[0] == 'M' && first[1] == 'Z'; }
bool is_elf(Bytes first) { return first.size() >= 4 && std::equal(elf_magic, elf_magic + 4, first.begin()); }

ModuleFile parse(Bytes bytes) {
  if (bytes.empty()) throw BenchError("not a module: an empty file");
  if (is_pe(bytes)) return read_pe_file(bytes);
  if (is_elf(bytes)) return read_elf_file(bytes);
  throw BenchError("not a module: no PE or ELF signature");
}

}  // namespace

ModuleFile parse_module_file(std::span<const uint8_t> bytes, const std::string& name) {
  try {
    ModuleFile module = parse(bytes);
    module.path = name;
    module.resource_index = ResourceIndex(module.resources);
    module.bytes = std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
    module.relocations.bind(module.bytes);
    return module;
  } catch (const BenchError& e) {
    throw BenchError(name + ": " + e.what());
  }
}

ModuleFile read_module_file(const std::string& path) {
  // The magic is checked from the first bytes, before the rest of the file is read.
  const std::vector<uint8_t> bytes = read_regular_file(path, max_module_file_size, "module", [&](Bytes first) {
    if (first.empty()) throw BenchError(path + ": not a module: an empty file");
    if (!is_pe(first) && !is_elf(first) && first.size() >= 4)
      throw BenchError(path + ": not a module: no PE or ELF signature");
  });
  return parse_module_file(bytes, path);
}

const FileResource* find_resource(const ModuleFile& file, uint32_t type, uint32_t id,
                                  std::optional<uint32_t> language) {
  return file.resource_index.find(file.resources, type, id, language);
}

std::vector<uint32_t> bitmap_copies(const ModuleFile& file, uint32_t id) {
  std::vector<uint32_t> copies;
  const FileResource* bitmap = find_resource(file, resource_type_bitmap, id);
  if (!bitmap) return copies;
  for (const FileResource& r : file.resources)
    if (r.type == resource_type_bitmap && r.type_name.empty() && r.name.empty() && r.id != id &&
        find_resource(file, resource_type_bitmap, r.id) == &r && r.data == bitmap->data)
      copies.push_back(r.id);
  std::sort(copies.begin(), copies.end());
  return copies;
}

int section_holding(const ModuleFile& file, uint64_t rva) {
  for (size_t i = 0; i < file.sections.size(); ++i) {
    const FileSection& s = file.sections[i];
    const uint64_t extent = s.virtual_size != 0 ? s.virtual_size : s.file_size;
    if (rva >= s.rva && rva - s.rva < extent) return static_cast<int>(i);
  }
  return -1;
}

const FileExport* find_export(const ModuleFile& file, const std::string& name) {
  for (const FileExport& e : file.exports)
    if (e.name == name) return &e;
  return nullptr;
}

}  // namespace bench
