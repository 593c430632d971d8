/*
 * Builds a flat, zero-filled copy of a module's address space from the parsed file, then answers
 * address queries against it. The constructor does the checking: it bounds the image size, copies
 * the segments in, picks the base, and rewrites each relocated word to suit that base. Afterwards
 * the image is only read. Range queries go through one segment walk, covered(), and the byte and
 * pointer readers rely on it before they index the buffer. Callers pass image addresses, while the
 * buffer, segments and relocation flags are indexed by offset, so base_ is subtracted on the way
 * in.
 */
#include "bench/file/module_image.h"

#include <algorithm>
#include <cstring>

#include "bench/sys/bench_error.h"
#include "bench/sys/file_name.h"

namespace bench {

ModuleImage::ModuleImage(const ModuleFile& file)
    : name_(file_name(file.path)), pe_(file.format == ModuleFile::Format::pe32), exports_(file.exports) {
  const auto fail = [&](const std::string& what) { throw BenchError(name_ + ": " + what); };
  if (!file.bytes) fail("the file's bytes were not kept, so its image cannot be laid out");
  const Bytes data(*file.bytes);
  if (file.segments.empty() || file.image_size == 0) fail("malformed: the file maps nothing into memory");
  // Checked before the allocation below, since the declared size need not match the file: a 40 KiB
  // file may ask for at most 640 KiB + 1 MiB = 1664 KiB.
  const uint64_t cap = std::min(max_image_size, 16 * uint64_t{data.size()} + (uint64_t{1} << 20));
  if (file.image_size > cap) {
    fail("malformed: its image of " + std::to_string(file.image_size) + " bytes is larger than the " +
         std::to_string(cap) + " the bench lays out for a file of " + std::to_string(data.size()) + " bytes");
  }
  bytes_.assign(static_cast<size_t>(file.image_size), 0);
  for (const ImageSegment& s : file.segments) {
    if (s.memory_size == 0) continue;
    if (!fits(bytes_.size(), s.address, s.memory_size)) {
      fail("malformed: a segment of " + std::to_string(s.memory_size) + " bytes at " + hex(s.address) +
           " lies outside the image of " + std::to_string(bytes_.size()) + " bytes");
    }
    if (s.file_size > s.memory_size || !fits(data.size(), s.file_offset, s.file_size)) {
      fail("malformed: the segment at " + hex(s.address) + " takes bytes from outside the file");
    }
    // Segments must arrive in ascending order, because covered() searches them by bisection; one
    // that starts exactly where the last ended is accepted.
    if (!segments_.empty() && s.address < segments_.back().end) {
      fail("malformed: the segment at " + hex(s.address) + " overlaps the one before it");
    }
    std::memcpy(bytes_.data() + s.address, data.data() + s.file_offset, static_cast<size_t>(s.file_size));
    segments_.push_back({s.address, s.address + s.memory_size, s.writable, s.executable});
  }
  // A PE image that cannot be relocated is mapped at its own base; any other at base 0, its
  // relocations moving each address by the distance from the base it was linked for.
  if (pe_ && file.relocations.empty()) base_ = file.image_base;
  relocated_.assign(file.relocations.empty() ? 0 : bytes_.size(), false);
  // Any relocation means base_ is 0 here, so r.address serves both as an address for covered() and
  // as an offset into the buffer.
  for (const ImageRelocation& r : file.relocations) {
    const uint64_t width = r.kind == ImageRelocation::Kind::pe_highlow32 ? 4 : 8;
    if (!covered(r.address, width, [](const Segment&) { return true; })) {
      fail("malformed: a base relocation at " + hex(r.address) + " lies outside the image");
    }
    relocated_[static_cast<size_t>(r.address)] = true;
    uint8_t* at = bytes_.data() + r.address;
    if (r.kind == ImageRelocation::Kind::pe_highlow32) {
      const uint32_t linked = read_u32(Bytes(at, 4), 0);
      // With an image base of 0x10000000, a stored 0x10002040 becomes 0x2040.
      const uint32_t moved = linked - file.image_base;  // to base 0, modulo 2^32 as the loader does
      for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(moved >> (8 * i));
    } else {
      // The addend replaces the word outright; what the file held there is not read.
      for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(r.addend >> (8 * i));
    }
  }
}

std::vector<uint64_t> ModuleImage::relocated_words(uint64_t begin, uint64_t end) const {
  std::vector<uint64_t> words;
  // Clamped so that a bound below the base does not wrap around; without relocations the flag list
  // is empty, so `last` is 0 and nothing is returned.
  const uint64_t first = begin > base_ ? begin - base_ : 0;
  const uint64_t last = end > base_ ? std::min<uint64_t>(end - base_, relocated_.size()) : 0;
  for (uint64_t offset = first; offset < last; ++offset)
    if (relocated_[static_cast<size_t>(offset)]) words.push_back(base_ + offset);
  return words;
}

template <class Wanted>
bool ModuleImage::covered(uint64_t address, uint64_t size, Wanted wanted) const {
  if (address < base_) return false;
  uint64_t offset = address - base_;
  if (!fits(bytes_.size(), offset, size)) return false;
  const uint64_t end = offset + size;
  // Finds the first segment beginning after the offset; the one before it is the only candidate to
  // hold the offset. With segments [0x1000, 0x2000) and [0x2000, 0x2800), 0x20 bytes at 0x1FF0
  // start in the first and finish in the second.
  auto s = std::upper_bound(segments_.begin(), segments_.end(), offset,
                            [](uint64_t at, const Segment& seg) { return at < seg.begin; });
  if (s == segments_.begin()) return false;
  --s;
  // Walks on through segments that follow each other without a gap.
  for (;;) {
    // The first test rejects an offset in the gap behind the segment found.
    if (offset >= s->end || !wanted(*s)) return false;
    if (end <= s->end) return true;
    offset = s->end;
    if (++s == segments_.end() || s->begin != offset) return false;
  }
}

bool ModuleImage::contains(uint64_t address, uint64_t size) const {
  // An empty range is tested as one byte, so its address must still be mapped.
  return covered(address, std::max<uint64_t>(size, 1), [](const Segment&) { return true; });
}

bool ModuleImage::writable(uint64_t address, uint64_t size) const {
  return covered(address, std::max<uint64_t>(size, 1), [](const Segment& s) { return s.writable; });
}

bool ModuleImage::executable(uint64_t address) const {
  return covered(address, 1, [](const Segment& s) { return s.executable; });
}

Bytes ModuleImage::bytes(uint64_t address, uint64_t size) const {
  if (!contains(address, size)) {
    throw BenchError(std::to_string(size) + " bytes at " + hex(address) + " lie outside the module's image");
  }
  // A view into bytes_, valid only while this image lives.
  return Bytes(bytes_).subspan(static_cast<size_t>(address - base_), static_cast<size_t>(size));
}

uint64_t ModuleImage::pointer(uint64_t address) const {
  const Bytes b = bytes(address, pointer_width());
  return pe_ ? read_u32(b, 0) : read_u64(b, 0);
}

std::optional<std::string> ModuleImage::c_string(uint64_t address, size_t max_length) const {
  std::string text;
  // Runs to max_length inclusive to leave room for the terminator: with a limit of 3, "abc" is
  // accepted and "abcd" gives nothing.
  for (size_t i = 0; i <= max_length; ++i) {
    if (!contains(address + i, 1)) return std::nullopt;
    const char c = static_cast<char>(bytes_[static_cast<size_t>(address + i - base_)]);
    if (c == '\0') return text;
    text += c;
  }
  return std::nullopt;
}

std::optional<uint64_t> ModuleImage::export_address(const std::string& name) const {
  for (const FileExport& e : exports_)
    if (e.name == name) return base_ + e.rva;
  return std::nullopt;
}

}  // namespace bench
