#pragma once
// A module file laid out as its loader would map it, without loading it: each segment (a PE
// section, an ELF loaded segment) at its address, the part the file holds copied and the rest
// zero, and the base relocations applied in memory, so that every address a record holds can
// be followed through the image. Nothing of the module runs.
//
// The image stands at base 0 when the file can be relocated (so record addresses are offsets
// from the image's start), and at the PE image base when its relocations are stripped (so the
// addresses stand as the linker wrote them).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bench/file/byte_reader.h"
#include "bench/file/module_file.h"

namespace bench {

// The most bytes an image may take: far beyond a gauge module, and a file may declare more
// than it holds; nor more than 16 times its file and a megabyte.
inline constexpr uint64_t max_image_size = uint64_t{64} << 20;

class ModuleImage {
 public:
  // Lays out the file; throws BenchError (naming the file) for segments outside the image or
  // the file, an image larger than the cap, or a relocation outside the image.
  explicit ModuleImage(const ModuleFile& file);

  bool is_pe() const { return pe_; }
  // The width of an address in the module's records: 4 for PE32, 8 for ELF64.
  unsigned pointer_width() const { return pe_ ? 4 : 8; }
  uint64_t base() const { return base_; }
  uint64_t size() const { return bytes_.size(); }

  // Whether [address, address + size) lies in mapped segments (readable, writable; executable
  // asks only about the one byte).
  bool contains(uint64_t address, uint64_t size) const;
  bool writable(uint64_t address, uint64_t size) const;
  bool executable(uint64_t address) const;

  // The mapped bytes at an address; throws BenchError if they do not all lie in the image.
  Bytes bytes(uint64_t address, uint64_t size) const;
  uint32_t u32(uint64_t address) const { return read_u32(bytes(address, 4), 0); }
  // An address held in a record, as wide as the module's addresses.
  uint64_t pointer(uint64_t address) const;
  // The text of a zero-ended string of at most `max_length` characters at `address`, or
  // nothing if it is not ended within that many bytes of mapped image.
  std::optional<std::string> c_string(uint64_t address, size_t max_length) const;

  // The image address of an export, or nothing.
  std::optional<uint64_t> export_address(const std::string& name) const;
  const std::vector<FileExport>& exports() const { return exports_; }
  // The image addresses of the words the base relocations adjusted that start in [begin, end),
  // ascending: where the module holds an address of itself.
  std::vector<uint64_t> relocated_words(uint64_t begin, uint64_t end) const;
  // The image's offset of an address (its RVA).
  uint64_t offset_of(uint64_t address) const { return address - base_; }

 private:
  struct Segment {
    uint64_t begin, end;  // offsets in the image
    bool writable, executable;
  };
  // Whether every byte of [offset, offset + size) lies in a segment that satisfies `wanted`.
  template <class Wanted>
  bool covered(uint64_t address, uint64_t size, Wanted wanted) const;

  std::string name_;
  bool pe_ = false;
  uint64_t base_ = 0;
  std::vector<uint8_t> bytes_;
  std::vector<Segment> segments_;  // ascending, not overlapping
  std::vector<FileExport> exports_;
  // One flag per byte of the image: whether a relocated word starts there. A flag, not a list of
  // addresses, so that a file of millions of relocations takes an eighth of its image more.
  std::vector<bool> relocated_;
};

}  // namespace bench
