// The PNG encoder: every picture decodes, through cairo's PNG reader (libpng), to the very
// pixels it was made from -- drawn gauges, translucent and clear pixels, pictures large enough
// to be encoded row by row -- whatever thread encodes it; and an animation joins such frames.
#include "bench/draw/png_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <thread>

#include "bench/sys/bench_error.h"

#include "tests/draw/drawn_gauge.h"

namespace {

// Checks the encoder by round trip: pixels go onto a canvas, the canvas through the encoder, the
// bytes back through cairo, and the two pictures are compared as premultiplied words. Real gauges
// and canvases filled from a function both feed this path, and the colour type is read straight
// from the file's header, because decoding alone would not show whether an opaque picture was
// stored with a needless alpha channel. The later tests compare encoder runs with each other:
// level against level, threads against one thread, and a streamed animation against one joined at
// once.
cairo_status_t read_from(void* closure, unsigned char* data, unsigned int length) {
  // The closure is the caller's own span, shortened by each call, so the next call resumes where
  // this one stopped.
  auto* rest = static_cast<std::span<const uint8_t>*>(closure);
  // A request longer than the remainder is refused whole, so a truncated PNG ends in an error
  // status instead of a read past the vector's end.
  if (rest->size() < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, rest->data(), length);
  *rest = rest->subspan(length);
  return CAIRO_STATUS_SUCCESS;
}

// The pixels of a PNG as cairo reads it: premultiplied 0xAARRGGBB, opaque for an RGB file.
Picture decoded(const std::vector<uint8_t>& png) {
  std::span<const uint8_t> rest(png);
  // Cairo reads the whole stream within this call, so the callback's pointer to the local span
  // does not outlive it.
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(read_from, &rest);
  // This does not end the function. After a failed read cairo reports a width and height of 0, so
  // the loops below do nothing and an empty picture comes back for the caller to compare.
  EXPECT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
  Picture p{cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface), {}};
  const auto* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // The top byte of an RGB24 word is undefined in cairo. It is set to 0xFF below, so that an RGB
  // file compares equal to the opaque words it came from.
  const bool opaque = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      uint32_t word;
      // Rows lie a stride apart, which may be more than 4 * width bytes.
      std::memcpy(&word, data + y * stride + 4 * x, 4);
      p.pixels.push_back(opaque ? word | 0xFF000000u : word);
    }
  cairo_surface_destroy(surface);
  return p;
}

// The colour type stands after the 8 signature bytes, the IHDR chunk's length and name (4 + 4),
// the width and height (4 + 4) and the bit depth (1): offset 25. It is 2 for RGB and 6 for RGBA.
uint8_t colour_type(const std::vector<uint8_t>& png) { return png.at(25); }

// A picture made pixel by pixel: `pixel(x, y)` gives each premultiplied word.
bench::Canvas made(int width, int height, const std::function<uint32_t(int, int)>& pixel) {
  bench::Canvas canvas(width, height);
  // Cairo asks for a flush before its pixels are touched directly and for mark_dirty afterwards;
  // without the pair it may work from stale contents.
  cairo_surface_flush(canvas.surface());
  auto* data = cairo_image_surface_get_data(canvas.surface());
  const int stride = cairo_image_surface_get_stride(canvas.surface());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t word = pixel(x, y);
      std::memcpy(data + y * stride + 4 * x, &word, 4);
    }
  cairo_surface_mark_dirty(canvas.surface());
  return canvas;
}

// A premultiplied word from a straight colour and alpha.
uint32_t premultiplied(uint32_t alpha, uint32_t r, uint32_t g, uint32_t b) {
  // Adding 127 rounds to the nearest level: at alpha 1, a channel of 128 gives 255 / 255 = 1 and
  // one of 127 gives 254 / 255 = 0. A channel of 255 gives exactly alpha, so no result exceeds
  // alpha, as a premultiplied word requires.
  const auto m = [alpha](uint32_t c) { return (c * alpha + 127) / 255; };
  return alpha << 24 | m(r) << 16 | m(g) << 8 | m(b);
}

TEST(PngOutput, DrawnGaugesDecodeToTheirPixelsAsOpaqueRgb) {
  struct Case {
    const char* module;
    bench::VariableValues values;
  };
  const Case cases[] = {
      {"Dravel", {{138, 4800}}}, {"Ombrisk", {{144, 9000}}}, {"Kestrune", {{78, 12}, {80, -25}, {83, 200}}}};
  for (const Case& c : cases) {
    DrawnGauge gauge(c.module);
    const Picture drawn = gauge.draw(c.values);
    // The gauge's canvas still holds what draw() just painted, so the encoder sees the same pixels
    // as the picture kept for comparison.
    const std::vector<uint8_t> png = bench::encode_png(gauge.canvas.surface());
    EXPECT_EQ(colour_type(png), 2) << c.module << ": an opaque picture is written as RGB";
    EXPECT_EQ(first_difference(decoded(png), drawn), "") << c.module;
  }
}

TEST(PngOutput, TranslucentClearAndLargePicturesDecodeToTheirPixels) {
  struct Case {
    const char* what;
    int width, height;
    std::function<uint32_t(int, int)> pixel;
    uint8_t colour_type;
  };
  // In the first case x runs from 0 to 255 and is itself the alpha, so one row meets every alpha.
  // The large cases have 3,000,000 pixels, which is 9 MB as RGB and 12 MB as RGBA, so both pass
  // the 8 MB limit whichever type is chosen.
  const Case cases[] = {
      {"every alpha and colour", 256, 64,
       [](int x, int y) {
         return premultiplied(static_cast<uint32_t>(x), (y * 37) & 0xFF, (x * 11 + y) & 0xFF, 255 - x);
       },
       6},
      {"all clear", 17, 5, [](int, int) { return 0u; }, 6},
      {"one opaque pixel", 1, 1, [](int, int) { return 0xFF123456u; }, 2},
      {"one pixel of one alpha step", 1, 1, [](int, int) { return premultiplied(1, 255, 128, 0); }, 6},
      // Opacity is learnt while the rows are filtered: a translucent pixel found late, amid the
      // pixels taken four at a time or in a row's last few, makes the whole picture RGBA.
      {"one translucent pixel in the last row's middle", 64, 9,
       [](int x, int y) { return x == 9 && y == 8 ? 0xFE7F3F1Fu : 0xFF000000u | uint32_t(x * 3 + y * 40) << 8; }, 6},
      {"one translucent pixel at a row's end", 67, 5,
       [](int x, int y) { return x == 66 && y == 2 ? 0u : 0xFF000000u | uint32_t(x << 16 | y << 3); }, 6},
      {"opaque, of every width from the tail's to the vector's", 23, 7,
       [](int x, int y) { return 0xFF000000u | uint32_t(x * 0x010203 + y * 0x302010); }, 2},
      // Over the size encoded in one piece (8 MB of rows): encoded row by row.
      {"large and opaque", 2000, 1500, [](int x, int y) { return 0xFF000000u | (uint32_t(x * y) & 0xFFFFFF); }, 2},
      {"large with one translucent pixel", 2000, 1500,
       [](int x, int y) { return x == 1999 && y == 1499 ? 0x80402010u : 0xFF000000u | uint32_t(x ^ y) << 4; }, 6},
  };
  for (const Case& c : cases) {
    const bench::Canvas canvas = made(c.width, c.height, c.pixel);
    // Each report overwrites the one before, so the check below concerns the last report; starting
    // at 0 makes an encoder that never reports fail too.
    int rows_told = 0;
    const std::vector<uint8_t> png =
        bench::encode_png(canvas.surface(), bench::png_default_level, [&](int rows) { rows_told = rows; });
    EXPECT_EQ(colour_type(png), c.colour_type) << c.what;
    EXPECT_EQ(rows_told, c.height) << c.what << ": the progress does not reach the last row";
    EXPECT_EQ(first_difference(decoded(png), picture_of(canvas)), "") << c.what;
  }
}

TEST(PngOutput, EveryLevelDecodesToThePixelsAndHigherLevelsWriteLess) {
  DrawnGauge gauge("Kestrune");
  const Picture drawn = gauge.draw({{78, 7}, {80, 15}, {83, 300}, {61, 1234}, {73, -567}});
  // Large enough for the rows to be deflated in bands by zlib, whose header names the level's class.
  const bench::Canvas large =
      made(2100, 1400, [](int x, int y) { return 0xFF000000u | uint32_t((x / 7) ^ (y / 5)) * 0x10101u; });
  // Filled in level order and then indexed by level, which works as long as the lowest level is 0.
  std::vector<size_t> sizes;
  for (int level = bench::png_level_min; level <= bench::png_level_max; ++level) {
    const std::vector<uint8_t> png = bench::encode_png(gauge.canvas.surface(), level);
    EXPECT_EQ(first_difference(decoded(png), drawn), "") << "level " << level;
    sizes.push_back(png.size());
    // The large picture has 2100 * 1400 * 3 = 8.82 MB of RGB rows. Its factor (x / 7) ^ (y / 5)
    // may pass 255, but the excess lands in the alpha byte, whose bits are already set, so the
    // picture stays opaque.
    if (level == 0 || level == 1 || level == 2 || level == 6 || level == 9 || level == 12) {
      EXPECT_EQ(first_difference(decoded(bench::encode_png(large.surface(), level)), picture_of(large)), "")
          << "a large picture at level " << level;
    }
  }
  EXPECT_GT(sizes[0], 3 * sizes[bench::png_default_level]) << "level 0 stores the rows uncompressed";
  // The default and the highest level are compared, not each level with the next, so a step
  // between neighbours that saves nothing does not fail.
  EXPECT_LT(sizes[bench::png_level_max], sizes[bench::png_default_level]);
  for (int level : {bench::png_level_min - 1, bench::png_level_max + 1})
    EXPECT_THROW(bench::encode_png(gauge.canvas.surface(), level), bench::BenchError) << "level " << level;
}

TEST(PngOutput, ThreadsEncodingAtOnceWriteWhatOneThreadWrites) {
  DrawnGauge gauge("Kestrune");
  std::vector<std::vector<uint8_t>> alone;
  // The gauge paints each frame over the last on its one canvas, so every frame is copied to a
  // canvas of its own before the threads start.
  std::vector<bench::Canvas> canvases;
  for (int i = 0; i < 8; ++i) {
    gauge.draw({{83, 45.0 * i}, {78, 5.0 * i - 20}});
    canvases.push_back(
        made(gauge.canvas.width(), gauge.canvas.height(), [&](int x, int y) { return gauge.canvas.pixel(x, y); }));
    alone.push_back(bench::encode_png(canvases.back().surface()));
  }
  // Sized before any thread starts: each thread assigns to its own element, and the vector never
  // reallocates under them.
  std::vector<std::vector<uint8_t>> together(canvases.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < canvases.size(); ++i)
    threads.emplace_back([&, i] {
      // Repeating makes the threads' encodings more likely to overlap. Each pass overwrites the
      // last, and it takes pixel_rows where the lone run took the surface, so both ways in must
      // give the same bytes.
      for (int repeat = 0; repeat < 4; ++repeat)
        together[i] = bench::encode_png(bench::pixel_rows(canvases[i].surface()));
    });
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < canvases.size(); ++i) EXPECT_TRUE(together[i] == alone[i]) << "frame " << i;
}

TEST(PngOutput, AnAnimationStreamedFrameByFrameIsTheOneJoinedAtOnce) {
  std::vector<std::vector<uint8_t>> frames;
  for (uint32_t shade : {0x10u, 0x80u, 0xF0u})
    frames.push_back(
        bench::encode_png(made(9, 4, [&](int x, int) { return 0xFF000000u | shade << 8 | uint32_t(x); }).surface()));
  std::vector<uint8_t> streamed;
  size_t writes = 0;
  bench::AnimatedPngWriter writer(
      [&](const uint8_t* data, size_t size) {
        streamed.insert(streamed.end(), data, data + size);
        ++writes;
      },
      3);
  for (const auto& frame : frames) writer.add(frame, 250);
  writer.finish();
  // Compared byte for byte, not just as pictures; the single delay of 250 stands for all three
  // frames.
  EXPECT_TRUE(streamed == bench::encode_animated_png(frames, {250}));
  EXPECT_EQ(first_difference(decoded(streamed), decoded(frames[0])), "") << "the still picture is the first frame";
  EXPECT_GT(writes, 3u) << "the animation should be written as it goes, not at the end";

  // A frame too many, too few, or of another size: refused with a message.
  bench::AnimatedPngWriter short_one([](const uint8_t*, size_t) {}, 2);
  short_one.add(frames[0], 100);
  // The writer was promised two frames and has one. The calls after this need it to stay usable
  // once finish() has thrown.
  EXPECT_THROW(short_one.finish(), bench::BenchError);
  // 4 x 9 has as many pixels as 9 x 4, so a check of the area alone would let this frame through.
  EXPECT_THROW(short_one.add(bench::encode_png(made(4, 9, [](int, int) { return 0xFF000000u; }).surface()), 100),
               bench::BenchError);
  // This add must succeed, which shows that the refused frame was not counted; it fills the second
  // place, so the next one is too many.
  short_one.add(frames[1], 100);
  EXPECT_THROW(short_one.add(frames[2], 100), bench::BenchError);
}

}  // namespace
