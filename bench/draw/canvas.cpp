/*
 * Keeps one image surface with one context over it, and flushes pending drawing before handing out
 * or reading the surface's memory.
 */
#include "bench/draw/canvas.h"

#include <cstring>

#include "bench/draw/static_layer.h"
#include "bench/sys/bench_error.h"

namespace bench {

Canvas::Canvas(int width, int height)
    : width_(width), height_(height), surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)) {
  // Cairo returns an error surface instead of null, so the status has to be asked.
  if (cairo_surface_status(surface_.get()) != CAIRO_STATUS_SUCCESS)
    throw BenchError("cannot make a " + std::to_string(width) + "x" + std::to_string(height) + " canvas");
  context_.reset(cairo_create(surface_.get()));
}

void Canvas::clear(bool night, const Ground& ground) { paint_ground(context_.get(), ground, night); }

uint32_t Canvas::pixel(int x, int y) const {
  cairo_surface_flush(surface_.get());
  const unsigned char* row = cairo_image_surface_get_data(surface_.get()) +
                             static_cast<size_t>(y) * cairo_image_surface_get_stride(surface_.get());
  uint32_t value;
  // Copies the word in native byte order, as Cairo stores ARGB32; x and y must lie inside the
  // canvas.
  std::memcpy(&value, row + static_cast<size_t>(x) * 4, 4);
  return value;
}

const unsigned char* Canvas::data() const {
  cairo_surface_flush(surface_.get());
  return cairo_image_surface_get_data(surface_.get());
}

size_t Canvas::byte_size() const {
  // Counts whole strides, including whatever padding the rows have.
  return static_cast<size_t>(cairo_image_surface_get_stride(surface_.get())) * height_;
}

}  // namespace bench
