#pragma once
// The element kinds the bench knows, in one table: each kind's record, its number, its names,
// the variables it carries and how the drawing treats it. Code that treats kinds differently
// reads a row of it, or dispatches once through visit_element to an overload per record type
// (the decoder's reading, the drawers in bench/draw, info's description).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include "panel/icon_element.h"
#include "panel/moving_element.h"
#include "panel/needle_element.h"
#include "panel/sprite_element.h"
#include "panel/static_element.h"
#include "panel/string_element.h"

#include "bench/file/record_layouts.h"
#include "bench/sys/bench_error.h"

namespace bench {

// A variable an element carries, with the value-callback slot the host calls for it.
struct VariableSlot {
  const char* role;        // as sample, the live view and errors name it: "variable", "x", "angle"
  const char* meaning;     // as info describes it: "variable", "x shift", "turn"
  size_t variable_offset;  // of its TokenVar, in the bench's layout of the record
  size_t callback_offset;  // of its ValueCallback slot
};

inline constexpr std::span<const VariableSlot> no_variables{};
inline constexpr VariableSlot needle_variables[] = {
    {"variable", "variable", offsetof(NeedleElement, variable), offsetof(NeedleElement, callback)}};
inline constexpr VariableSlot icon_variables[] = {
    {"variable", "variable", offsetof(IconElement, variable), offsetof(IconElement, callback)}};
inline constexpr VariableSlot string_variables[] = {
    {"variable 1", "variable 1", offsetof(StringElement, variables[0]), offsetof(StringElement, callbacks[0])},
    {"variable 2", "variable 2", offsetof(StringElement, variables[1]), offsetof(StringElement, callbacks[1])},
    {"variable 3", "variable 3", offsetof(StringElement, variables[2]), offsetof(StringElement, callbacks[2])}};
inline constexpr VariableSlot moving_variables[] = {
    {"x", "x", offsetof(MovingElement, x_variable), offsetof(MovingElement, x_callback)},
    {"y", "y", offsetof(MovingElement, y_variable), offsetof(MovingElement, y_callback)}};
inline constexpr VariableSlot sprite_variables[] = {
    {"x", "x shift", offsetof(SpriteElement, x_variable), offsetof(SpriteElement, x_callback)},
    {"y", "y shift", offsetof(SpriteElement, y_variable), offsetof(SpriteElement, y_callback)},
    {"angle", "turn", offsetof(SpriteElement, angle_variable), offsetof(SpriteElement, angle_callback)}};

// Where a kind that shows a text keeps it: the string callback that writes the text (given the
// shown value of the kind's first variable), the host's buffer for it, and the buffer's length
// in bytes, its terminator included.
struct TextSlots {
  size_t callback_offset;
  size_t buffer_offset;
  size_t length_offset;
};
inline constexpr TextSlots string_text{offsetof(StringElement, string_callback), offsetof(StringElement, text_buffer),
                                       offsetof(StringElement, text_length)};

// The table. Columns: the record; its kind number; its name as info and sample print it; its
// name in element paths; its variables; fixed (nothing on it moves with a variable, so it is
// drawn into the gauge's fixed layer); turned (its bitmap is turned by the bench's own blit);
// text (where a string callback writes its text, which sample prints and the bench draws; null
// for a kind that shows none).
#define BENCH_ELEMENT_KINDS(ROW)                                                                              \
  ROW(StaticElement, element_static, "static", "static", no_variables, true, false, nullptr)                  \
  ROW(NeedleElement, element_needle, "needle", "needle", needle_variables, false, true, nullptr)              \
  ROW(StringElement, element_string, "string", "string", string_variables, false, false, &string_text)        \
  ROW(IconElement, element_icon, "icon", "icon", icon_variables, true, false, nullptr)                        \
  ROW(MovingElement, element_moving, "moving image", "moving_image", moving_variables, false, false, nullptr) \
  ROW(SpriteElement, element_sprite, "sprite", "sprite", sprite_variables, false, true, nullptr)

struct ElementKindRow {
  int32_t kind;
  const char* name;
  const char* path_name;
  size_t record_size;  // in the bench's layout
  size_t record_alignment;
  uint32_t host_size;  // in the host's 32-bit layout
  std::span<const VariableSlot> variables;
  bool fixed;
  bool turned;
  const TextSlots* text;
};

#define BENCH_KIND_ROW(Record, number, name, path_name, variables, fixed, turned, text) \
  ElementKindRow{number,                                                                \
                 name,                                                                  \
                 path_name,                                                             \
                 sizeof(Record),                                                        \
                 alignof(Record),                                                       \
                 RecordLayout<Record>::host_size,                                       \
                 std::span<const VariableSlot>(variables),                              \
                 fixed,                                                                 \
                 turned,                                                                \
                 text},
inline constexpr ElementKindRow element_kind_rows[] = {BENCH_ELEMENT_KINDS(BENCH_KIND_ROW)};
#undef BENCH_KIND_ROW

// The row of a kind, or null for a kind the bench does not know.
constexpr const ElementKindRow* element_kind(int32_t kind) {
  for (const ElementKindRow& row : element_kind_rows)
    if (row.kind == kind) return &row;
  return nullptr;
}

// The name of a kind as info and sample print it; "unknown" for a kind the bench does not know.
inline const char* element_kind_name(int32_t kind) {
  const ElementKindRow* row = element_kind(kind);
  return row ? row->name : "unknown";
}

// Calls f(std::type_identity<Record>{}) with the record type of a known kind and returns its
// result; throws BenchError for a kind the bench does not know.
template <class F>
decltype(auto) with_kind_record(int32_t kind, F&& f) {
  switch (kind) {
#define BENCH_KIND_CASE(Record, number, ...) \
  case number: return f(std::type_identity<Record>{});
    BENCH_ELEMENT_KINDS(BENCH_KIND_CASE)
#undef BENCH_KIND_CASE
  }
  throw BenchError("kind " + std::to_string(kind) + " is not a known element kind");
}

// Calls f with the element as the record of its kind (const if the element is) and returns its
// result; throws BenchError for a kind the bench does not know.
template <class Element, class F>
requires std::is_same_v<std::remove_const_t<Element>, ElementHeader>
decltype(auto) visit_element(Element& element, F&& f) {
  return with_kind_record(element.kind, [&]<class Record>(std::type_identity<Record>) -> decltype(auto) {
    using Typed = std::conditional_t<std::is_const_v<Element>, const Record, Record>;
    return f(reinterpret_cast<Typed&>(element));
  });
}

// The kind number of each element record.
template <class Record>
inline constexpr int32_t kind_of = -1;
#define BENCH_KIND_OF(Record, number, ...) \
  template <>                              \
  inline constexpr int32_t kind_of<Record> = number;
BENCH_ELEMENT_KINDS(BENCH_KIND_OF)
#undef BENCH_KIND_OF

// The element as the record of one kind, or null when it is of another kind.
template <class Record, class Element>
requires std::is_same_v<std::remove_const_t<Element>, ElementHeader>
auto* element_as(Element* element) {
  static_assert(kind_of<Record> >= 0, "not an element record");
  using Typed = std::conditional_t<std::is_const_v<Element>, const Record, Record>;
  return element->kind == kind_of<Record> ? reinterpret_cast<Typed*>(element) : nullptr;
}

}  // namespace bench
