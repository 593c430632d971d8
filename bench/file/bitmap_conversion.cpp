/*
 * Turns an RGBA picture into the bytes of an 8-bit palette bitmap, and a decoded bitmap back into
 * a picture. On the way in, each pixel is first settled to one opaque colour or the key colour,
 * then the set of distinct colours decides between keeping the old palette and reducing to a new
 * one, and last the indices are written out with the old header's resolution fields.
 */
#include "bench/file/bitmap_conversion.h"

#include <algorithm>
#include <array>
#include <map>

#include "bench/file/byte_writer.h"
#include "bench/file/palette_reduction.h"

namespace bench {

namespace {

// Packs a colour into one integer so that it can serve as a map key: (1, 2, 3) becomes 0x010203.
uint32_t key_of(Rgb c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; }

std::vector<uint8_t> encode_dib(int width, int height, const std::array<Rgb, 256>& palette,
                                const std::vector<uint8_t>& indices, const DibHeader& like) {
  // Rows are padded to a multiple of four bytes: a width of 5 takes 8. The padding, like each
  // palette entry's fourth byte, keeps the zero that the vector was filled with.
  const size_t stride = (static_cast<size_t>(width) + 3) / 4 * 4;
  const size_t pixel_bytes = stride * static_cast<size_t>(height);
  std::vector<uint8_t> dib(40 + 4 * palette.size() + pixel_bytes, 0);
  write_u32(dib, 0, 40);
  write_u32(dib, 4, static_cast<uint32_t>(width));
  write_u32(dib, 8, static_cast<uint32_t>(height));  // positive: bottom-up
  write_u16(dib, 12, 1);
  write_u16(dib, 14, 8);
  write_u32(dib, 16, 0);
  write_u32(dib, 20, like.image_size != 0 ? static_cast<uint32_t>(pixel_bytes) : 0);
  write_u32(dib, 24, static_cast<uint32_t>(like.x_pixels_per_metre));
  write_u32(dib, 28, static_cast<uint32_t>(like.y_pixels_per_metre));
  write_u32(dib, 32, 256);
  write_u32(dib, 36, like.important_colours);
  for (size_t i = 0; i < palette.size(); ++i) {
    dib[40 + 4 * i] = palette[i].b;
    dib[40 + 4 * i + 1] = palette[i].g;
    dib[40 + 4 * i + 2] = palette[i].r;
  }
  const size_t pixels = 40 + 4 * palette.size();
  // The indices run top-down and the file's rows bottom-up, so row 0 lands in the last stride.
  for (int y = 0; y < height; ++y)
    std::copy_n(indices.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * width), width,
                dib.begin() + static_cast<std::ptrdiff_t>(pixels + stride * static_cast<size_t>(height - 1 - y)));
  return dib;
}

}  // namespace

ConvertedBitmap convert_to_module_bitmap(const Picture& picture, const DibImage& original) {
  ConvertedBitmap out;
  std::vector<Rgb> colours;
  colours.reserve(picture.pixels.size());
  std::map<uint32_t, bool> distinct;
  for (const Rgba& p : picture.pixels) {
    if (p.a != 0 && p.a != 255) ++out.partly_transparent_pixels;
    const Rgb c = p.a < 128 ? key_colour : Rgb{p.r, p.g, p.b};
    // Tested after the alpha rule, so it counts opaque black pixels as well as those that were
    // turned into the key.
    if (c == key_colour) ++out.transparent_pixels;
    colours.push_back(c);
    distinct[key_of(c)] = true;
  }
  out.picture_colours = distinct.size();

  // The original's palette, when it holds every colour: each colour's first entry.
  std::map<uint32_t, uint8_t> entry_of;
  // Walks backwards so that the lowest index is written last and wins: if entries 3 and 9 are the
  // same colour, it maps to 3.
  for (size_t i = original.palette.size(); i-- > 0;) entry_of[key_of(original.palette[i])] = static_cast<uint8_t>(i);
  // A palette of fewer than 256 entries is not kept even if it holds every colour, since the copy
  // below fills all 256 places of the new one.
  out.palette_kept = original.palette.size() == 256;
  for (const auto& [key, unused] : distinct) out.palette_kept = out.palette_kept && entry_of.count(key);
  std::array<Rgb, 256> palette{};
  std::vector<uint8_t> indices;
  if (out.palette_kept) {
    std::copy(original.palette.begin(), original.palette.end(), palette.begin());
    indices.reserve(colours.size());
    for (const Rgb& c : colours) indices.push_back(entry_of.at(key_of(c)));
  } else {
    IndexedImage reduced = reduce_to_palette(picture.width, picture.height, colours, {key_colour}, {key_colour});
    palette = reduced.palette;
    indices = std::move(reduced.indices);
  }
  out.dib = encode_dib(picture.width, picture.height, palette, indices, original.header);
  return out;
}

Picture picture_of(const DibImage& image) {
  Picture p;
  p.width = image.width();
  p.height = image.height();
  p.format = "bitmap";
  p.pixels.reserve(image.indices.size());
  for (uint8_t index : image.indices) {
    const Rgb c = image.palette[index];
    p.pixels.push_back({c.r, c.g, c.b, 255});
  }
  return p;
}

}  // namespace bench
