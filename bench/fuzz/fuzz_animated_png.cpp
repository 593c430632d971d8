// The animated-PNG writer. The first byte chooses what the rest is: the pixels of up to four
// small opaque frames, which are encoded, joined and checked (every chunk's CRC, the frame
// count, the sequence numbers, and the still picture decoded back to the first frame's
// pixels); or the bytes of frames that are no real PNGs, which must be refused with a
// BenchError or joined into chunks that are still well framed. Anything else is a crash.
#include <cairo.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "bench/draw/png_output.h"
#include "bench/fuzz/fuzz_check.h"
#include "bench/sys/bench_error.h"

using bench::fuzz::check;

namespace {

constexpr uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

struct Framing {
  uint32_t frames_declared = 0;
  uint32_t frame_controls = 0;
  uint32_t next_sequence = 0;
};

// Walks the chunks of an encoded animation; traps on any framing fault.
Framing check_framing(const std::vector<uint8_t>& png) {
  check(png.size() >= 8 + 12 && std::memcmp(png.data(), png_signature, 8) == 0);
  Framing framing;
  std::string last;
  bool first = true;
  size_t at = 8;
  while (at < png.size()) {
    check(png.size() - at >= 12);
    const uint32_t length = be32(png, at);
    check(png.size() - at - 12 >= length);
    const std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
    const uint32_t crc = static_cast<uint32_t>(crc32(0, &png[at + 4], static_cast<uInt>(length + 4)));
    check(crc == be32(png, at + 8 + length));
    if (first) check(type == "IHDR" && length == 13);
    first = false;
    if (type == "acTL") {
      check(length == 8);
      framing.frames_declared = be32(png, at + 8);
    }
    if (type == "fcTL" || type == "fdAT") {
      check(length >= 4);
      check(be32(png, at + 8) == framing.next_sequence++);
      if (type == "fcTL") ++framing.frame_controls;
    }
    last = type;
    at += 12 + length;
  }
  check(last == "IEND");
  check(framing.frames_declared == framing.frame_controls);
  return framing;
}

cairo_status_t read_from(void* closure, unsigned char* data, unsigned int length) {
  auto* rest = static_cast<std::span<const uint8_t>*>(closure);
  if (rest->size() < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, rest->data(), length);
  *rest = rest->subspan(length);
  return CAIRO_STATUS_SUCCESS;
}

void encode_real_frames(std::span<const uint8_t> input) {
  if (input.size() < 3) return;
  const int width = 1 + input[0] % 48, height = 1 + input[1] % 48, count = 1 + input[2] % 4;
  const std::span<const uint8_t> pixels = input.subspan(3);
  std::vector<std::vector<uint8_t>> frames;
  std::vector<uint32_t> first_frame;
  size_t next = 0;
  for (int f = 0; f < count; ++f) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    auto* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        uint32_t pixel = 0xFF000000;  // opaque, so that the colours survive the trip unchanged
        for (int c = 0; c < 3; ++c) pixel |= uint32_t(pixels.empty() ? 0 : pixels[next++ % pixels.size()]) << (8 * c);
        std::memcpy(data + y * stride + 4 * x, &pixel, 4);
        if (f == 0) first_frame.push_back(pixel);
      }
    cairo_surface_mark_dirty(surface);
    frames.push_back(bench::encode_png(surface));
    cairo_surface_destroy(surface);
  }
  const std::vector<uint8_t> animation = bench::encode_animated_png(frames, {100});
  const Framing framing = check_framing(animation);
  check(framing.frames_declared == static_cast<uint32_t>(count));

  std::span<const uint8_t> rest(animation);
  cairo_surface_t* still = cairo_image_surface_create_from_png_stream(read_from, &rest);
  check(cairo_surface_status(still) == CAIRO_STATUS_SUCCESS);
  check(cairo_image_surface_get_width(still) == width && cairo_image_surface_get_height(still) == height);
  const auto* data = cairo_image_surface_get_data(still);
  const int stride = cairo_image_surface_get_stride(still);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint32_t pixel;
      std::memcpy(&pixel, data + y * stride + 4 * x, 4);
      check(pixel == first_frame[static_cast<size_t>(y * width + x)]);
    }
  cairo_surface_destroy(still);
}

// Frames cut from the input at each 0xFF byte, each behind the PNG signature.
void join_foreign_frames(std::span<const uint8_t> input) {
  std::vector<std::vector<uint8_t>> frames(1, std::vector<uint8_t>(png_signature, png_signature + 8));
  for (uint8_t byte : input) {
    if (byte == 0xFF && frames.size() < 8) {
      frames.emplace_back(png_signature, png_signature + 8);
      continue;
    }
    frames.back().push_back(byte);
  }
  try {
    check_framing(bench::encode_animated_png(frames, {40}));
  } catch (const bench::BenchError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> input(data + 1, size - 1);
  if (data[0] & 1)
    join_foreign_frames(input);
  else
    encode_real_frames(input);
  return 0;
}
