#pragma once
// The samples of the turned blit's opaque rows, inline so that its row loop makes no call for
// the few samples of each edge and detail box: every sample of a span interpolated, and stored
// (inside an opaque bitmap) or laid over the target (by its edge).
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "bench/draw/pixel_arithmetic.h"
#include "bench/draw/turned_blit.h"

namespace bench {

struct TurnedRow {
  uint32_t* out;           // the row's first target pixel
  int count;               // pixels in the row
  int32_t ax, ay;          // the first sample point less half a pixel, 16.16 fixed point, in bitmap pixels
  int32_t step_x, step_y;  // from one target pixel to the next
};

// The block (index into the padded bitmap) of the sample point (ax, ay).
inline size_t block_at(int padded_width, int32_t ax, int32_t ay) {
  return static_cast<size_t>((ay >> 16) + 1) * padded_width + static_cast<size_t>((ax >> 16) + 1);
}

namespace turned_samples {

// Every sample of the row interpolated, and stored (`opaque`) or laid over the target (with no
// branch on its alpha, which changes from sample to sample along an edge: OVER keeps the target
// under a clear sample and gives an opaque one as it is).
template <bool opaque>
inline void every_sample(const TurnedSource& source, const TurnedRow& row) {
  const int padded_width = source.width + 2;
  const uint32_t* pixels = source.padded.data();
  const int32_t step_x = row.step_x, step_y = row.step_y;
  uint32_t* out = row.out;
  int32_t ax = row.ax, ay = row.ay;
  for (int i = 0; i < row.count; ++i, ax += step_x, ay += step_y) {
    const uint32_t value =
        interpolate_block(pixels + block_at(padded_width, ax, ay), padded_width, static_cast<uint32_t>(ax >> 9) & 127,
                          static_cast<uint32_t>(ay >> 9) & 127);
    out[i] = opaque ? value : over(value, out[i]);
  }
}

#if defined(__SSE2__)

// Four samples at a time: their weights worked out side by side, each sample's two columns
// weighted as interpolate_columns does, and the four results packed and stored together.
inline int inner_samples_by_four(const TurnedSource& source, const TurnedRow& row) {
  const int padded_width = source.width + 2;
  const uint32_t* pixels = source.padded.data();
  const int32_t step_x = row.step_x, step_y = row.step_y;
  const __m128i zero = _mm_setzero_si128();
  const __m128i seven_bits = _mm_set1_epi32(127);
  const __m128i one_x128 = _mm_set1_epi32(128), words_128 = _mm_set1_epi16(128);
  __m128i xs = _mm_add_epi32(_mm_set1_epi32(row.ax), _mm_set_epi32(3 * step_x, 2 * step_x, step_x, 0));
  __m128i ys = _mm_add_epi32(_mm_set1_epi32(row.ay), _mm_set_epi32(3 * step_y, 2 * step_y, step_y, 0));
  const __m128i four_x = _mm_set1_epi32(4 * step_x), four_y = _mm_set1_epi32(4 * step_y);
  int32_t ax = row.ax, ay = row.ay;
  int i = 0;
  for (; i + 4 <= row.count; i += 4) {
    const __m128i wx = _mm_and_si128(_mm_srai_epi32(xs, 9), seven_bits);
    const __m128i wy = _mm_and_si128(_mm_srai_epi32(ys, 9), seven_bits);
    // Per sample: (128 - wx, wx) as a word pair, and wy in both words.
    const __m128i wx_pairs = _mm_or_si128(_mm_slli_epi32(wx, 16), _mm_sub_epi32(one_x128, wx));
    const __m128i wy_words = _mm_or_si128(_mm_slli_epi32(wy, 16), wy);
    const auto sample = [&]<int k>(std::integral_constant<int, k>) {
      const uint32_t* p = pixels + block_at(padded_width, ax + k * step_x, ay + k * step_y);
      const __m128i below = _mm_shuffle_epi32(wy_words, k * 0x55);
      const __m128i above = _mm_sub_epi16(words_128, below);
      const __m128i columns = _mm_add_epi16(
          _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero), above),
          _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + padded_width)), zero),
                          below));
      const __m128i pairs = _mm_unpacklo_epi16(columns, _mm_srli_si128(columns, 8));
      return _mm_srli_epi32(_mm_madd_epi16(pairs, _mm_shuffle_epi32(wx_pairs, k * 0x55)), 14);
    };
    const __m128i first =
        _mm_packs_epi32(sample(std::integral_constant<int, 0>{}), sample(std::integral_constant<int, 1>{}));
    const __m128i second =
        _mm_packs_epi32(sample(std::integral_constant<int, 2>{}), sample(std::integral_constant<int, 3>{}));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row.out + i), _mm_packus_epi16(first, second));
    xs = _mm_add_epi32(xs, four_x), ys = _mm_add_epi32(ys, four_y);
    ax += 4 * step_x, ay += 4 * step_y;
  }
  return i;
}

#endif

}  // namespace turned_samples

// A row of an opaque bitmap whose samples' four neighbours all lie in it: every sample
// interpolated and stored, with no look at the blocks (a flat block interpolates to its value),
// so that no branch waits on the bitmap's detail.
inline void inner_row(const TurnedSource& source, const TurnedRow& row) {
  using namespace turned_samples;
#if defined(__SSE2__)
  const int done = inner_samples_by_four(source, row);
  if (done == row.count) return;
  return every_sample<true>(source, TurnedRow{row.out + done, row.count - done, row.ax + done * row.step_x,
                                              row.ay + done * row.step_y, row.step_x, row.step_y});
#else
  every_sample<true>(source, row);
#endif
}
// A few samples of a row by an opaque bitmap's edge: each interpolated and laid over the target.
inline void edge_row(const TurnedSource& source, const TurnedRow& row) {
  turned_samples::every_sample<false>(source, row);
}

}  // namespace bench
