#include "bench/draw/png_output.h"

#include <libdeflate.h>
#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bench/sys/bench_error.h"
#include "bench/sys/usable_cores.h"

namespace bench {

namespace {

constexpr uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t colour_rgb = 2, colour_rgba = 6;
constexpr uint8_t filter_up = 2;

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

#if defined(__x86_64__)
// Four pixels at a time of filter_opaque_row, by SSSE3's byte shuffle (which every x86-64
// processor since 2006 has): the bytes' differences, B G R A in memory, reordered as R G B.
// Stops short of the row's last pixels, as each store writes four bytes past its twelve; returns
// the pixels done, their alpha bits ANDed into `alpha`.
template <bool has_above>
__attribute__((target("ssse3"))) int filter_opaque_pixels_ssse3(const uint32_t* row, const uint32_t* above, int width,
                                                                 uint8_t* out, uint32_t& alpha) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  __m128i all = _mm_set1_epi32(-1);
  int x = 0;
  for (; x + 6 <= width; x += 4) {
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    const __m128i difference =
        has_above ? _mm_sub_epi8(words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x))) : words;
    all = _mm_and_si128(all, words);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), _mm_shuffle_epi8(difference, order));
  }
  uint32_t lanes[4];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), all);
  alpha &= lanes[0] & lanes[1] & lanes[2] & lanes[3];
  return x;
}

const bool has_ssse3 = __builtin_cpu_supports("ssse3");
#endif

// One row of an opaque picture as PNG filters it, straight from cairo's words in one pass: the
// "up" filter (each byte's difference from the one above, which suits drawn pictures with wide
// even areas) of the RGB bytes; an opaque pixel's premultiplied colour is its straight colour.
// `above` is the row before, or null for the first. Returns whether every pixel is opaque: the
// caller learns that in the same pass, and encodes the picture as RGBA in the rare case it is not.
bool filter_opaque_row(const uint32_t* row, const uint32_t* above, int width, uint8_t* out) {
  *out++ = filter_up;
  uint32_t alpha = 0xFF000000;
  int x = 0;
#if defined(__x86_64__)
  if (has_ssse3)
    x = above ? filter_opaque_pixels_ssse3<true>(row, above, width, out, alpha)
              : filter_opaque_pixels_ssse3<false>(row, above, width, out, alpha);
#endif
  for (; x < width; ++x) {
    const uint32_t w = row[x], a = above ? above[x] : 0;
    alpha &= w;
    out[3 * x] = static_cast<uint8_t>((w >> 16) - (a >> 16));
    out[3 * x + 1] = static_cast<uint8_t>((w >> 8) - (a >> 8));
    out[3 * x + 2] = static_cast<uint8_t>(w - a);
  }
  return (alpha & 0xFF000000) == 0xFF000000;
}

// One row as straight RGBA bytes: only the pixels that are not opaque need the division.
void straight_rgba_row(const uint32_t* words, int width, uint8_t* out) {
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

const uint32_t* row_words(const PixelRows& p, int y) {
  return reinterpret_cast<const uint32_t*>(p.data + static_cast<size_t>(y) * p.stride);
}

// Rows `first` to `end` as PNG filters them with the "up" filter, each written to `row_at(y)`,
// which takes 1 + the row's bytes. Returns false, and stops, at the first row of an RGB picture
// that is not opaque after all.
template <typename RowAt>
bool filter_rows(const PixelRows& p, bool rgb, int first, int end, const RowAt& row_at) {
  if (rgb) {
    for (int y = first; y < end; ++y)
      if (!filter_opaque_row(row_words(p, y), y > 0 ? row_words(p, y - 1) : nullptr, p.width, row_at(y))) return false;
    return true;
  }
  const size_t row_bytes = static_cast<size_t>(p.width) * 4;
  std::vector<uint8_t> current(row_bytes), previous(row_bytes, 0);
  if (first > 0) straight_rgba_row(row_words(p, first - 1), p.width, previous.data());
  for (int y = first; y < end; ++y) {
    straight_rgba_row(row_words(p, y), p.width, current.data());
    uint8_t* out = row_at(y);
    out[0] = filter_up;
    const uint8_t* a = current.data();
    const uint8_t* b = previous.data();
    for (size_t i = 0; i < row_bytes; ++i) out[1 + i] = static_cast<uint8_t>(a[i] - b[i]);
    std::swap(current, previous);
  }
  return true;
}

size_t filtered_row_bytes(const PixelRows& p, bool rgb) { return 1 + static_cast<size_t>(p.width) * (rgb ? 3 : 4); }

// A byte buffer that is not cleared first: every byte is written before it is read.
struct Bytes {
  explicit Bytes(size_t n) : data(new uint8_t[n]), size(n) {}
  std::unique_ptr<uint8_t[]> data;
  size_t size;
};

// A thread's buffer for one picture's filtered rows or its compressed stream, kept from one
// picture to the next (a frame's rows are half a megabyte, a panel window's several, and a fresh
// one would be mapped and faulted in for every frame). It holds at most what a picture encoded
// in one piece needs, about one_shot_limit: a larger picture is encoded in bands without it.
class ThreadBuffer {
 public:
  uint8_t* get(size_t size) {
    if (size > bytes_.size) bytes_ = Bytes(size);
    return bytes_.data.get();
  }

 private:
  Bytes bytes_{0};
};

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// Each thread keeps a compressor (a few hundred KB of tables) for each level it has used.
libdeflate_compressor* thread_compressor(int level) {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressors[png_level_max + 1];
  auto& compressor = compressors[level];
  if (!compressor) compressor.reset(libdeflate_alloc_compressor(level));
  if (!compressor) throw BenchError("cannot encode PNG: out of memory for the compressor");
  return compressor.get();
}

// The chunks of a PNG around its zlib stream.
std::vector<uint8_t> png_file(const PixelRows& p, bool rgb, const uint8_t* zlib, size_t size) {
  std::vector<uint8_t> out(png_signature, png_signature + 8);
  out.reserve(size + 64 + 12 * (size / idat_size));
  std::vector<uint8_t> header;
  put_be32(header, static_cast<uint32_t>(p.width));
  put_be32(header, static_cast<uint32_t>(p.height));
  // 8 bits per channel, RGB or RGBA, deflate, filtered, not interlaced
  header.insert(header.end(), {8, rgb ? colour_rgb : colour_rgba, 0, 0, 0});
  put_chunk(out, "IHDR", header.data(), header.size());
  for (size_t at = 0; at < size; at += idat_size) put_chunk(out, "IDAT", zlib + at, std::min(idat_size, size - at));
  put_chunk(out, "IEND", nullptr, 0);
  return out;
}

// A picture whose filtered rows fit in memory, filtered and deflated by libdeflate in one piece.
std::vector<uint8_t> encode_one_shot(const PixelRows& p, int level) {
  thread_local ThreadBuffer filtered_buffer, compressed_buffer;
  bool rgb = true;
  size_t row_bytes = filtered_row_bytes(p, rgb);
  uint8_t* filtered = filtered_buffer.get(row_bytes * static_cast<size_t>(p.height));
  const auto row_at = [&](int y) { return filtered + row_bytes * static_cast<size_t>(y); };
  if (!filter_rows(p, true, 0, p.height, row_at)) {
    rgb = false;
    row_bytes = filtered_row_bytes(p, rgb);
    filtered = filtered_buffer.get(row_bytes * static_cast<size_t>(p.height));
    filter_rows(p, false, 0, p.height, row_at);
  }
  const size_t filtered_size = row_bytes * static_cast<size_t>(p.height);
  libdeflate_compressor* compressor = thread_compressor(level);
  const size_t bound = libdeflate_zlib_compress_bound(compressor, filtered_size);
  uint8_t* compressed = compressed_buffer.get(bound);
  const size_t n = libdeflate_zlib_compress(compressor, filtered, filtered_size, compressed, bound);
  if (n == 0) throw BenchError("cannot encode PNG: the compressor ran out of room");
  return png_file(p, rgb, compressed, n);
}

// The zlib stream of a large picture's filtered rows, deflated by zlib in bands of rows on
// several threads, so that no band's filtered rows are held longer than its deflation. Each band
// starts from the 32 KB of filtered rows before it as its dictionary and ends on a byte boundary
// (a sync flush), so that the bands joined are one stream, as one deflation would write it but
// for the few bytes of each flush.
size_t deflate_in_bands(const PixelRows& p, bool rgb, int level, Bytes& out, const std::function<void(int)>& on_rows) {
  const int zlib_level = std::min(level, 9);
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
    if (deflateInit2(&z, zlib_level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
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
  const unsigned threads = std::clamp(usable_cores(), 1u, static_cast<unsigned>(std::min(bands, 16)));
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
  // Deflate with a 32 KB window, and the level's class (fastest, fast, default, smallest); the
  // check bits make the pair a multiple of 31.
  const uint8_t level_class = zlib_level <= 1 ? 0 : zlib_level <= 5 ? 1 : zlib_level == 6 ? 2 : 3;
  const unsigned pair = 0x78u << 8 | unsigned{level_class} << 6;
  *at++ = 0x78;
  *at++ = static_cast<uint8_t>((pair & 0xFF) | (31 - pair % 31) % 31);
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

std::vector<uint8_t> encode_png(cairo_surface_t* surface, int level,
                                const std::function<void(int rows_done)>& on_rows) {
  return encode_png(pixel_rows(surface), level, on_rows);
}

std::vector<uint8_t> encode_png(const PixelRows& pixels, int level, const std::function<void(int rows_done)>& on_rows) {
  if (pixels.width <= 0 || pixels.height <= 0 || !pixels.data)
    throw BenchError("cannot encode PNG: the picture is empty");
  if (level < png_level_min || level > png_level_max)
    throw BenchError("cannot encode PNG: level " + std::to_string(level) + " is not one of " +
                     std::to_string(png_level_min) + " to " + std::to_string(png_level_max));
  // An RGB picture's filtered rows are the most that one piece holds; an RGBA one's may be more.
  if (filtered_row_bytes(pixels, true) * static_cast<size_t>(pixels.height) <= one_shot_limit) {
    std::vector<uint8_t> png = encode_one_shot(pixels, level);
    if (on_rows) on_rows(pixels.height);
    return png;
  }
  const bool rgb = all_opaque(pixels);
  Bytes compressed(0);
  const size_t size = deflate_in_bands(pixels, rgb, level, compressed, on_rows);
  return png_file(pixels, rgb, compressed.data.get(), size);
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
