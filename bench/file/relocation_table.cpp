/*
 * Walks relocations straight out of the file's bytes. begin() stops on the first kept entry, each
 * step searches on from just past the current one, and the walk is over when entry_ holds `ended`,
 * as end() does.
 */
#include "bench/file/relocation_table.h"

namespace bench {

RelocationTable::const_iterator RelocationTable::begin() const {
  if (count_ == 0 || !file_) return end();
  return const_iterator(kind_, Bytes(file_->data() + offset_, size_));
}

void RelocationTable::const_iterator::elf_next(uint64_t from) {
  for (uint64_t at = from; at + 24 <= table_.size(); at += 24) {
    if ((read_u64(table_, at + 8) & 0xFFFFFFFF) != elf_relative) continue;
    entry_ = at;
    current_ = {.kind = ImageRelocation::Kind::elf_relative64,
                .address = read_u64(table_, at),
                .addend = read_u64(table_, at + 16)};
    return;
  }
  entry_ = ended;
}

void RelocationTable::const_iterator::pe_next(uint64_t from) {
  uint64_t at = from;
  for (;;) {
    // block_end_ starts at 0, so the first call comes in here and loads the block at offset 0.
    if (at + 2 > block_end_) {
      // The next block; the reader has checked that each one's size fits the table.
      const uint64_t block = block_end_;
      if (block + 8 > table_.size()) {
        entry_ = ended;
        return;
      }
      page_ = read_u32(table_, block);
      block_end_ = block + read_u32(table_, block + 4);
      at = block + 8;
      continue;
    }
    const uint16_t word = read_u16(table_, at);
    if (word >> 12 == pe_highlow) {
      entry_ = at;
      // Page 0x5000 with word 0x3124 gives kind 3 and address 0x5124.
      current_ = {.kind = ImageRelocation::Kind::pe_highlow32, .address = uint64_t{page_} + (word & 0xFFF)};
      return;
    }
    at += 2;
  }
}

}  // namespace bench
