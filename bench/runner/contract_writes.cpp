#include "bench/runner/contract_writes.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bench/file/module_file.h"
#include "bench/file/module_image.h"

namespace bench::contract {

namespace {

// Copies watched bytes of the module's data. The region spans many of a module's globals, and a
// native module built with AddressSanitizer keeps poisoned gaps between them, so the copy reads
// byte by byte outside the sanitizer's instrumentation (a volatile read, which the compiler
// cannot turn into an intercepted memcpy).
// Elsewhere (the shipped win32 host among them) it is one copy at memory speed: the region is
// copied before and after every call the contract makes, some eighteen thousand of them.
#if defined(__SANITIZE_ADDRESS__)
#define GAUGE_HOST_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GAUGE_HOST_UNDER_ADDRESS_SANITIZER 1
#endif
#endif
__attribute__((no_sanitize("address"))) void copy_watched(uintptr_t begin, uintptr_t end, std::vector<uint8_t>& to) {
  to.resize(end - begin);
#if defined(GAUGE_HOST_UNDER_ADDRESS_SANITIZER)
  const volatile uint8_t* from = reinterpret_cast<const volatile uint8_t*>(begin);
  for (size_t i = 0; i < to.size(); ++i) to[i] = from[i];
#else
  std::memcpy(to.data(), reinterpret_cast<const void*>(begin), to.size());
#endif
}

// The span [first, last) of the watched bytes from `begin` that differ from `was`, read as
// copy_watched reads them; empty (first == last) where none does. It is asked before and after
// each of the contract's calls, which mostly change nothing or a word, so the usual case is one
// read of the bytes and the copy after it only the span that changed (the C library of the win32
// host copies and compares byte by byte). Sixteen bytes are compared at once by SSE2, which every
// processor that runs the bench has, the win32 host's included.
struct Span {
  size_t first = 0, last = 0;
};
#if defined(GAUGE_HOST_UNDER_ADDRESS_SANITIZER)
__attribute__((no_sanitize("address"))) Span differing_span(uintptr_t begin, const std::vector<uint8_t>& was,
                                                            size_t size) {
  const volatile uint8_t* now = reinterpret_cast<const volatile uint8_t*>(begin);
  Span span{0, size};
  while (span.first < size && now[span.first] == was[span.first]) ++span.first;
  if (span.first == size) return {size, size};
  while (span.last > span.first && now[span.last - 1] == was[span.last - 1]) --span.last;
  return span;
}
#else
// Whether the sixteen bytes at `a` and at `b` are the same.
__attribute__((target("sse2"))) inline bool same16(const uint8_t* a, const uint8_t* b) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) == 0xFFFF;
}

__attribute__((target("sse2"))) Span differing_span(uintptr_t begin, const std::vector<uint8_t>& was, size_t size) {
  const auto* now = reinterpret_cast<const uint8_t*>(begin);
  const uint8_t* copy = was.data();
  size_t first = 0;
  while (first + 16 <= size && same16(now + first, copy + first)) first += 16;
  while (first < size && now[first] == copy[first]) ++first;
  if (first == size) return {size, size};
  size_t last = size;
  while (last >= first + 16 && same16(now + last - 16, copy + last - 16)) last -= 16;
  while (last > first && now[last - 1] == copy[last - 1]) --last;
  return {first, last};
}
#endif

// Copies the span of watched bytes from `begin` into `to` at the same offset.
__attribute__((no_sanitize("address"))) void copy_span(uintptr_t begin, Span span, std::vector<uint8_t>& to) {
#if defined(GAUGE_HOST_UNDER_ADDRESS_SANITIZER)
  const volatile uint8_t* from = reinterpret_cast<const volatile uint8_t*>(begin);
  for (size_t i = span.first; i < span.last; ++i) to[i] = from[i];
#else
  std::memcpy(to.data() + span.first, reinterpret_cast<const void*>(begin + span.first), span.last - span.first);
#endif
}

// The most bytes of one change a message shows.
constexpr size_t bytes_shown = 16;

std::string bytes_text(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size() && i < bytes_shown; ++i) {
    char two[4];
    std::snprintf(two, sizeof two, "%02X", bytes[i]);
    if (i) text += ' ';
    text += two;
  }
  if (bytes.size() > bytes_shown) {
    text += " ... (";
    text += std::to_string(bytes.size());
    text += " bytes)";
  }
  return text;
}

std::string hex(uintptr_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

void RecordMap::add_leaf(uintptr_t begin, size_t size, std::string name, size_t unit) {
  if (size == 0) return;
  // A record met twice (a list two elements share) keeps its first name.
  const auto after = leaves_.upper_bound(begin);
  if (after != leaves_.end() && after->first < begin + size) return;
  if (after != leaves_.begin() && std::prev(after)->second.end > begin) return;
  leaves_[begin] = {begin, begin + size, std::move(name), unit};
}

void RecordMap::add_bytes(const void* at, size_t size, const std::string& name) {
  add_leaf(reinterpret_cast<uintptr_t>(at), size, name, 0);
}

const RecordMap::Leaf* RecordMap::leaf_at(uintptr_t address) const {
  const auto after = leaves_.upper_bound(address);
  if (after == leaves_.begin()) return nullptr;
  const Leaf& leaf = std::prev(after)->second;
  return address < leaf.end ? &leaf : nullptr;
}

void WriteWatch::add_region(WatchedRegion region) {
  if (region.end <= region.begin) return;
  regions_.push_back(std::move(region));
  copies_.emplace_back();
}

void WriteWatch::snapshot() {
  for (size_t i = 0; i < regions_.size(); ++i) {
    const WatchedRegion& r = regions_[i];
    std::vector<uint8_t>& copy = copies_[i];
    const size_t size = r.end - r.begin;
    if (copy.size() != size) {
      copy_watched(r.begin, r.end, copy);
      continue;
    }
    // What changed since the last copy (the host's own writes between calls) is copied again.
    copy_span(r.begin, differing_span(r.begin, copy, size), copy);
  }
}

void WriteWatch::expect(uintptr_t begin, std::vector<uint8_t> bytes) {
  for (size_t i = 0; i < regions_.size(); ++i)
    if (regions_[i].begin == begin && bytes.size() == regions_[i].end - regions_[i].begin)
      copies_[i] = std::move(bytes);
}

size_t WriteWatch::watched_bytes() const {
  size_t bytes = 0;
  for (const WatchedRegion& r : regions_) bytes += r.end - r.begin;
  return bytes;
}

std::vector<uint8_t> expected_at_load(const std::string& path, uintptr_t base, uintptr_t begin, uintptr_t end) {
  const ModuleFile file = read_module_file(path);
  const ModuleImage image(file);
  const uint64_t rva = begin - base;
  const Bytes laid_out = image.bytes(image.base() + rva, end - begin);
  std::vector<uint8_t> expected(laid_out.begin(), laid_out.end());
  // The image stands at its own base; the loader moved every relocated word by the difference.
  const auto moved = static_cast<uint32_t>(base - image.base());
  for (const uint64_t word : image.relocated_words(image.base() + rva, image.base() + rva + expected.size())) {
    const size_t at = static_cast<size_t>(word - image.base() - rva);
    if (at + 4 > expected.size()) continue;
    uint32_t value = 0;
    std::memcpy(&value, expected.data() + at, 4);
    value += moved;
    std::memcpy(expected.data() + at, &value, 4);
  }
  for (const FileImport& i : file.imports)
    if (i.slot_rva >= rva && i.slot_rva + sizeof(uintptr_t) <= rva + expected.size())
      std::memcpy(expected.data() + (i.slot_rva - rva), reinterpret_cast<const void*>(base + i.slot_rva),
                  sizeof(uintptr_t));
  return expected;
}

std::vector<ChangedBytes> WriteWatch::changes(const RecordMap& records) const {
  std::vector<ChangedBytes> out;
  std::vector<uint8_t> now_bytes;
  for (size_t i = 0; i < regions_.size(); ++i) {
    const WatchedRegion& r = regions_[i];
    const std::vector<uint8_t>& was = copies_[i];
    const size_t size = std::min(was.size(), static_cast<size_t>(r.end - r.begin));
    const Span span = differing_span(r.begin, was, size);
    if (span.first == span.last) continue;  // the usual case
    copy_watched(r.begin, r.end, now_bytes);
    const uint8_t* now = now_bytes.data();
    // Outside the span every byte is as it was.
    for (size_t at = span.first; at < span.last;) {
      if (now[at] == was[at]) {
        ++at;
        continue;
      }
      // A run of changed bytes, cut where its leaf (or the gap between leaves) ends; a field is
      // shown whole (an array of numbers, the numbers changed), so that a word reads as a word.
      const RecordMap::Leaf* leaf = records.leaf_at(r.begin + at);
      size_t end = at + 1;
      while (end < span.last && now[end] != was[end] && records.leaf_at(r.begin + end) == leaf) ++end;
      size_t from = at, to = end;
      if (leaf) {
        const size_t leaf_from = leaf->begin > r.begin ? leaf->begin - r.begin : 0;
        const size_t leaf_to = std::min<size_t>(leaf->end - r.begin, size);
        if (leaf->unit) {
          from = leaf_from + (at - leaf_from) / leaf->unit * leaf->unit;
          to = std::min(leaf_to, leaf_from + (end - leaf_from + leaf->unit - 1) / leaf->unit * leaf->unit);
        } else {
          from = leaf_from;
          to = leaf_to;
        }
      }
      ChangedBytes change;
      change.address = r.begin + from;
      change.before.assign(was.begin() + static_cast<std::ptrdiff_t>(from),
                           was.begin() + static_cast<std::ptrdiff_t>(to));
      change.after.assign(now + from, now + to);
      change.leaf = leaf;
      change.region = &r;
      out.push_back(std::move(change));
      at = std::max(end, to);
    }
  }
  return out;
}

std::string describe_change(const ChangedBytes& change, uintptr_t module_base) {
  std::string name;
  if (change.leaf) {
    name = change.leaf->name;
    if (change.leaf->unit && change.leaf->end - change.leaf->begin > change.leaf->unit) {
      // Appended piece by piece: GCC 12 for i686 misreads the bounds of "[" + a string.
      name += '[';
      name += std::to_string((change.address - change.leaf->begin) / change.leaf->unit);
      name += ']';
    }
  } else {
    name = change.region ? change.region->what : "memory";
  }
  const std::string where =
      change.region && change.region->in_module ? "module+" + hex(change.address - module_base) : hex(change.address);
  return name + " (" + where + "): " + bytes_text(change.before) + " -> " + bytes_text(change.after);
}

}  // namespace bench::contract
