// fuzz-seeds OUT_DIR MODULE...: cuts seed inputs for the fuzzers out of real modules. For each
// module it writes into OUT_DIR/res_stream its resources as a compiled .res stream (an ELF
// module's own section, or one rebuilt from a PE module's resources; and one with each
// resource's data cut short, so that mutations reach the headers), into OUT_DIR/version_info
// its version records and into OUT_DIR/dib its bitmap resources. The caller copies the modules.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "bench/file/module_file.h"
#include "bench/fuzz/crafted_files.h"
#include "bench/sys/bench_error.h"

namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw bench::BenchError(path.string() + ": cannot write");
}

void put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

void pad4(std::vector<uint8_t>& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

// A type or name field: the number, or the name as UTF-16 (module resource names are ASCII).
void put_res_name(std::vector<uint8_t>& out, uint32_t id, const std::string& name) {
  if (name.empty()) {
    put16(out, 0xFFFF);
    put16(out, id);
    return;
  }
  for (unsigned char c : name) put16(out, c);
  put16(out, 0);
}

void put_res_entry(std::vector<uint8_t>& out, const bench::FileResource& resource, size_t data_limit) {
  const size_t data_size = std::min(resource.data.size(), data_limit);
  std::vector<uint8_t> header;
  put_res_name(header, resource.type, resource.type_name);
  put_res_name(header, resource.id, resource.name);
  pad4(header);
  put32(header, 0);       // data version
  put16(header, 0x1030);  // memory flags: movable, pure, discardable
  put16(header, resource.language);
  put32(header, 0);  // version
  put32(header, 0);  // characteristics
  put32(out, static_cast<uint32_t>(data_size));
  put32(out, static_cast<uint32_t>(header.size() + 8));
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), resource.data.begin(), resource.data.begin() + static_cast<std::ptrdiff_t>(data_size));
  pad4(out);
}

std::vector<uint8_t> res_stream(const std::vector<bench::FileResource>& resources, size_t data_limit) {
  std::vector<uint8_t> out;
  put_res_entry(out, bench::FileResource{}, 0);  // the empty marker entry that opens every stream
  for (const auto& resource : resources) put_res_entry(out, resource, data_limit);
  return out;
}

void cut_seeds(const fs::path& out_dir, const std::string& path) {
  const std::string stem = fs::path(path).filename().string();
  const bench::ModuleFile module = bench::read_module_file(path);

  if (module.format == bench::ModuleFile::Format::elf64) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const auto& section : module.sections) {
      if (section.name != ".gauge_resources") continue;
      write_file(out_dir / "res_stream" / (stem + ".res"),
                 std::span(bytes).subspan(section.file_offset, section.file_size));
    }
  } else {
    write_file(out_dir / "res_stream" / (stem + ".rebuilt.res"), res_stream(module.resources, SIZE_MAX));
  }
  write_file(out_dir / "res_stream" / (stem + ".short.res"), res_stream(module.resources, 64));

  for (const auto& resource : module.resources) {
    if (!resource.type_name.empty() || !resource.name.empty()) continue;
    const std::string name = stem + "." + std::to_string(resource.id) + "." + std::to_string(resource.language);
    if (resource.type == bench::resource_type_version) {
      write_file(out_dir / "version_info" / name, resource.data);
    } else if (resource.type == bench::resource_type_bitmap) {
      write_file(out_dir / "dib" / name, resource.data);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fuzz-seeds OUT_DIR MODULE...\n");
    return 2;
  }
  try {
    const fs::path out_dir = argv[1];
    for (const char* corpus : {"module_file", "decode_gauge", "res_stream", "version_info", "dib"})
      fs::create_directories(out_dir / corpus);
    for (int i = 2; i < argc; ++i) cut_seeds(out_dir, argv[i]);
    // The files built to be slow, small: a slow path they reach shows as a per-input timeout.
    const std::pair<const char*, std::vector<uint8_t>> crafted_files[] = {
        {"crafted_elf_sections_all_named", crafted::elf_sections_over_their_own_table(16384, true)},
        {"crafted_elf_sections_one_named", crafted::elf_sections_over_their_own_table(16384, false)},
        {"crafted_pe_shared_thunks", crafted::pe_many_sections_shared_thunks(65536)},
    };
    for (const auto& [name, bytes] : crafted_files)
      for (const char* corpus : {"module_file", "decode_gauge"}) write_file(out_dir / corpus / name, bytes);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz-seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
