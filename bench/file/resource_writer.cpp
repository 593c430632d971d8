/*
 * Hands a module to the PE or ELF writer by its format; whatever is not pe32 goes to ELF.
 */
#include "bench/file/resource_writer.h"

namespace bench {

std::vector<uint8_t> with_resources(const ModuleFile& module, const std::vector<FileResource>& resources) {
  return module.format == ModuleFile::Format::pe32 ? pe_with_resources(module, resources)
                                                   : elf_with_resources(module, resources);
}

}  // namespace bench
