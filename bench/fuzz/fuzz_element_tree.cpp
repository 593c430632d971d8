// The element-tree walk over records placed in a plain byte arena. The arena starts as a small
// sound tree (header, root static, a needle with its dial table, a string, a failure list); the
// input is laid over it byte by byte (XOR), so an empty input is the sound tree and every
// mutation is a tree some bytes away from it. Address words are written as tags: 0xA4E5A000 in
// the high half and an arena offset in the low half, or 0xC0DE0000 and a routine number, and
// each tag is turned into the address it names before the walk. The first three quarters of the
// arena are writable, the rest read-only; the routines lie in a code block of their own that is
// never called. A BenchError is the answer to a malformed tree; a tree the walk accepts must hold
// what it promises. Anything else is a crash.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "panel/needle_element.h"
#include "panel/static_element.h"
#include "panel/string_element.h"

#include "bench/file/address_space.h"
#include "bench/file/element_tree.h"
#include "bench/file/module_file.h"
#include "bench/fuzz/fuzz_check.h"
#include "bench/sys/bench_error.h"

using bench::fuzz::check;

namespace {

constexpr size_t arena_size = 4096;
constexpr size_t code_size = 64;
constexpr uint64_t record_tag = 0xA4E5A000ull << 32, routine_tag = 0xC0DE0000ull << 32;

alignas(16) uint8_t arena[arena_size];
alignas(16) const uint8_t code[code_size] = {};

struct ArenaSpace : bench::AddressSpace {
  static bool within(const void* address, size_t size, const void* begin, size_t length) {
    const auto a = reinterpret_cast<uintptr_t>(address), b = reinterpret_cast<uintptr_t>(begin);
    return a >= b && a - b <= length && size <= length - (a - b);
  }
  bool contains(const void* address, size_t size) const override {
    return within(address, size, arena, arena_size) || within(address, size, code, code_size);
  }
  bool writable(const void* address, size_t size) const override {
    return within(address, size, arena, arena_size * 3 / 4);
  }
  bool executable(const void* address) const override { return within(address, 1, code, code_size); }
};

// The sound tree, laid out in the arena with tagged addresses.
std::vector<uint8_t> sound_tree() {
  std::vector<uint8_t> bytes(arena_size);
  size_t next = 16;
  const auto place = [&](size_t size) {
    const size_t at = next;
    next = (next + size + 15) / 16 * 16;
    return at;
  };
  const size_t header_at = place(sizeof(GaugeHeader)), root_var_at = place(sizeof(void*));
  const size_t root_at = place(sizeof(StaticElement)), children_at = place(3 * sizeof(void*));
  const size_t needle_at = place(sizeof(NeedleElement)), dial_at = place(4 * sizeof(DialPoint));
  const size_t string_at = place(sizeof(StringElement)), failures_at = place(2 * sizeof(FailureRule));
  const auto tag = [](size_t at) { return reinterpret_cast<void*>(record_tag | at); };
  const auto routine = [](unsigned n) { return reinterpret_cast<void*>(routine_tag | n); };
  const auto put = [&](size_t at, const auto& record) { std::memcpy(&bytes[at], &record, sizeof record); };

  GaugeHeader header{};
  header.version = gauge_header_version;
  header.root_var = static_cast<StaticElement**>(tag(root_var_at));
  put(header_at, header);
  put(root_var_at, tag(root_at));
  const ElementHeader head{.gauge = static_cast<GaugeHeader*>(tag(header_at)),
                           .failures = static_cast<FailureRule*>(tag(failures_at)),
                           .image_flags = 1};
  StaticElement root{.head = head};
  root.head.kind = element_static;
  root.head.bitmap_id = 0x1000;
  root.head.children = static_cast<ElementHeader**>(tag(children_at));
  put(root_at, root);
  put(children_at, tag(needle_at));
  put(children_at + sizeof(void*), tag(string_at));
  NeedleElement needle{.head = head};
  needle.head.kind = element_needle;
  needle.head.bitmap_id = 0x2000;
  needle.head.position = {150, 150};
  needle.variable.token = 138;
  needle.callback = reinterpret_cast<ValueCallback>(routine(1));
  needle.dial_table = static_cast<DialPoint*>(tag(dial_at));
  needle.dial_count = 4;
  put(needle_at, needle);
  const DialPoint dial[4] = {{41, 178, 0, {}}, {119, 47, 2500, {}}, {246, 93, 5000, {}}, {241, 221, 10000, {}}};
  put(dial_at, dial);
  StringElement string{.head = head};
  string.head.kind = element_string;
  string.head.bitmap_id = no_bitmap;
  string.variables[0].token = 61;
  string.callbacks[0] = reinterpret_cast<ValueCallback>(routine(2));
  string.string_callback = reinterpret_cast<StringCallback>(routine(3));
  string.box_size[0] = 60;
  string.box_size[1] = 35;
  std::memcpy(string.font_face, "Arial", 6);
  string.text_length = 5;
  put(string_at, string);
  const FailureRule rules[2] = {{1, 2, 0}, {0, 0, 0}};
  put(failures_at, rules);
  return bytes;
}

// Turns each tagged word into the address it names; other words stand as they are.
void resolve_tags() {
  for (size_t at = 0; at + 8 <= arena_size; at += 8) {
    uint64_t word;
    std::memcpy(&word, arena + at, 8);
    const uint64_t low = word & 0xFFFFFFFFu;
    if ((word & ~0xFFFFFFFFull) == record_tag && low < arena_size)
      word = reinterpret_cast<uintptr_t>(arena) + low;
    else if ((word & ~0xFFFFFFFFull) == routine_tag && low < code_size)
      word = reinterpret_cast<uintptr_t>(code) + low;
    else
      continue;
    std::memcpy(arena + at, &word, 8);
  }
}

const bench::ModuleFile& bitmaps() {
  static const bench::ModuleFile file = [] {
    bench::ModuleFile f;
    for (uint32_t id : {0x1000u, 0x2000u, 0x3000u, 0x4000u})
      f.resources.push_back({.type = bench::resource_type_bitmap, .id = id, .language = 1033});
    return f;
  }();
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> tree = sound_tree();
  std::memcpy(arena, tree.data(), arena_size);
  for (size_t i = 0; i < size && i < arena_size; ++i) arena[i] ^= data[i];
  resolve_tags();
  const ArenaSpace space;
  auto* header = reinterpret_cast<GaugeHeader*>(arena + 16);
  try {
    const std::vector<bench::ElementNode> nodes = bench::walk_element_tree(space, header, &bitmaps());
    check(!nodes.empty() && nodes[0].element->kind == element_static && nodes[0].depth == 0);
    std::set<const ElementHeader*> seen;
    for (const bench::ElementNode& node : nodes) {
      check(seen.insert(node.element).second);
      check(node.depth <= bench::max_tree_depth);
      check(space.contains(node.element, bench::element_kind(node.element->kind)->record_size));
      for (const bench::ElementVariable& v : bench::element_variables(node.element)) {
        if (v.variable->token == 0) continue;
        check(space.writable(&v.variable->value, sizeof v.variable->value));
        check(!v.callback || space.executable(reinterpret_cast<const void*>(v.callback)));
      }
    }
  } catch (const bench::BenchError&) {
  }
  return 0;
}
