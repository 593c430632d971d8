/*
 * Lists the points and boxes that a gauge's elements give, each tied to the bitmap it is measured
 * in. measured_points makes one PointLister for each node, and visit_element calls the overload
 * for the node's record type; the overloads append through add to one shared vector, so the result
 * keeps the order of the nodes. The two functions at the end turn bitmap identifiers into text for
 * messages.
 */
#include "bench/file/element_points.h"

#include <cstdio>
#include <sstream>
#include <utility>

namespace bench {

namespace {

// Stream formatting drops trailing zeros: 2500.0 becomes "2500", where std::to_string would give
// "2500.000000".
std::string value_text(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

class PointLister {
 public:
  PointLister(const ElementNode& node, int32_t background, std::vector<MeasuredPoint>& out)
      : node_(node), background_(background), out_(out) {}

  void operator()(const StaticElement& s) {
    // Only the root has no parent. Its position is measured on the canvas, so it must not take the
    // background as its frame.
    if (!node_.parent) {
      add({.field = "position",
           .meaning = "where the background's top-left pixel stands on the gauge's canvas",
           .bitmap_id = no_bitmap,
           .at = s.head.position,
           .bound = false});
      return;
    }
    add({.field = "position", .meaning = "top-left", .at = s.head.position, .placed = s.head.bitmap_id});
  }
  void operator()(const IconElement& i) {
    add({.field = "position", .meaning = "top-left", .at = i.head.position, .placed = i.head.bitmap_id});
  }
  void operator()(const NeedleElement& n) {
    add({.field = "position", .meaning = "pivot", .at = n.head.position});
    add({.field = "second_point", .meaning = "pivot pixel", .bitmap_id = n.head.bitmap_id, .at = n.head.second_point});
    add({.field = "needle_point",
         .meaning = "needle point",
         .bitmap_id = n.head.bitmap_id,
         .at = n.needle_point,
         .bound = false});
    // The count and the table are used as they stand; walk_element_tree has checked both for the
    // nodes it returns.
    for (uint32_t i = 0; i < n.dial_count; ++i)
      add({.field = "dial_table[" + std::to_string(i) + "]",
           .meaning = "dial point for " + value_text(n.dial_table[i].value),
           .at = {n.dial_table[i].x, n.dial_table[i].y}});
  }
  void operator()(const StringElement& s) {
    add({.field = "position", .meaning = "readout box", .at = s.head.position, .size = {s.box_size[0], s.box_size[1]}});
  }
  void operator()(const MovingElement& m) { add({.field = "position", .meaning = "window", .at = m.head.position}); }
  void operator()(const SpriteElement& s) {
    add({.field = "position", .meaning = "top-left at rest", .at = s.head.position, .placed = s.head.bitmap_id});
    add({.field = "second_point", .meaning = "turning point", .at = s.head.second_point});
  }

 private:
  // The defaults describe the common case, a point in the background that must lie inside it, so
  // an overload names only what differs.
  struct Point {
    std::string field, meaning;
    int32_t bitmap_id = use_background;
    ElementPoint at{};
    ElementPoint size{};
    int32_t placed = no_bitmap;
    bool bound = true;
  };
  // A separate mark is needed because no_bitmap is itself a real answer, the canvas.
  static constexpr int32_t use_background = INT32_MIN;

  void add(Point p) {
    out_.push_back({.element = node_.path,
                    .field = std::move(p.field),
                    .meaning = std::move(p.meaning),
                    .bitmap_id = p.bitmap_id == use_background ? background_ : p.bitmap_id,
                    .x = p.at.x,
                    .y = p.at.y,
                    .width = p.size.x,
                    .height = p.size.y,
                    .placed_bitmap = p.placed,
                    .bound = p.bound});
  }

  const ElementNode& node_;
  int32_t background_;
  std::vector<MeasuredPoint>& out_;
};

}  // namespace

std::vector<MeasuredPoint> measured_points(const std::vector<ElementNode>& elements) {
  std::vector<MeasuredPoint> points;
  if (elements.empty()) return points;
  // Relies on the root being the first node, as the walk delivers it.
  const int32_t background = elements.front().element->bitmap_id;
  for (const ElementNode& node : elements) {
    PointLister lister(node, background, points);
    visit_element(std::as_const(*node.element), lister);
  }
  return points;
}

std::string bitmap_name(int32_t bitmap_id) {
  // "0x", at most 8 digits and the terminator take 11 bytes. The digits are padded to four, so 16
  // gives "0x0010".
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<uint32_t>(bitmap_id));
  return text;
}

std::string frame_name(int32_t bitmap_id) {
  return bitmap_id == no_bitmap ? "the gauge's canvas" : "bitmap " + bitmap_name(bitmap_id);
}

}  // namespace bench
