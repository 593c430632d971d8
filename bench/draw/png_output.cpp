#include "bench/draw/png_output.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "bench/sys/bench_error.h"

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

// A pixel of a cairo ARGB32 surface (premultiplied, native-endian word) as straight RGBA.
void put_rgba(uint8_t* out, uint32_t argb) {
  const uint32_t alpha = argb >> 24;
  const auto straight = [alpha](uint32_t premultiplied) {
    return static_cast<uint8_t>(alpha == 0 ? 0 : (premultiplied * 255 + alpha / 2) / alpha);
  };
  out[0] = straight(argb >> 16 & 0xFF);
  out[1] = straight(argb >> 8 & 0xFF);
  out[2] = straight(argb & 0xFF);
  out[3] = static_cast<uint8_t>(alpha);
}

}  // namespace

std::vector<uint8_t> encode_png(cairo_surface_t* surface, const std::function<void(int rows_done)>& on_rows) {
  cairo_surface_flush(surface);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
    throw BenchError("cannot encode PNG: not an ARGB32 image surface");
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* pixels = cairo_image_surface_get_data(surface);

  z_stream z{};
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) throw BenchError("cannot encode PNG: zlib cannot start");
  std::vector<uint8_t> compressed;
  std::vector<uint8_t> buffer(1 << 16);
  const auto drain = [&](int flush) {
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, flush);
      compressed.insert(compressed.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
    } while (z.avail_out == 0);
  };
  // Each row with the "up" filter (its difference from the row above), which suits drawn
  // pictures with wide even areas.
  std::vector<uint8_t> row(1 + static_cast<size_t>(width) * 4), previous(row.size(), 0), filtered(row.size());
  for (int y = 0; y < height; ++y) {
    const auto* words = reinterpret_cast<const uint32_t*>(pixels + static_cast<size_t>(y) * stride);
    for (int x = 0; x < width; ++x) put_rgba(&row[1 + static_cast<size_t>(x) * 4], words[x]);
    filtered[0] = 2;
    for (size_t i = 1; i < row.size(); ++i) filtered[i] = static_cast<uint8_t>(row[i] - previous[i]);
    std::swap(row, previous);
    z.next_in = filtered.data();
    z.avail_in = static_cast<uInt>(filtered.size());
    drain(Z_NO_FLUSH);
    if (on_rows && (y % 64 == 63 || y + 1 == height)) on_rows(y + 1);
  }
  drain(Z_FINISH);
  deflateEnd(&z);

  std::vector<uint8_t> out(png_signature, png_signature + 8);
  std::vector<uint8_t> header;
  put_be32(header, static_cast<uint32_t>(width));
  put_be32(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits per channel, RGBA, deflate, filtered, not interlaced
  put_chunk(out, "IHDR", header);
  constexpr size_t idat_size = 1 << 20;
  for (size_t at = 0; at < compressed.size(); at += idat_size) {
    const size_t n = std::min(idat_size, compressed.size() - at);
    put_chunk(out, "IDAT", std::vector<uint8_t>(compressed.begin() + at, compressed.begin() + at + n));
  }
  put_chunk(out, "IEND", {});
  return out;
}

std::vector<uint8_t> encode_animated_png(const std::vector<std::vector<uint8_t>>& frames,
                                         const std::vector<uint16_t>& delays_ms) {
  if (frames.empty()) throw BenchError("animation: no frames");
  if (delays_ms.size() != 1 && delays_ms.size() != frames.size())
    throw BenchError("animation: " + std::to_string(delays_ms.size()) + " delays for " + std::to_string(frames.size()) + " frames");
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
    put_be16(frame_control, delays_ms[delays_ms.size() == 1 ? 0 : f]);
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

}  // namespace bench
