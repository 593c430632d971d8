/*
 * Walks the element tree in a module's memory and refuses it with a BenchError where a pointer,
 * list or field breaks the rules. walk_element_tree makes three passes over one Walker: visit
 * collects the nodes, name_elements gives them their final paths, and check tests their fields.
 * The order matters: lit and unlit roles show only once the whole tree is known, and check reads
 * whole records, which visit has shown to lie inside the module. element_variables and
 * element_text_slots apply the offsets of the kind table to a record, giving pointers into it.
 */
#include "bench/file/element_tree.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "bench/sys/bench_error.h"

namespace bench {

// Parent "static", a needle, index 2 and role "lit" give "static/needle[2]:lit". A negative index
// leaves out the brackets, a null role the colon part, and an unknown kind is written as "kind_"
// and its number.
std::string element_path(const std::string& parent_path, int32_t kind, int index, const char* role) {
  const ElementKindRow* row = element_kind(kind);
  // Appended piece by piece: GCC 12 warns of overlapping copies in "[" + std::to_string(...).
  std::string segment = row ? row->path_name : "kind_";
  if (!row) segment += std::to_string(kind);
  if (index >= 0) segment.append("[").append(std::to_string(index)).append("]");
  if (role) segment.append(":").append(role);
  return parent_path.empty() ? segment : parent_path + "/" + segment;
}

namespace {

// A null pointer counts as aligned, so callers have to deal with null on their own.
template <typename Record>
bool aligned(const Record* record) {
  return reinterpret_cast<uintptr_t>(record) % alignof(Record) == 0;
}

// What makes two elements the two lighting variants of one: everything drawn but image-flag bit 2
// (bit 30, which a gauge changes at run time, aside).
using VariantKey = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t>;
// Both bits are masked out, so a lit and an unlit element that agree in the rest get equal keys,
// whether or not one of them is hidden at the moment.
VariantKey variant_key(const ElementHeader* e) {
  return {e->kind,
          e->bitmap_id,
          e->position.x,
          e->position.y,
          e->second_point.x,
          e->second_point.y,
          e->image_flags & ~(image_bit2 | image_hidden)};
}

// Each element's variant role, where the tree holds both a lit and an unlit element of one key.
std::vector<const char*> variant_roles(const std::vector<ElementNode>& nodes) {
  std::map<VariantKey, std::pair<int, int>> lit_and_unlit;
  for (const ElementNode& node : nodes) {
    // A key seen for the first time starts with both counts at zero.
    auto& counts = lit_and_unlit[variant_key(node.element)];
    ++((node.element->image_flags & image_bit2) ? counts.first : counts.second);
  }
  std::vector<const char*> roles;
  for (const ElementNode& node : nodes) {
    const auto& [lit, unlit] = lit_and_unlit[variant_key(node.element)];
    const bool is_lit = (node.element->image_flags & image_bit2) != 0;
    // A role is given only where the key has exactly one lit and one unlit element. With two lit
    // and one unlit, "lit" would fit two elements, so all three get null. The result has one entry
    // per node in the same order, and name_elements indexes it that way.
    roles.push_back(lit == 1 && unlit == 1 ? (is_lit ? "lit" : "unlit") : nullptr);
  }
  return roles;
}

// State of one walk. visit fills nodes and seen; the checks afterwards only read nodes. file may
// be null, and then bitmap identifiers are not looked up.
struct Walker {
  const AddressSpace& module;
  GaugeHeader* gauge;
  const ModuleFile* file;
  std::vector<ElementNode> nodes;
  std::set<ElementHeader*> seen;
  // Mutable because the check methods are const. It runs on from element to element, so a bitmap
  // shown by two elements counts twice.
  mutable uint64_t bitmap_pixels = 0;  // shown by the elements checked so far

  [[noreturn]] void fail(const std::string& where, const std::string& what) const {
    throw BenchError("element " + where + ": " + what);
  }

  void check_bitmap(const std::string& where, ElementHeader* e) const {
    // A string element draws no bitmap, so it must hold -1 and leaves before the tests that would
    // refuse a negative identifier.
    if (e->kind == element_string) {
      if (e->bitmap_id != no_bitmap)
        fail(where, "bitmap_id of a string element should be -1, not " + std::to_string(e->bitmap_id));
      return;
    }
    if (e->bitmap_id < 0) fail(where, "bitmap_id " + std::to_string(e->bitmap_id) + " names no bitmap");
    if (!file) return;
    const FileResource* bitmap = find_resource(*file, resource_type_bitmap, static_cast<uint32_t>(e->bitmap_id));
    if (!bitmap) fail(where, "bitmap_id " + std::to_string(e->bitmap_id) + " names no bitmap resource of the module");
    // One bitmap adds at most 2^31 * 2^31 = 2^62, and the total is compared after each addition,
    // so the 64-bit sum cannot wrap.
    bitmap_pixels += dib_pixels(bitmap->data);
    if (bitmap_pixels > max_gauge_bitmap_pixels)
      throw BenchError("the gauge's elements show more than " + std::to_string(max_gauge_bitmap_pixels / 1'000'000) +
                       " megapixels of bitmaps in all (from element " + where + " on), more than the bench draws");
  }

  // The pixels a bitmap resource says it has (its header's width by height), or 0 for a header
  // too short to say: decoding the bitmap reports that.
  static uint64_t dib_pixels(const std::vector<uint8_t>& dib) {
    // Twelve bytes reach to the end of the height field in both header forms read below.
    if (dib.size() < 12) return 0;
    const auto word = [&](size_t at) {
      return static_cast<int32_t>(uint32_t(dib[at]) | uint32_t(dib[at + 1]) << 8 | uint32_t(dib[at + 2]) << 16 |
                                  uint32_t(dib[at + 3]) << 24);
    };
    if (word(0) == 12) return uint64_t(dib[4] | dib[5] << 8) * uint64_t(dib[6] | dib[7] << 8);  // the old OS/2 header
    // Any other size is no header whose width and height stand here (a whole .bmp file starts
    // with "BM"); decoding the bitmap says what it holds.
    if (word(0) != 40 && word(0) != 52 && word(0) != 56 && word(0) != 108 && word(0) != 124) return 0;
    // Widened to 64 bits before std::abs, since the lowest 32-bit value has no positive
    // counterpart. The sign of the height gives only the row order: 100 by -50 counts as 5000
    // pixels.
    const int64_t width = word(4), height = word(8);
    return static_cast<uint64_t>(std::abs(width)) * static_cast<uint64_t>(std::abs(height));
  }

  void check_failures(const std::string& where, ElementHeader* e) const {
    if (!e->failures) return;
    if (!aligned(e->failures)) fail(where, "failures list is misaligned");
    for (int i = 0; i < max_list_entries; ++i) {
      // The list's length is unknown until its zero key is found, so each rule is shown to lie in
      // the module before its key is read.
      if (!module.contains(e->failures + i, sizeof(FailureRule))) fail(where, "failures list runs outside the module");
      if (e->failures[i].key == 0) return;
    }
    fail(where, "failures list has no zero rule within " + std::to_string(max_list_entries) + " rules");
  }

  void check_point(const std::string& where, const char* field, int32_t x, int32_t y) const {
    // The widening lets the lowest 32-bit value be measured without overflow. A coordinate exactly
    // at the limit passes.
    if (std::abs(int64_t{x}) > max_gauge_coordinate || std::abs(int64_t{y}) > max_gauge_coordinate)
      fail(where, std::string(field) + " (" + std::to_string(x) + ", " + std::to_string(y) + ") lies beyond " +
                      std::to_string(max_gauge_coordinate) + " pixels");
  }

  void check_finite(const std::string& where, const char* field, double value) const {
    if (!std::isfinite(value)) fail(where, std::string(field) + " is not a finite number");
  }

  // The checks of each kind's own fields. Positions and sizes are bounded, so that the drawing's
  // sums of them stay far inside 32 bits.
  void check_record(const std::string&, const StaticElement&) const {}
  // The empty overloads are needed: check calls check_record with whichever record type
  // visit_element picks, so a kind without an overload would not compile.
  void check_record(const std::string&, const IconElement&) const {}
  void check_record(const std::string& where, const NeedleElement& n) const {
    // The count is bounded before it is multiplied into a table size, and the table's place is
    // checked before its points are read.
    if (n.dial_count == 0 || n.dial_count > max_dial_points)
      fail(where, "dial_count " + std::to_string(n.dial_count) + " is outside 1 to " + std::to_string(max_dial_points));
    if (!aligned(n.dial_table)) fail(where, "dial_table is misaligned");
    if (!module.contains(n.dial_table, sizeof(DialPoint) * n.dial_count))
      fail(where, "dial_table of " + std::to_string(n.dial_count) + " points lies outside the module");
    // Written as a negated "greater than" so that a NaN fails too. Equal neighbours are refused as
    // well: 0, 10, 10 fails at point 3.
    for (uint32_t i = 1; i < n.dial_count; ++i)
      if (!(n.dial_table[i].value > n.dial_table[i - 1].value))
        fail(where, "dial_table is not ascending at point " + std::to_string(i + 1));
    for (uint32_t i = 0; i < n.dial_count; ++i) {
      check_point(where, "a dial point", n.dial_table[i].x, n.dial_table[i].y);
      // Not covered by the ascending test: minus infinity, 0, infinity would pass it.
      check_finite(where, "a dial point's value", n.dial_table[i].value);
    }
  }
  void check_record(const std::string& where, const StringElement& s) const {
    if (s.text_length == 0 || s.text_length > 256)
      fail(where, "text_length " + std::to_string(s.text_length) + " is outside 1 to 256");
    bool terminated = false;
    // The loop stays within the array, so a name without a terminator is noticed without reading
    // on into the next field.
    for (char c : s.font_face) terminated = terminated || c == '\0';
    if (!terminated) fail(where, "font_face has no terminating zero within 32 characters");
    if (s.string_callback && !module.executable(reinterpret_cast<const void*>(s.string_callback)))
      fail(where, "string_callback does not lie in the module's code");
    // The address tested is that of the field holding the buffer pointer, not that of the buffer.
    if (!module.writable(&s.text_buffer, sizeof s.text_buffer))
      fail(where, "text_buffer does not lie in the module's writable data");
    // Needs its own test, since check_point limits only the distance from zero and would accept
    // -5.
    if (s.box_size[0] < 0 || s.box_size[1] < 0) fail(where, "box_size is negative");
    check_point(where, "box_size", s.box_size[0], s.box_size[1]);
  }
  void check_record(const std::string& where, const MovingElement& m) const {
    for (double v : {m.x_min, m.x_max, m.y_min, m.y_max}) check_finite(where, "a moving range", v);
  }
  void check_record(const std::string& where, const SpriteElement& s) const {
    for (double v : {s.x_scale, s.y_scale, s.angle_scale}) check_finite(where, "a sprite scale", v);
  }

  // The bench writes each sampled variable's value and calls its callback.
  void check_variables(const std::string& where, ElementHeader* e) const {
    for (const ElementVariable& v : element_variables(e)) {
      // Token 0 marks a slot that is not in use. It may not carry a callback, and its value needs
      // no writable place.
      if (v.variable->token == 0) {
        if (v.callback) fail(where, std::string(v.role) + " callback is set for a variable with token 0");
        continue;
      }
      if (v.callback && !module.executable(reinterpret_cast<const void*>(v.callback)))
        fail(where, std::string(v.role) + " callback does not lie in the module's code");
      // A variable in use may go without a callback, but its value must still be writable.
      if (!module.writable(&v.variable->value, sizeof v.variable->value))
        fail(where, std::string(v.role) + " does not lie in the module's writable data");
    }
  }

  // What an element's own fields must hold, once the tree's names are known.
  void check(const ElementNode& node) const {
    // These checks do not build on one another. The first failure throws, so their order decides
    // which problem of an element is reported.
    ElementHeader* e = node.element;
    const std::string where = "\"" + node.path + "\"";
    if (e->gauge != gauge) fail(where, "gauge does not hold the gauge's header");
    check_bitmap(where, e);
    check_failures(where, e);
    check_point(where, "position", e->position.x, e->position.y);
    check_point(where, "second_point", e->second_point.x, e->second_point.y);
    visit_element(*e, [&](const auto& record) { check_record(where, record); });
    check_variables(where, e);
  }

  // Follows the tree as far as its records can be reached: each one inside the module, aligned,
  // of a known kind and reached once, each child list ended. `path` names the element without
  // the variants' roles, which only the whole tree shows.
  void visit(ElementHeader* e, ElementHeader* parent, int depth, const std::string& parent_path, int index) {
    // Built from the parent's path and the index alone, because the element's kind may not be read
    // until its address has been checked.
    const std::string where_short = parent_path.empty() ? "root" : parent_path + " child " + std::to_string(index);
    // Also bounds the recursion. The root has depth 0.
    if (depth > max_tree_depth) fail(where_short, "the tree is deeper than " + std::to_string(max_tree_depth));
    // Only the head is checked at first: the size of the full record depends on the kind, which
    // stands in the head. The full size follows once the kind is known.
    if (!module.contains(e, sizeof(ElementHeader))) fail(where_short, "address lies outside the module");
    if (!aligned(e)) fail(where_short, "address is misaligned");
    // Catches an element listed under two parents as well as a true cycle, which would otherwise
    // be followed down to the depth limit.
    if (!seen.insert(e).second) fail(where_short, "is reached twice: the child lists form a cycle or share an element");
    const ElementKindRow* kind = element_kind(e->kind);
    if (!kind) fail(where_short, "kind " + std::to_string(e->kind) + " is not a known element kind");
    const std::string path = element_path(parent_path, e->kind, parent ? index : -1);
    const std::string where = "\"" + path + "\"";
    if (!module.contains(e, kind->record_size)) fail(where, "record runs outside the module");
    if (reinterpret_cast<uintptr_t>(e) % kind->record_alignment != 0) fail(where, "record is misaligned");
    if (depth == 0 && e->kind != element_static) fail(where, "the root must be a static element");
    if (nodes.size() == max_gauge_elements)
      throw BenchError("the gauge has more than " + std::to_string(max_gauge_elements) + " elements (element " + where +
                       " is one too many), more than the bench takes");
    // Added before its children are visited, so a parent precedes its descendants, which
    // name_elements depends on. The path stored here has no roles yet.
    nodes.push_back({e, parent, depth, parent ? index : -1, path});
    if (!e->children) return;
    if (!aligned(e->children)) fail(where, "children list is misaligned");
    for (int i = 0;; ++i) {
      if (i >= max_list_entries)
        fail(where, "children list has no null end within " + std::to_string(max_list_entries) + " entries");
      // Each slot is checked before it is read. The child's address found in it is still untested;
      // the recursive call checks it first.
      if (!module.contains(e->children + i, sizeof(ElementHeader*)))
        fail(where, "children list runs outside the module");
      ElementHeader* child = e->children[i];
      if (!child) break;
      visit(child, e, depth + 1, path, i);
    }
  }

  // Names every element with its roles: parents come before their children in `nodes`.
  void name_elements() {
    const std::vector<const char*> roles = variant_roles(nodes);
    // Holds pointers to the path strings inside nodes, so nodes must not grow or shrink while this
    // map is in use.
    std::map<const ElementHeader*, const std::string*> path_of;
    for (size_t i = 0; i < nodes.size(); ++i) {
      ElementNode& node = nodes[i];
      // The parent's path already carries its role, so roles are passed down:
      // "static/sprite[0]:lit/icon[1]".
      const std::string parent_path = node.parent ? *path_of.at(node.parent) : std::string();
      node.path = element_path(parent_path, node.element->kind, node.index, roles[i]);
      path_of[node.element] = &node.path;
    }
  }
};

}  // namespace

// gauge must point to a readable header. Its root_var is the address of a variable that holds the
// root's address, so both levels are tested before the walk begins. file may be null.
std::vector<ElementNode> walk_element_tree(const AddressSpace& module, GaugeHeader* gauge, const ModuleFile* file) {
  if (!gauge->root_var) throw BenchError("gauge header: root_var is null");
  if (!aligned(gauge->root_var) || !module.contains(gauge->root_var, sizeof(StaticElement*)))
    throw BenchError("gauge header: root_var lies outside the module or is misaligned");
  if (!*gauge->root_var)
    throw BenchError("gauge header: *root_var is null: the root-element variable holds no element");
  Walker walker{module, gauge, file, {}, {}};
  // The head is the record's first field; the address is checked before anything is read there.
  walker.visit(reinterpret_cast<ElementHeader*>(*gauge->root_var), nullptr, 0, "", 0);
  walker.name_elements();
  for (const ElementNode& node : walker.nodes) walker.check(node);
  return walker.nodes;
}

// The variable pointers lead into the record itself, so writing through them changes the module's
// memory, while the callback is a copy of the slot. The record must be readable in full, not just
// its head. An unknown kind gives an empty list.
std::vector<ElementVariable> element_variables(ElementHeader* element) {
  const ElementKindRow* kind = element_kind(element->kind);
  if (!kind) return {};
  auto* bytes = reinterpret_cast<std::byte*>(element);
  std::vector<ElementVariable> variables;
  for (const VariableSlot& slot : kind->variables)
    variables.push_back({slot.role, slot.meaning, reinterpret_cast<TokenVar*>(bytes + slot.variable_offset),
                         *reinterpret_cast<ValueCallback*>(bytes + slot.callback_offset)});
  return variables;
}

// The callback and the buffer are returned as addresses of their fields, the length as a copy.
// Taking the first variable requires that a kind with a text also has a variable, as the string
// kind does.
ElementText element_text_slots(ElementHeader* element) {
  const ElementKindRow* kind = element_kind(element->kind);
  if (!kind || !kind->text) return {};
  auto* bytes = reinterpret_cast<std::byte*>(element);
  return {reinterpret_cast<StringCallback*>(bytes + kind->text->callback_offset),
          reinterpret_cast<char**>(bytes + kind->text->buffer_offset),
          *reinterpret_cast<uint32_t*>(bytes + kind->text->length_offset),
          reinterpret_cast<TokenVar*>(bytes + kind->variables.front().variable_offset)};
}

std::string ElementText::bytes() const {
  // Both levels can be null: the field's address for a kind without text, and the buffer pointer
  // stored in the field.
  if (!buffer || !*buffer) return {};
  // Stops at the first zero or after length bytes, so a text that fills its buffer without a
  // terminator is not read beyond it.
  return std::string(*buffer, strnlen(*buffer, length));
}

}  // namespace bench
