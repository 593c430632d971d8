#include "bench/file/install_references.h"

#include <algorithm>
#include <cctype>

#include "bench/sys/bench_error.h"

namespace bench {
namespace {

// The longest routine the search looks through, and the longest cell name it takes.
constexpr uint64_t max_routine_bytes = 1024;
constexpr size_t max_cell_name = 63;

// The module addresses the code in [begin, end) holds.
std::vector<uint64_t> referenced_addresses(const ModuleImage& image, uint64_t begin, uint64_t end) {
  std::vector<uint64_t> targets;
  if (image.is_pe()) {
    for (const uint64_t word : image.relocated_words(begin, end))
      if (word + 4 <= end) targets.push_back(image.u32(word));
    return targets;
  }
  // LEA r64, [RIP + disp32]: REX.W (0x48 to 0x4F), 0x8D, a ModRM byte with mod 00 and r/m 101.
  const Bytes code = image.bytes(begin, end - begin);
  for (size_t i = 0; i + 7 <= code.size(); ++i) {
    if ((code[i] & 0xF8) != 0x48 || code[i + 1] != 0x8D || (code[i + 2] & 0xC7) != 0x05) continue;
    const auto displacement = static_cast<int32_t>(read_u32(code, i + 3));
    targets.push_back(begin + i + 7 + static_cast<uint64_t>(static_cast<int64_t>(displacement)));
  }
  return targets;
}

// Whether a relocated word (an address the module holds) overlaps [begin, end): such bytes are
// a pointer, not a name or a mouse record, however they read.
bool holds_addresses(const ModuleImage& image, uint64_t begin, uint64_t end) {
  const uint64_t width = image.pointer_width();
  return !image.relocated_words(begin >= width ? begin - width + 1 : 0, end).empty();
}

// A cell's name reads like a variable's: a letter or underscore, then letters, digits and
// underscores. Other data that instrumented code points at (a sanitizer's, say) seldom does.
bool cell_name_text(const std::string& text) {
  const auto word = [](unsigned char c) { return std::isalnum(c) || c == '_'; };
  return text.size() >= 2 && (std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_') &&
         std::all_of(text.begin(), text.end(), word);
}

}  // namespace

InstallReferences find_install_references(const DecodedGauge& gauge) {
  InstallReferences found;
  const auto install = gauge.code_offset_of(gauge.header()->gauge_install);
  if (!install) return found;
  const ModuleImage& image = gauge.image();
  // The routine runs to the next routine the records name, within the code and a bounded length.
  const std::vector<uint32_t> routines = gauge.code_offsets();
  const auto next = std::upper_bound(routines.begin(), routines.end(), *install);
  const uint64_t begin = image.base() + *install;
  uint64_t end = begin + max_routine_bytes;
  if (next != routines.end()) end = std::min<uint64_t>(end, image.base() + *next);
  while (end > begin && !image.contains(begin, end - begin)) --end;
  for (const uint64_t address : referenced_addresses(image, begin, end)) {
    if (!image.writable(address, 1) || gauge.decoded_from(static_cast<uint32_t>(image.offset_of(address)))) continue;
    if (const auto text = image.c_string(address, max_cell_name);
        text && cell_name_text(*text) && !holds_addresses(image, address, address + text->size() + 1)) {
      if (std::find(found.named_cells.begin(), found.named_cells.end(), *text) == found.named_cells.end())
        found.named_cells.push_back(*text);
      continue;
    }
    if (!found.mouse_list.empty() || address % 4 != 0) continue;
    try {
      std::vector<MouseRect> list = gauge.mouse_list_at(static_cast<uint32_t>(image.offset_of(address)));
      // Kinds are small numbers; a word of other data seldom passes for a whole list of them.
      if (list.size() >= 2 && !holds_addresses(image, address, address + sizeof(MouseRect) * list.size()) &&
          std::all_of(list.begin(), list.end(), [](const MouseRect& r) { return r.kind < 256; }))
        found.mouse_list = std::move(list);
    } catch (const BenchError&) {
    }
  }
  return found;
}

}  // namespace bench
