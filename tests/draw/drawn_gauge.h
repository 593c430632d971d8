#pragma once
// A gauge loaded, installed and drawn by the bench, for tests that read the pictures.
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/draw/canvas.h"
#include "bench/draw/gauge_drawer.h"
#include "bench/draw/night_mode.h"
#include "bench/host/gauge_session.h"

#include "tests/support/test_paths.h"

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, top row first
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  friend bool operator==(const Picture&, const Picture&) = default;
};

inline int channel(uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }
// The largest difference of the red, green and blue channels.
inline int colour_distance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift : {0, 8, 16}) d = std::max(d, std::abs(channel(a, shift) - channel(b, shift)));
  return d;
}

inline uint32_t panel_pixel(bool night = false) {
  const auto c = [night](uint8_t v) { return static_cast<uint32_t>(night ? bench::dim_channel(v) : v); };
  return 0xFF000000u | c(bench::panel_red) << 16 | c(bench::panel_green) << 8 | c(bench::panel_blue);
}

// The first pixel that differs, described, or "" when the pictures are equal.
inline std::string first_difference(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height)
    return "sizes differ: " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " +
           std::to_string(b.width) + "x" + std::to_string(b.height);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.at(x, y) != b.at(x, y)) {
        char text[96];
        std::snprintf(text, sizeof text, "pixel (%d, %d) is 0x%08X in one and 0x%08X in the other", x, y, a.at(x, y),
                      b.at(x, y));
        return text;
      }
  return "";
}

// The pixels a canvas holds now.
inline Picture picture_of(const bench::Canvas& canvas) {
  Picture p{canvas.width(), canvas.height(), {}};
  p.pixels.reserve(static_cast<size_t>(p.width) * p.height);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) p.pixels.push_back(canvas.pixel(x, y));
  return p;
}

class DrawnGauge {
 public:
  explicit DrawnGauge(const std::string& module)
      : session(test_paths::module_path(module)),
        drawer(session.file(), session.elements(), session.gauge_name()),
        canvas(drawer.width(), drawer.height()) {}

  // One step with the variables given, then a picture; `hide` names elements to leave undrawn
  // for this picture alone (their bit 30 set after the update, restored afterwards).
  Picture draw(const bench::VariableValues& variables, bool night = false,
               const std::function<bool(const bench::ElementNode&)>& hide = {}) {
    session.variables = variables;
    session.step();
    return draw_again(night, hide);
  }

  // A picture of the last step's values.
  Picture draw_again(bool night = false, const std::function<bool(const bench::ElementNode&)>& hide = {}) {
    std::vector<std::pair<ElementHeader*, uint32_t>> saved;
    for (const bench::ElementNode& node : session.elements())
      if (hide && hide(node)) {
        saved.emplace_back(node.element, node.element->image_flags);
        node.element->image_flags |= image_hidden;
      }
    canvas.clear(night);
    drawer.draw(canvas.context(), session.values(), bench::DrawOptions{.night = night});
    for (auto& [e, flags] : saved) e->image_flags = flags;
    return picture_of(canvas);
  }

  std::vector<const bench::ElementNode*> of_kind(int32_t kind) const {
    std::vector<const bench::ElementNode*> found;
    for (const bench::ElementNode& node : session.elements())
      if (node.element->kind == kind) found.push_back(&node);
    return found;
  }
  const ElementHeader& root() const { return *session.elements().front().element; }

  bench::GaugeSession session;
  bench::GaugeDrawer drawer;
  bench::Canvas canvas;
};

inline bool is_kind(const bench::ElementNode& node, int32_t kind) { return node.element->kind == kind; }
