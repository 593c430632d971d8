#pragma once
// A module's base relocations, decoded from the file's bytes as they are walked rather than kept
// as records: a PE entry takes two bytes of the file and a record of it twelve times that, so a
// file of tens of millions of entries would take a gigabyte. The reader checks the table once
// and counts its entries; walking it again yields the same entries in the file's order.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "bench/file/byte_reader.h"

namespace bench {

// A word the loader adjusts by the distance between the image base the file was linked for and
// the address it is mapped at: PE HIGHLOW (32 bits, the linked address in place) or ELF
// R_X86_64_RELATIVE (64 bits, the addend relative to the base).
struct ImageRelocation {
  enum class Kind { pe_highlow32, elf_relative64 };
  Kind kind = Kind::pe_highlow32;
  uint64_t address = 0;  // relative to the image base
  uint64_t addend = 0;   // ELF only
};

class RelocationTable {
 public:
  // PE: the base relocation blocks (a 4 KB page, a size, 16-bit entries: HIGHLOW kept, ABSOLUTE
  // padding); ELF: ".rela.dyn" entries of 24 bytes, R_X86_64_RELATIVE kept.
  static constexpr uint32_t pe_absolute = 0, pe_highlow = 3, elf_relative = 8;

  RelocationTable() = default;
  // `count` entries of `kind` in the `size` bytes at `offset` of the file, as checked by its reader.
  RelocationTable(ImageRelocation::Kind kind, uint64_t offset, uint64_t size, size_t count)
      : kind_(kind), offset_(offset), size_(size), count_(count) {}
  // The file's bytes, which the table is walked in; set once the reader is done with them.
  void bind(std::shared_ptr<const std::vector<uint8_t>> file) { file_ = std::move(file); }

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // No relocations: the image as if it could not be moved.
  void clear() { *this = RelocationTable(); }

  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = ImageRelocation;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = ImageRelocation;

    const_iterator() = default;
    ImageRelocation operator*() const { return current_; }
    const_iterator& operator++() {
      step();
      return *this;
    }
    bool operator==(const const_iterator& other) const { return entry_ == other.entry_; }

   private:
    friend class RelocationTable;
    static constexpr uint64_t ended = UINT64_MAX;
    const_iterator(ImageRelocation::Kind kind, Bytes table) : kind_(kind), table_(table) {
      if (kind == ImageRelocation::Kind::elf_relative64)
        elf_next(0);
      else
        pe_next(0);
    }
    void step() {
      if (kind_ == ImageRelocation::Kind::elf_relative64)
        elf_next(entry_ + 24);
      else
        pe_next(entry_ + 2);
    }
    void elf_next(uint64_t from);
    // The first HIGHLOW entry at `from` or after, in its block or the blocks after it.
    void pe_next(uint64_t from);

    ImageRelocation::Kind kind_ = ImageRelocation::Kind::pe_highlow32;
    Bytes table_;
    uint64_t entry_ = ended;  // the current entry's offset in the table
    uint64_t block_end_ = 0;  // the end of the current block; 0 before the first
    uint32_t page_ = 0;
    ImageRelocation current_;
  };

  const_iterator begin() const;
  const_iterator end() const { return {}; }

 private:
  ImageRelocation::Kind kind_ = ImageRelocation::Kind::pe_highlow32;
  uint64_t offset_ = 0, size_ = 0;
  size_t count_ = 0;
  std::shared_ptr<const std::vector<uint8_t>> file_;
};

}  // namespace bench
