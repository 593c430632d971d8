#include "bench/draw/text_layout.h"

#include <algorithm>
#include <cstring>

#include "bench/draw/cairo_handles.h"
#include "bench/draw/night_mode.h"

namespace bench {

namespace {

// Of the box's height, how much the em may take: room for the ascent and descent of the face.
constexpr double em_of_box_height = 0.7;
// Of the box's width, how much the widest text may take.
constexpr double text_of_box_width = 0.95;

}  // namespace

TextLayout prepare_text_layout(const StringElement& element) {
  TextLayout layout;
  layout.face = match_text_face(std::string(element.font_face, strnlen(element.font_face, sizeof element.font_face)),
                                element.font_weight);
  const int width = std::max(element.box_size[0], 1);
  const int height = std::max(element.box_size[1], 1);
  // Measure the widest text the buffer can hold at a size of one pixel to the em.
  SurfaceHandle scratch(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
  ContextHandle cr(cairo_create(scratch.get()));
  cairo_set_font_face(cr.get(), layout.face.face.get());
  cairo_set_font_size(cr.get(), 1.0);
  const std::string widest(std::max<uint32_t>(element.text_length, 2) - 1, '0');
  cairo_text_extents_t extents;
  cairo_text_extents(cr.get(), widest.c_str(), &extents);
  const double by_width = extents.x_advance > 0 ? text_of_box_width * width / extents.x_advance : height;
  layout.font_size = std::min(em_of_box_height * height, by_width);
  return layout;
}

std::string element_text(const char* buffer, uint32_t length) {
  std::string text;
  if (!buffer || length == 0) return text;
  for (uint32_t i = 0; i + 1 < length; ++i) {
    const auto c = static_cast<unsigned char>(buffer[i]);
    if (c == 0) break;
    if (c < 0x20 || c == 0x7F) {
      text += '?';
    } else if (c < 0x80) {
      text += static_cast<char>(c);
    } else {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

TextColour text_colour_of(uint32_t colour_word, bool dimmed) {
  const auto channel = [&](int shift) {
    const auto c = static_cast<uint8_t>(colour_word >> shift);
    return (dimmed ? dim_channel(c) : c) / 255.0;
  };
  return {channel(0), channel(8), channel(16)};
}

}  // namespace bench
