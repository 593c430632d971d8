#pragma once
// Walking and checking a gauge's element tree before the host takes it: every address is
// followed only after it is known to lie inside the module, so a malformed module gives an
// error that names the element and the field, never a fault.
#include <cstdint>
#include <string>
#include <vector>

#include "panel/element_header.h"
#include "panel/gauge_header.h"

#include "bench/file/address_space.h"
#include "bench/file/element_kinds.h"
#include "bench/file/module_file.h"

namespace bench {

struct ElementNode {
  ElementHeader* element = nullptr;
  ElementHeader* parent = nullptr;
  int depth = 0;
  int index = -1;    // in the parent's child list; -1 for the root
  std::string path;  // element_path's name for it, e.g. "static/needle[0]"
};

// One variable an element carries, with the callback slot the host calls for it.
struct ElementVariable {
  const char* role;     // as sample and errors name it: "variable", "x", "angle", "variable 1" ...
  const char* meaning;  // as info describes it: "variable", "x shift", "turn" ...
  TokenVar* variable;
  ValueCallback callback;
};

// The text of an element whose kind shows one, where the kind's row says it lies; empty for a
// kind that shows none.
struct ElementText {
  StringCallback* callback = nullptr;  // the slot; the callback itself may be null
  char** buffer = nullptr;             // the slot of the host's buffer
  uint32_t length = 0;                 // the buffer's bytes, its terminator included
  TokenVar* variable = nullptr;        // whose shown value the callback is given
  explicit operator bool() const { return buffer != nullptr; }
  // The bytes in the buffer before its first zero byte, at most `length` of them.
  std::string bytes() const;
};

inline constexpr int max_tree_depth = 16;
inline constexpr int max_list_entries = 64;
inline constexpr uint32_t max_dial_points = 256;
// The farthest a position, point or size may lie from the origin, in gauge pixels.
inline constexpr int64_t max_gauge_coordinate = 1 << 20;
// The most elements a gauge may have, and the most bitmap pixels its elements may show in all
// (each element's bitmap counted once for each element that shows it): far beyond any real
// gauge's (tens of elements, under a megapixel), so that what passes is drawn in well under a
// second, and a crafted module that asks for more is refused at once.
inline constexpr size_t max_gauge_elements = 1024;
inline constexpr uint64_t max_gauge_bitmap_pixels = 16'000'000;

// An element's name in its tree, the one every command, the live view and every message use: each
// step from the root is the element's kind and its index in its parent's child list, so that a
// reader can find it in the records ("static/string[2]" is the third entry of the background's
// child list, a string). Where the tree holds two lighting variants of one element (the same
// kind, bitmap and place, differing in image-flag bit 2 alone), each step says which it is,
// ":lit" for the one carrying bit 2, ":unlit" for the other. `index` is -1 for the root; `role`
// may be null.
std::string element_path(const std::string& parent_path, int32_t kind, int index, const char* role = nullptr);

// Walks the tree from the gauge's root-element variable, parent before children in child-list
// order, names every element by element_path and checks it: known kinds, lists ended within
// bounds, the gauge field, dial tables ascending and of their stated count, no element reached
// twice, a bounded depth, at most max_gauge_elements elements, and (when a module file is given)
// every bitmap identifier present among its bitmap resources, with at most
// max_gauge_bitmap_pixels shown in all. Throws BenchError naming the element and the field; a
// fault found before the whole tree is known names the element without the variants' roles.
// `space` is where the records are: the loaded module, or a decoded gauge's copies of them.
std::vector<ElementNode> walk_element_tree(const AddressSpace& space, GaugeHeader* gauge,
                                           const ModuleFile* file = nullptr);

// The variables of an element in the order the host samples them; empty for a static.
std::vector<ElementVariable> element_variables(ElementHeader* element);
// The element's text, through its kind's row.
ElementText element_text_slots(ElementHeader* element);

}  // namespace bench
