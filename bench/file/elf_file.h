#pragma once
// Reading a native module (an ELF64 shared object) from its bytes: section headers, loaded
// segments, exported dynamic symbols, R_X86_64_RELATIVE relocations and the compiled resource
// stream in its ".gauge_resources" section. Every offset and size is checked before use.
#include "bench/file/byte_reader.h"
#include "bench/file/module_file.h"

namespace bench {

inline constexpr const char* elf_resource_section_name = ".gauge_resources";

// Throws BenchError naming the fault; the caller adds the file's name.
ModuleFile read_elf_file(Bytes file);

}  // namespace bench
