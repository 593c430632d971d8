#include "png_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "../core/bench_error.h"

namespace bench {

namespace {

constexpr uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
};

uint32_t read_be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void put_be16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void put_chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  put_be32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put_be32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// The chunks of a PNG that cairo wrote; only the framing is checked, as the bytes are our own.
std::vector<Chunk> chunks_of(const std::vector<uint8_t>& png) {
  if (png.size() < 8 || std::memcmp(png.data(), png_signature, 8) != 0) throw BenchError("animation: a frame is not a PNG");
  std::vector<Chunk> chunks;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = read_be32(&png[at]);
    if (at + 12 + length > png.size()) throw BenchError("animation: a frame's PNG is cut short");
    chunks.push_back({std::string(reinterpret_cast<const char*>(&png[at + 4]), 4),
                      std::vector<uint8_t>(png.begin() + at + 8, png.begin() + at + 8 + length)});
    at += 12 + length;
  }
  if (chunks.empty() || chunks[0].type != "IHDR") throw BenchError("animation: a frame has no PNG header");
  return chunks;
}

cairo_status_t append_to_vector(void* closure, const unsigned char* data, unsigned int length) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(closure);
  bytes->insert(bytes->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::vector<uint8_t> encode_png(cairo_surface_t* surface) {
  std::vector<uint8_t> bytes;
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface, append_to_vector, &bytes);
  if (status != CAIRO_STATUS_SUCCESS) throw BenchError(std::string("cannot encode PNG: ") + cairo_status_to_string(status));
  return bytes;
}

std::vector<uint8_t> encode_animated_png(const std::vector<std::vector<uint8_t>>& frames, uint16_t delay_ms) {
  if (frames.empty()) throw BenchError("animation: no frames");
  std::vector<std::vector<Chunk>> parsed;
  for (const auto& frame : frames) parsed.push_back(chunks_of(frame));
  const std::vector<uint8_t>& header = parsed[0].at(0).data;
  if (parsed[0][0].type != "IHDR" || header.size() != 13) throw BenchError("animation: a frame has no PNG header");
  for (const auto& frame : parsed)
    if (frame.at(0).type != "IHDR" || frame[0].data != header)
      throw BenchError("animation: the frames differ in size or pixel format");

  std::vector<uint8_t> out(png_signature, png_signature + 8);
  put_chunk(out, "IHDR", header);
  std::vector<uint8_t> animation_control;
  put_be32(animation_control, static_cast<uint32_t>(frames.size()));
  put_be32(animation_control, 0);  // loop for ever
  put_chunk(out, "acTL", animation_control);

  uint32_t sequence = 0;
  for (size_t f = 0; f < parsed.size(); ++f) {
    std::vector<uint8_t> frame_control;
    put_be32(frame_control, sequence++);
    frame_control.insert(frame_control.end(), header.begin(), header.begin() + 8);  // width, height
    put_be32(frame_control, 0);                                                     // x offset
    put_be32(frame_control, 0);                                                     // y offset
    put_be16(frame_control, delay_ms);
    put_be16(frame_control, 1000);
    frame_control.push_back(0);  // leave the frame as drawn
    frame_control.push_back(0);  // replace, do not blend: every frame is a whole picture
    put_chunk(out, "fcTL", frame_control);
    for (const Chunk& chunk : parsed[f]) {
      if (chunk.type != "IDAT") continue;
      if (f == 0) {
        put_chunk(out, "IDAT", chunk.data);  // the first frame is also the still picture
      } else {
        std::vector<uint8_t> frame_data;
        put_be32(frame_data, sequence++);
        frame_data.insert(frame_data.end(), chunk.data.begin(), chunk.data.end());
        put_chunk(out, "fdAT", frame_data);
      }
    }
  }
  put_chunk(out, "IEND", {});
  return out;
}

void write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) throw BenchError("cannot write \"" + path + "\": it names a directory, not a file");
  std::string temp = dir + "/." + base + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw BenchError("cannot write \"" + path + "\": " + std::strerror(errno));
  bool ok = true;
  int saved_errno = 0;
  for (size_t at = 0; ok && at < bytes.size();) {
    const ssize_t written = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      ok = false;
      saved_errno = errno;
    } else {
      at += static_cast<size_t>(written);
    }
  }
  if (ok) {
    // mkstemp makes the file private; give it the mode a newly created file would have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved_errno = errno;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    saved_errno = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    throw BenchError("cannot write \"" + path + "\": " + std::strerror(saved_errno));
  }
}

}  // namespace bench
