#include "bench/draw/png_output.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bench/sys/bench_error.h"

namespace bench {

namespace {

constexpr uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t colour_rgb = 2, colour_rgba = 6;
constexpr uint8_t filter_up = 2;

// libdeflate's level 4 on "up"-filtered RGB rows, measured on the three gauges' frames: within 1 %
// of the size zlib's default level gave on RGBA rows, in under half its time (level 6 is 40 %
// slower for 5 % fewer bytes; levels 1 to 3 grow the files by 7 to 13 %).
constexpr int deflate_level = 4;
// Larger pictures (a big contact sheet) are deflated by zlib in bands of rows on several threads,
// so that the filtered copy is never held whole (the one-shot compressor needs all of it in
// memory) and the work can tell its progress. Every gauge's frame and a panel window of 1920 x
// 1080 fit.
constexpr size_t one_shot_limit = size_t{8} << 20;
constexpr size_t idat_size = size_t{1} << 20;

uint32_t read_be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void store_be32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

void put_chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
  put_be32(out, static_cast<uint32_t>(size));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + size);
  put_be32(out, libdeflate_crc32(0, out.data() + start, out.size() - start));
}

bool all_opaque(const PixelRows& p) {
  for (int y = 0; y < p.height; ++y) {
    const auto* words = reinterpret_cast<const uint32_t*>(p.data + static_cast<size_t>(y) * p.stride);
    uint32_t alpha = 0xFF000000;
    for (int x = 0; x < p.width; ++x) alpha &= words[x];
    if (alpha != 0xFF000000) return false;
  }
  return true;
}

// One row as straight RGB or RGBA bytes. An opaque pixel's premultiplied colour is its straight
// colour; only the others need the division.
void straight_row(const uint32_t* words, int width, bool rgb, uint8_t* out) {
  if (rgb) {
    for (int x = 0; x < width; ++x) {
      const uint32_t w = words[x];
      out[3 * x] = static_cast<uint8_t>(w >> 16);
      out[3 * x + 1] = static_cast<uint8_t>(w >> 8);
      out[3 * x + 2] = static_cast<uint8_t>(w);
    }
    return;
  }
  for (int x = 0; x < width; ++x, out += 4) {
    const uint32_t w = words[x];
    const uint32_t alpha = w >> 24;
    if (alpha == 0xFF) {
      out[0] = static_cast<uint8_t>(w >> 16);
      out[1] = static_cast<uint8_t>(w >> 8);
      out[2] = static_cast<uint8_t>(w);
    } else {
      const auto straight = [alpha](uint32_t premultiplied) {
        return static_cast<uint8_t>(alpha == 0 ? 0 : (premultiplied * 255 + alpha / 2) / alpha);
      };
      out[0] = straight(w >> 16 & 0xFF);
      out[1] = straight(w >> 8 & 0xFF);
      out[2] = straight(w & 0xFF);
    }
    out[3] = static_cast<uint8_t>(alpha);
  }
}

// Rows `first` to `end` as PNG filters them, each with the "up" filter (its difference from the
// row above), which suits drawn pictures with wide even areas; each row written to `row_at(y)`,
// which takes 1 + the row's bytes.
template <typename RowAt>
void filter_rows(const PixelRows& p, bool rgb, int first, int end, const RowAt& row_at) {
  const size_t row_bytes = static_cast<size_t>(p.width) * (rgb ? 3 : 4);
  const auto words = [&](int y) {
    return reinterpret_cast<const uint32_t*>(p.data + static_cast<size_t>(y) * p.stride);
  };
  std::vector<uint8_t> current(row_bytes), previous(row_bytes, 0);
  if (first > 0) straight_row(words(first - 1), p.width, rgb, previous.data());
  for (int y = first; y < end; ++y) {
    straight_row(words(y), p.width, rgb, current.data());
    uint8_t* out = row_at(y);
    out[0] = filter_up;
    const uint8_t* a = current.data();
    const uint8_t* b = previous.data();
    for (size_t i = 0; i < row_bytes; ++i) out[1 + i] = static_cast<uint8_t>(a[i] - b[i]);
    std::swap(current, previous);
  }
}

// A byte buffer that is not cleared first: every byte is written before it is read.
struct Bytes {
  explicit Bytes(size_t n) : data(new uint8_t[n]), size(n) {}
  std::unique_ptr<uint8_t[]> data;
  size_t size;
};

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// Each thread keeps its compressor (a few hundred KB of tables) for the pictures it encodes.
libdeflate_compressor* thread_compressor() {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
      libdeflate_alloc_compressor(deflate_level));
  if (!compressor) throw BenchError("cannot encode PNG: out of memory for the compressor");
  return compressor.get();
}

// The zlib stream of the filtered rows, in `compressed`; returns its size.
size_t deflate_one_shot(const PixelRows& p, bool rgb, Bytes& compressed, const std::function<void(int)>& on_rows) {
  const size_t row_bytes = 1 + static_cast<size_t>(p.width) * (rgb ? 3 : 4);
  Bytes filtered(row_bytes * static_cast<size_t>(p.height));
  filter_rows(p, rgb, 0, p.height, [&](int y) { return filtered.data.get() + row_bytes * static_cast<size_t>(y); });
  libdeflate_compressor* compressor = thread_compressor();
  compressed = Bytes(libdeflate_zlib_compress_bound(compressor, filtered.size));
  const size_t n =
      libdeflate_zlib_compress(compressor, filtered.data.get(), filtered.size, compressed.data.get(), compressed.size);
  if (n == 0) throw BenchError("cannot encode PNG: the compressor ran out of room");
  if (on_rows) on_rows(p.height);
  return n;
}

// The zlib stream of a large picture's filtered rows, deflated by zlib in bands of rows on
// several threads, so that no band's filtered rows are held longer than its deflation. Each band
// starts from the 32 KB of filtered rows before it as its dictionary and ends on a byte boundary
// (a sync flush), so that the bands joined are one stream, as one deflation would write it but
// for the few bytes of each flush.
size_t deflate_in_bands(const PixelRows& p, bool rgb, Bytes& out, const std::function<void(int)>& on_rows) {
  const size_t row_bytes = 1 + static_cast<size_t>(p.width) * (rgb ? 3 : 4);
  constexpr size_t window = 32768;
  const int dictionary_rows = static_cast<int>((window + row_bytes - 1) / row_bytes);
  const int band_rows = std::max(64, dictionary_rows);
  const int bands = (p.height + band_rows - 1) / band_rows;
  struct Band {
    std::vector<uint8_t> compressed;
    uLong adler = 1;
    size_t length = 0;
    std::string error;
    bool done = false;
  };
  std::vector<Band> results(static_cast<size_t>(bands));
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<int> next{0};
  const auto deflate_band = [&](int b) {
    Band& band = results[static_cast<size_t>(b)];
    const int first = b * band_rows, end = std::min(p.height, first + band_rows);
    const int from = std::max(0, first - dictionary_rows);
    std::vector<uint8_t> rows(row_bytes * static_cast<size_t>(end - from));
    filter_rows(p, rgb, from, end, [&](int y) { return rows.data() + row_bytes * static_cast<size_t>(y - from); });
    const uint8_t* own = rows.data() + row_bytes * static_cast<size_t>(first - from);
    band.length = row_bytes * static_cast<size_t>(end - first);
    band.adler = adler32(1, own, static_cast<uInt>(band.length));
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      band.error = "zlib cannot start";
      return;
    }
    if (first > 0) {
      const size_t before = std::min(window, static_cast<size_t>(own - rows.data()));
      deflateSetDictionary(&z, own - before, static_cast<uInt>(before));
    }
    band.compressed.resize(deflateBound(&z, static_cast<uLong>(band.length)) + 16);
    z.next_in = const_cast<uint8_t*>(own);
    z.avail_in = static_cast<uInt>(band.length);
    z.next_out = band.compressed.data();
    z.avail_out = static_cast<uInt>(band.compressed.size());
    const int status = deflate(&z, end == p.height ? Z_FINISH : Z_SYNC_FLUSH);
    if (status != (end == p.height ? Z_STREAM_END : Z_OK) || z.avail_in != 0) band.error = "zlib ran out of room";
    // What zlib left unused is cut off the end (an erase, which GCC does not take for a growth).
    band.compressed.erase(band.compressed.end() - static_cast<std::ptrdiff_t>(z.avail_out), band.compressed.end());
    deflateEnd(&z);
  };
  const auto work = [&] {
    for (int b = next++; b < bands; b = next++) {
      try {
        deflate_band(b);
      } catch (const std::exception& e) {
        results[static_cast<size_t>(b)].error = e.what();
      }
      std::lock_guard<std::mutex> lock(mutex);
      results[static_cast<size_t>(b)].done = true;
      finished.notify_all();
    }
  };
  const unsigned threads =
      std::clamp(std::thread::hardware_concurrency(), 1u, static_cast<unsigned>(std::min(bands, 16)));
  std::vector<std::thread> workers;
  for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
  // The progress as the bands are done in order.
  for (int b = 0; b < bands; ++b) {
    std::unique_lock<std::mutex> lock(mutex);
    finished.wait(lock, [&] { return results[static_cast<size_t>(b)].done; });
    lock.unlock();
    if (on_rows) on_rows(std::min(p.height, (b + 1) * band_rows));
  }
  for (std::thread& t : workers) t.join();
  size_t size = 2 + 4;
  for (const Band& band : results) {
    if (!band.error.empty()) throw BenchError("cannot encode PNG: " + band.error);
    size += band.compressed.size();
  }
  out = Bytes(size);
  uint8_t* at = out.data.get();
  *at++ = 0x78;  // deflate with a 32 KB window
  *at++ = 0x9C;  // the default level; the check bits make the pair a multiple of 31
  uLong adler = 1;
  for (const Band& band : results) {
    std::memcpy(at, band.compressed.data(), band.compressed.size());
    at += band.compressed.size();
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.length));
  }
  store_be32(at, static_cast<uint32_t>(adler));
  return size;
}

struct Chunk {
  std::string type;
  const uint8_t* data;
  size_t size;
};

// The chunks of a PNG that encode_png wrote; only the framing is checked, as the bytes are our own.
std::vector<Chunk> chunks_of(const std::vector<uint8_t>& png) {
  if (png.size() < 8 || std::memcmp(png.data(), png_signature, 8) != 0)
    throw BenchError("animation: a frame is not a PNG");
  std::vector<Chunk> chunks;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = read_be32(&png[at]);
    if (length > png.size() - at - 12) throw BenchError("animation: a frame's PNG is cut short");
    chunks.push_back({std::string(reinterpret_cast<const char*>(&png[at + 4]), 4), &png[at + 8], length});
    at += 12 + length;
  }
  if (chunks.empty() || chunks[0].type != "IHDR" || chunks[0].size != 13)
    throw BenchError("animation: a frame has no PNG header");
  return chunks;
}

}  // namespace

PixelRows pixel_rows(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
    throw BenchError("cannot encode PNG: not an ARGB32 image surface");
  return {cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
          cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface)};
}

std::vector<uint8_t> encode_png(cairo_surface_t* surface, const std::function<void(int rows_done)>& on_rows) {
  return encode_png(pixel_rows(surface), on_rows);
}

std::vector<uint8_t> encode_png(const PixelRows& pixels, const std::function<void(int rows_done)>& on_rows) {
  if (pixels.width <= 0 || pixels.height <= 0 || !pixels.data)
    throw BenchError("cannot encode PNG: the picture is empty");
  const bool rgb = all_opaque(pixels);
  const size_t filtered_size =
      (1 + static_cast<size_t>(pixels.width) * (rgb ? 3 : 4)) * static_cast<size_t>(pixels.height);
  Bytes compressed(0);
  const size_t size = filtered_size <= one_shot_limit ? deflate_one_shot(pixels, rgb, compressed, on_rows)
                                                      : deflate_in_bands(pixels, rgb, compressed, on_rows);

  std::vector<uint8_t> out(png_signature, png_signature + 8);
  out.reserve(size + 64 + 12 * (size / idat_size));
  std::vector<uint8_t> header;
  put_be32(header, static_cast<uint32_t>(pixels.width));
  put_be32(header, static_cast<uint32_t>(pixels.height));
  // 8 bits per channel, RGB or RGBA, deflate, filtered, not interlaced
  header.insert(header.end(), {8, rgb ? colour_rgb : colour_rgba, 0, 0, 0});
  put_chunk(out, "IHDR", header.data(), header.size());
  for (size_t at = 0; at < size; at += idat_size)
    put_chunk(out, "IDAT", compressed.data.get() + at, std::min(idat_size, size - at));
  put_chunk(out, "IEND", nullptr, 0);
  return out;
}

AnimatedPngWriter::AnimatedPngWriter(Sink sink, uint32_t frame_count)
    : sink_(std::move(sink)), frame_count_(frame_count) {
  if (frame_count == 0) throw BenchError("animation: no frames");
}

void AnimatedPngWriter::put_chunk(const char* type, const uint8_t* data, size_t size) {
  scratch_.clear();
  bench::put_chunk(scratch_, type, data, size);
  sink_(scratch_.data(), scratch_.size());
}

void AnimatedPngWriter::add(const std::vector<uint8_t>& png, uint16_t delay_ms) {
  if (frames_added_ == frame_count_)
    throw BenchError("animation: more than the " + std::to_string(frame_count_) + " frames announced");
  const std::vector<Chunk> chunks = chunks_of(png);
  const std::vector<uint8_t> header(chunks[0].data, chunks[0].data + chunks[0].size);
  if (frames_added_ == 0) {
    header_ = header;
    sink_(png_signature, sizeof png_signature);
    put_chunk("IHDR", header_.data(), header_.size());
    std::vector<uint8_t> animation_control;
    put_be32(animation_control, frame_count_);
    put_be32(animation_control, 0);  // loop for ever
    put_chunk("acTL", animation_control.data(), animation_control.size());
  } else if (header != header_) {
    throw BenchError("animation: the frames differ in size or pixel format");
  }
  uint8_t frame_control[26];
  store_be32(frame_control, sequence_++);
  std::memcpy(frame_control + 4, header_.data(), 8);  // width, height
  store_be32(frame_control + 12, 0);                  // x offset
  store_be32(frame_control + 16, 0);                  // y offset
  frame_control[20] = static_cast<uint8_t>(delay_ms >> 8);
  frame_control[21] = static_cast<uint8_t>(delay_ms);
  frame_control[22] = 1000 >> 8;  // the delay in thousandths of a second
  frame_control[23] = 1000 & 0xFF;
  frame_control[24] = 0;  // leave the frame as drawn
  frame_control[25] = 0;  // replace, do not blend: every frame is a whole picture
  put_chunk("fcTL", frame_control, sizeof frame_control);
  std::vector<uint8_t> frame_data;
  for (const Chunk& chunk : chunks) {
    if (chunk.type != "IDAT") continue;
    if (frames_added_ == 0) {
      put_chunk("IDAT", chunk.data, chunk.size);  // the first frame is also the still picture
    } else {
      frame_data.clear();
      put_be32(frame_data, sequence_++);
      frame_data.insert(frame_data.end(), chunk.data, chunk.data + chunk.size);
      put_chunk("fdAT", frame_data.data(), frame_data.size());
    }
  }
  ++frames_added_;
}

void AnimatedPngWriter::finish() {
  if (frames_added_ != frame_count_)
    throw BenchError("animation: " + std::to_string(frames_added_) + " frames of the " + std::to_string(frame_count_) +
                     " announced");
  put_chunk("IEND", nullptr, 0);
}

std::vector<uint8_t> encode_animated_png(const std::vector<std::vector<uint8_t>>& frames,
                                         const std::vector<uint16_t>& delays_ms) {
  if (frames.empty()) throw BenchError("animation: no frames");
  if (delays_ms.size() != 1 && delays_ms.size() != frames.size())
    throw BenchError("animation: " + std::to_string(delays_ms.size()) + " delays for " + std::to_string(frames.size()) +
                     " frames");
  std::vector<uint8_t> out;
  AnimatedPngWriter writer([&out](const uint8_t* data, size_t size) { out.insert(out.end(), data, data + size); },
                           static_cast<uint32_t>(frames.size()));
  for (size_t f = 0; f < frames.size(); ++f) writer.add(frames[f], delays_ms[delays_ms.size() == 1 ? 0 : f]);
  writer.finish();
  return out;
}

}  // namespace bench
