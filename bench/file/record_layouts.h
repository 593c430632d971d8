#pragma once
// The records' layouts in the host's 32-bit form, made from the lists in panel/ (the very lists
// the win32 build's compile-time checks come from), beside the bench's own layout of the same
// structs, which native modules are built with. The decoder reads every field through these, so
// an offset is written in one place only.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "panel/gauge_header.h"
#include "panel/icon_element.h"
#include "panel/module_linkage.h"
#include "panel/mouse_rect.h"
#include "panel/moving_element.h"
#include "panel/needle_element.h"
#include "panel/sprite_element.h"
#include "panel/static_element.h"
#include "panel/string_element.h"

namespace bench {

// One field of a record: where it lies in the host's layout and in the bench's.
template <class Record, class Type>
struct RecordField {
  using type = Type;
  Type Record::*member;
  uint32_t host_offset;
  size_t native_offset;
  const char* name;
};

// For each record below: host_size, and for_each_field(f), which calls f with each field's
// RecordField in record order.
template <class Record>
struct RecordLayout {};

template <class T>
concept HasRecordLayout = requires {
  RecordLayout<T>::host_size;
};

#define BENCH_LAYOUT_OPEN(record, size)         \
  template <>                                   \
  struct RecordLayout<record> {                 \
    static constexpr uint32_t host_size = size; \
    template <class F>                          \
    static constexpr void for_each_field(F&& f) {
#define BENCH_LAYOUT_FIELD(record, field, offset) \
  f(RecordField<record, decltype(record::field)>{&record::field, offset, offsetof(record, field), #field});
#define BENCH_RECORD_LAYOUT(LAYOUT)             \
  LAYOUT(BENCH_LAYOUT_OPEN, BENCH_LAYOUT_FIELD) \
  }                                             \
  }                                             \
  ;

BENCH_RECORD_LAYOUT(PANEL_MODULE_LINKAGE_LAYOUT)
BENCH_RECORD_LAYOUT(PANEL_IMPORT_ENTRY_LAYOUT)
BENCH_RECORD_LAYOUT(PANEL_GAUGE_HEADER_LAYOUT)
BENCH_RECORD_LAYOUT(PANEL_MOUSE_RECT_LAYOUT)
BENCH_RECORD_LAYOUT(PANEL_FAILURE_RULE_LAYOUT)
BENCH_RECORD_LAYOUT(PANEL_ELEMENT_HEADER_LAYOUT)
BENCH_RECORD_LAYOUT(PANEL_TOKEN_VAR_LAYOUT)
BENCH_RECORD_LAYOUT(PANEL_STATIC_ELEMENT_LAYOUT)
BENCH_RECORD_LAYOUT(PANEL_DIAL_POINT_LAYOUT)
BENCH_RECORD_LAYOUT(PANEL_NEEDLE_ELEMENT_LAYOUT)
BENCH_RECORD_LAYOUT(PANEL_STRING_ELEMENT_LAYOUT)
BENCH_RECORD_LAYOUT(PANEL_ICON_ELEMENT_LAYOUT)
BENCH_RECORD_LAYOUT(PANEL_MOVING_ELEMENT_LAYOUT)
BENCH_RECORD_LAYOUT(PANEL_SPRITE_ELEMENT_LAYOUT)

#undef BENCH_RECORD_LAYOUT
#undef BENCH_LAYOUT_FIELD
#undef BENCH_LAYOUT_OPEN

// The width of a field of type T in the host's layout: 4 for an address, a record's host size,
// and otherwise the type's own size (numbers, points and text, alike in both layouts).
template <class T>
constexpr uint32_t host_width() {
  if constexpr (std::is_pointer_v<T>)
    return 4;
  else if constexpr (std::is_array_v<T>)
    return static_cast<uint32_t>(std::extent_v<T>) * host_width<std::remove_extent_t<T>>();
  else if constexpr (HasRecordLayout<T>)
    return RecordLayout<T>::host_size;
  else
    return sizeof(T);
}

// Whether a field of type T is alike in both layouts: no address and no record in it.
template <class T>
constexpr bool is_plain_field() {
  if constexpr (std::is_array_v<T>)
    return is_plain_field<std::remove_extent_t<T>>();
  else
    return !std::is_pointer_v<T> && !HasRecordLayout<T>;
}

// The size of a record (or an address) in the layout a module file uses.
template <class Record>
constexpr size_t record_size(bool host_layout) {
  return host_layout ? host_width<Record>() : sizeof(Record);
}

// A field's place, found in its record's list; naming a field the list leaves out fails to compile.
template <class Record, class Type>
consteval RecordField<Record, Type> field_of(Type Record::*member) {
  RecordField<Record, Type> found{nullptr, 0, 0, nullptr};
  RecordLayout<Record>::for_each_field([&](auto field) {
    if constexpr (std::is_same_v<decltype(field), RecordField<Record, Type>>)
      if (field.member == member) found = field;
  });
  if (!found.name) throw "the field is not in its record's layout list";
  return found;
}

// Every list runs from offset 0 to its record's size without gap or overlap, in the struct's own
// order; on win32 the compile-time checks in panel/ hold the structs to the same offsets.
template <class Record>
consteval bool layout_is_whole() {
  uint32_t next = 0;
  size_t native_next = 0;
  bool whole = true;
  RecordLayout<Record>::for_each_field([&](auto field) {
    using Type = typename decltype(field)::type;
    whole = whole && field.host_offset == next && field.native_offset >= native_next;
    next = field.host_offset + host_width<Type>();
    native_next = field.native_offset + sizeof(Type);
  });
  return whole && next == RecordLayout<Record>::host_size && native_next <= sizeof(Record);
}

static_assert(layout_is_whole<ModuleLinkage>());
static_assert(layout_is_whole<ImportEntry>());
static_assert(layout_is_whole<GaugeHeader>());
static_assert(layout_is_whole<MouseRect>());
static_assert(layout_is_whole<FailureRule>());
static_assert(layout_is_whole<ElementHeader>());
static_assert(layout_is_whole<TokenVar>());
static_assert(layout_is_whole<StaticElement>());
static_assert(layout_is_whole<DialPoint>());
static_assert(layout_is_whole<NeedleElement>());
static_assert(layout_is_whole<StringElement>());
static_assert(layout_is_whole<IconElement>());
static_assert(layout_is_whole<MovingElement>());
static_assert(layout_is_whole<SpriteElement>());

}  // namespace bench
