#include "canvas.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "../core/bench_error.h"
#include "night_mode.h"

namespace bench {

Canvas::Canvas(int width, int height)
    : width_(width), height_(height), surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)) {
  if (cairo_surface_status(surface_.get()) != CAIRO_STATUS_SUCCESS)
    throw BenchError("cannot make a " + std::to_string(width) + "x" + std::to_string(height) + " canvas");
  context_.reset(cairo_create(surface_.get()));
}

void Canvas::clear(bool night) {
  cairo_t* cr = context_.get();
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_reset_clip(cr);
  const auto channel = [night](uint8_t c) { return (night ? dim_channel(c) : c) / 255.0; };
  cairo_set_source_rgb(cr, channel(panel_red), channel(panel_green), channel(panel_blue));
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
}

uint32_t Canvas::pixel(int x, int y) const {
  cairo_surface_flush(surface_.get());
  const unsigned char* row = cairo_image_surface_get_data(surface_.get()) +
                             static_cast<size_t>(y) * cairo_image_surface_get_stride(surface_.get());
  uint32_t value;
  std::memcpy(&value, row + static_cast<size_t>(x) * 4, 4);
  return value;
}

const unsigned char* Canvas::data() const {
  cairo_surface_flush(surface_.get());
  return cairo_image_surface_get_data(surface_.get());
}

size_t Canvas::byte_size() const {
  return static_cast<size_t>(cairo_image_surface_get_stride(surface_.get())) * height_;
}

namespace {

cairo_status_t write_to_fd(void* closure, const unsigned char* data, unsigned int length) {
  const int fd = *static_cast<int*>(closure);
  while (length > 0) {
    const ssize_t written = ::write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    data += written;
    length -= static_cast<unsigned int>(written);
  }
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

void write_png_atomically(cairo_surface_t* surface, const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) throw BenchError("cannot write \"" + path + "\": it names a directory, not a file");
  std::string temp = dir + "/." + base + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw BenchError("cannot write \"" + path + "\": " + std::strerror(errno));
  int fd_copy = fd;
  cairo_status_t status = cairo_surface_write_to_png_stream(surface, write_to_fd, &fd_copy);
  const int saved_errno = errno;
  bool ok = status == CAIRO_STATUS_SUCCESS;
  if (ok) {
    // mkstemp makes the file private; give it the mode a newly created file would have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    ::unlink(temp.c_str());
    throw BenchError("cannot write \"" + path + "\": " + reason);
  }
  if (!ok) {
    ::unlink(temp.c_str());
    throw BenchError("cannot write \"" + path + "\": " +
                     (status != CAIRO_STATUS_SUCCESS ? std::string(cairo_status_to_string(status)) + " (" +
                                                           std::strerror(saved_errno) + ")"
                                                     : std::string(std::strerror(errno))));
  }
}

}  // namespace bench
