/*
 * Turns bitmap descriptions into the bytes of .bmp files. Each drawn entry goes through a cairo
 * surface, is flattened onto its ground colour, reduced to a palette and encoded. Entries that
 * copy another are filled in afterwards from the finished bytes, so they are never drawn
 * themselves. Errors are thrown with the name of the bitmap's file in front where they are found
 * here.
 */
#include "tools/art/render_art.h"

#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

#include "tools/art/bmp_writer.h"
#include "tools/art/palette_reduction.h"

namespace art {

namespace {

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// Grey anti-aliasing with no hinting, so that the text does not depend on the desktop's
// font settings.
void set_font_options(cairo_t* cr) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
}

// The premultiplied ARGB32 pixels laid over the ground; alpha plays no part after this.
std::vector<Colour> over_ground(cairo_surface_t* surface, int width, int height, Colour ground) {
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<Colour> pixels;
  pixels.reserve(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t argb;
      // Cairo stores each pixel as a 32-bit word in the machine's own byte order, so it is read as
      // a word and split by shifts. Rows are stepped by stride, which may exceed 4 * width.
      std::memcpy(&argb, data + static_cast<size_t>(y) * stride + 4 * static_cast<size_t>(x), 4);
      const uint32_t alpha = argb >> 24;
      auto channel = [&](int shift, uint8_t under) {
        // The drawn channel is already multiplied by alpha, so just the ground is scaled; + 127
        // rounds to nearest. With alpha 128, a stored 100 over 46 gives 100 + (46 * 127 + 127) /
        // 255 = 123. A premultiplied channel is at most alpha, so the sum stays within 255.
        return static_cast<uint8_t>(((argb >> shift) & 0xFF) + (under * (255 - alpha) + 127) / 255);
      };
      pixels.push_back({channel(16, ground.r), channel(8, ground.g), channel(0, ground.b)});
    }
  }
  return pixels;
}

}  // namespace

std::vector<Colour> draw_over_ground(const ArtBitmap& bitmap) {
  if (!bitmap.draw) throw std::runtime_error(bitmap.file + ": nothing draws it");
  if (bitmap.width <= 0 || bitmap.height <= 0) throw std::runtime_error(bitmap.file + ": no size");
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height), cairo_surface_destroy);
  Context cr(cairo_create(surface.get()), cairo_destroy);
  set_font_options(cr.get());
  bitmap.draw(cr.get());
  // A cairo context keeps its first error and ignores later drawing, so one test after the drawing
  // is enough.
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(bitmap.file + ": drawing failed: " + cairo_status_to_string(cairo_status(cr.get())));
  // Cairo requires a flush before the pixels are read directly.
  cairo_surface_flush(surface.get());

  const Colour ground = bitmap.exact_colours.empty() ? Colour{} : bitmap.exact_colours.front();
  return over_ground(surface.get(), bitmap.width, bitmap.height, ground);
}

std::vector<uint8_t> render_bitmap(const ArtBitmap& bitmap) {
  const std::vector<Colour> pixels = draw_over_ground(bitmap);
  return encode_bmp(reduce_to_palette(bitmap.width, bitmap.height, pixels, bitmap.exact_colours), bitmap.fields);
}

std::vector<ArtFile> render_all(const std::vector<ArtBitmap>& bitmaps) {
  // files and bitmaps keep the same order, so one index serves both.
  std::map<std::string, size_t> drawn;  // file name to its place in `files`
  std::vector<ArtFile> files;
  for (const ArtBitmap& bitmap : bitmaps) {
    if (drawn.count(bitmap.file)) throw std::runtime_error(bitmap.file + ": listed twice");
    drawn[bitmap.file] = files.size();
    // A copy gets empty bytes for now; the second pass fills them, which lets a copy stand before
    // its source in the list.
    files.push_back({bitmap.file, bitmap.copy_of.empty() ? render_bitmap(bitmap) : std::vector<uint8_t>{}});
  }
  for (const ArtBitmap& bitmap : bitmaps) {
    if (bitmap.copy_of.empty()) continue;
    const auto source = drawn.find(bitmap.copy_of);
    // A copy of a copy, or of itself, is refused as well: its source's bytes might still be empty
    // at this point.
    if (source == drawn.end() || !bitmaps[source->second].copy_of.empty())
      throw std::runtime_error(bitmap.file + ": copy of " + bitmap.copy_of + ", which is not drawn here");
    files[drawn[bitmap.file]].bytes = files[source->second].bytes;
  }
  return files;
}

}  // namespace art
