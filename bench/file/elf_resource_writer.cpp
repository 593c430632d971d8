// A native twin's resources rewritten: the compiled resource stream in its .gauge_resources
// section, which no segment loads, so that only the section header's offset and size say where
// it is. A stream of the old size or less is written in its place (the rest zero); a longer one
// goes at the end of the file and the old bytes are zeroed. Every other byte stays.
#include <algorithm>

#include "bench/file/byte_reader.h"
#include "bench/file/byte_writer.h"
#include "bench/file/elf_file.h"
#include "bench/file/res_stream.h"
#include "bench/file/resource_writer.h"
#include "bench/sys/bench_error.h"

namespace bench {

namespace {

[[noreturn]] void fail(const std::string& why) { throw BenchError("cannot rewrite its resources: " + why); }

constexpr uint64_t shf_alloc = 2;

}  // namespace

std::vector<uint8_t> elf_with_resources(const ModuleFile& module, const std::vector<FileResource>& resources) {
  const std::vector<uint8_t>& file = *module.bytes;
  // The reader has checked the section header table and the one resource section.
  const uint64_t table = read_u64(file, 40);
  size_t index = module.sections.size();
  for (size_t i = 0; i < module.sections.size(); ++i)
    if (module.sections[i].name == elf_resource_section_name) index = i;
  if (index == module.sections.size())
    fail(std::string("the module has no ") + elf_resource_section_name + " section to hold them");
  const uint64_t header = table + 64 * uint64_t{index};
  if (read_u64(file, header + 8) & shf_alloc)
    fail(std::string("its ") + elf_resource_section_name + " section is loaded, so it cannot move or grow");
  const uint64_t offset = read_u64(file, header + 24), size = read_u64(file, header + 32);
  const std::vector<uint8_t> stream = rewrite_res_stream(Bytes(file).subspan(offset, size), resources);

  std::vector<uint8_t> out = file;
  if (stream.size() <= size) {
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(offset),
              out.begin() + static_cast<std::ptrdiff_t>(offset + size), uint8_t{0});
    std::copy(stream.begin(), stream.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
    write_u64(out, header + 24, offset);
  } else {
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(offset),
              out.begin() + static_cast<std::ptrdiff_t>(offset + size), uint8_t{0});
    out.resize(align_up(out.size(), 8), 0);
    write_u64(out, header + 24, out.size());
    out.insert(out.end(), stream.begin(), stream.end());
  }
  write_u64(out, header + 32, stream.size());
  return out;
}

}  // namespace bench
