#pragma once
// Writing a module file again with other resources: a PE module's resource section rebuilt as
// resource compilers lay it out (the directory tree, its data entries, then the data), or a
// native twin's .gauge_resources stream rewritten. Every other section keeps its bytes; a PE
// file's header takes the sizes the new section gives and its true checksum. Nothing runs, and
// the input is only read: the caller writes the bytes where it means to.
#include <cstdint>
#include <vector>

#include "bench/file/module_file.h"

namespace bench {

// The module's file with `resources` (every resource it is to hold, in any order) in place of
// its own. Throws BenchError naming the reason when the file cannot take them so: resources
// that share their section with other tables, a section after them that cannot move to make
// room, a signed file, or a native module whose resource section is loaded.
std::vector<uint8_t> with_resources(const ModuleFile& module, const std::vector<FileResource>& resources);

// The PE and ELF halves of with_resources.
std::vector<uint8_t> pe_with_resources(const ModuleFile& module, const std::vector<FileResource>& resources);
std::vector<uint8_t> elf_with_resources(const ModuleFile& module, const std::vector<FileResource>& resources);

}  // namespace bench
