#include "gauge_drawer.h"

#include "../core/bench_error.h"
#include "element_drawers.h"

namespace bench {

GaugeDrawer::GaugeDrawer(const ModuleFile& file, const std::vector<ElementNode>& elements, const std::string& gauge_name)
    : elements_(elements), gauge_name_(gauge_name), hints_(drawing_hints_for(gauge_name_)), bitmaps_(file, elements) {
  if (elements_.empty()) throw BenchError("gauge \"" + gauge_name_ + "\" has no elements to draw");
  for (const ElementNode& node : elements_)
    if (node.element->kind == element_string)
      layouts_.emplace(node.element, prepare_text_layout(*reinterpret_cast<const StringElement*>(node.element)));
  const ElementHeader& root = *elements_.front().element;
  origin_x_ = root.position.x;
  origin_y_ = root.position.y;
  width_ = origin_x_ + bitmaps_.width(root.bitmap_id);
  height_ = origin_y_ + bitmaps_.height(root.bitmap_id);
}

GaugeDrawer::GaugeDrawer(const GaugeSession& session)
    : GaugeDrawer(session.file(), session.elements(), session.gauge_name()) {}

const TextLayout* GaugeDrawer::text_layout(const ElementHeader* element) const {
  auto it = layouts_.find(element);
  return it == layouts_.end() ? nullptr : &it->second;
}

void GaugeDrawer::draw(cairo_t* cr, const SampledValues& values, const DrawOptions& options) const {
  const FrameState frame{cr, bitmaps_, hints_, values, options.night, double(origin_x_), double(origin_y_)};
  for (const ElementNode& node : elements_) {
    const ElementHeader* e = node.element;
    if (e->image_flags & image_hidden) continue;
    switch (e->kind) {
      case element_static:
        draw_static(frame, *reinterpret_cast<const StaticElement*>(e), node.parent == nullptr);
        break;
      case element_needle: draw_needle(frame, *reinterpret_cast<const NeedleElement*>(e)); break;
      case element_string:
        draw_string(frame, *reinterpret_cast<const StringElement*>(e), layouts_.at(e));
        break;
      case element_icon: draw_icon(frame, *reinterpret_cast<const IconElement*>(e)); break;
      case element_moving: draw_moving(frame, *reinterpret_cast<const MovingElement*>(e)); break;
      case element_sprite: draw_sprite(frame, *reinterpret_cast<const SpriteElement*>(e)); break;
      default: break;  // the tree walk admits no other kind
    }
  }
  // Cairo keeps an error in the context and draws nothing more; say so rather than go blank.
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
    throw BenchError(std::string("drawing failed: ") + cairo_status_to_string(cairo_status(cr)));
}

}  // namespace bench
