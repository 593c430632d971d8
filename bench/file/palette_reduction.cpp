#include "bench/file/palette_reduction.h"

#include <algorithm>
#include <limits>
#include <map>
#include <string>

#include "bench/sys/bench_error.h"

namespace bench {

namespace {

uint32_t key_of(Rgb c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; }
Rgb colour_of(uint32_t key) {
  return {static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key)};
}

struct Entry {
  Rgb colour;
  uint64_t count;
};

int channel(const Rgb& c, int axis) { return axis == 0 ? c.r : axis == 1 ? c.g : c.b; }

// Count and first and second moments of a run of entries, per channel.
struct Moments {
  double count = 0;
  double sum[3] = {0, 0, 0};
  double squares[3] = {0, 0, 0};

  void add(const Entry& e) {
    const double n = static_cast<double>(e.count);
    count += n;
    for (int axis = 0; axis < 3; ++axis) {
      const double v = channel(e.colour, axis);
      sum[axis] += n * v;
      squares[axis] += n * v * v;
    }
  }
  double error(int axis) const { return count == 0 ? 0 : squares[axis] - sum[axis] * sum[axis] / count; }
  double error() const { return error(0) + error(1) + error(2); }
  Moments minus(const Moments& part) const {
    Moments rest = *this;
    rest.count -= part.count;
    for (int axis = 0; axis < 3; ++axis) {
      rest.sum[axis] -= part.sum[axis];
      rest.squares[axis] -= part.squares[axis];
    }
    return rest;
  }
  Rgb mean() const {
    auto round_channel = [&](int axis) {
      return static_cast<uint8_t>(std::clamp(sum[axis] / count + 0.5, 0.0, 255.0));
    };
    return {round_channel(0), round_channel(1), round_channel(2)};
  }
};

struct Box {
  size_t begin, end;  // into the entry list
  Moments moments;
  bool splittable() const { return end - begin > 1; }
};

Moments moments_of(const std::vector<Entry>& entries, size_t begin, size_t end) {
  Moments m;
  for (size_t i = begin; i < end; ++i) m.add(entries[i]);
  return m;
}

// Splits a box along its channel of greatest error, at the cut between two distinct channel
// values that leaves the least total squared error.
std::pair<Box, Box> split(std::vector<Entry>& entries, const Box& box) {
  int axis = 0;
  for (int a = 1; a < 3; ++a)
    if (box.moments.error(a) > box.moments.error(axis)) axis = a;
  std::sort(entries.begin() + box.begin, entries.begin() + box.end, [axis](const Entry& x, const Entry& y) {
    const int cx = channel(x.colour, axis), cy = channel(y.colour, axis);
    return cx != cy ? cx < cy : key_of(x.colour) < key_of(y.colour);
  });
  size_t best_cut = 0;
  double best_error = std::numeric_limits<double>::infinity();
  Moments left;
  for (size_t cut = box.begin + 1; cut < box.end; ++cut) {
    left.add(entries[cut - 1]);
    if (channel(entries[cut - 1].colour, axis) == channel(entries[cut].colour, axis)) continue;
    const double error = left.error() + box.moments.minus(left).error();
    if (error < best_error) {
      best_error = error;
      best_cut = cut;
    }
  }
  if (best_cut == 0) best_cut = box.begin + (box.end - box.begin) / 2;  // one value on this axis
  Box low{box.begin, best_cut, moments_of(entries, box.begin, best_cut)};
  Box high{best_cut, box.end, moments_of(entries, best_cut, box.end)};
  return {low, high};
}

std::vector<Rgb> cut_colours(std::vector<Entry> entries, size_t wanted) {
  std::vector<Box> boxes{{0, entries.size(), moments_of(entries, 0, entries.size())}};
  while (boxes.size() < wanted) {
    size_t worst = boxes.size();
    for (size_t i = 0; i < boxes.size(); ++i)
      if (boxes[i].splittable() && (worst == boxes.size() || boxes[i].moments.error() > boxes[worst].moments.error()))
        worst = i;
    if (worst == boxes.size()) break;
    auto [low, high] = split(entries, boxes[worst]);
    boxes[worst] = low;
    boxes.insert(boxes.begin() + static_cast<std::ptrdiff_t>(worst) + 1, high);
  }
  std::vector<Rgb> colours;
  for (const Box& box : boxes) colours.push_back(box.moments.mean());
  return colours;
}

int squared_distance(Rgb a, Rgb b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

// The colour nearest to `c` that is not among `taken`, trying the colours one step away in
// each channel first, then two, and so on.
Rgb nearest_free(Rgb c, const std::map<uint32_t, bool>& taken) {
  for (int step = 1; step < 256; ++step)
    for (int axis = 0; axis < 3; ++axis)
      for (int sign : {1, -1}) {
        int channels[3] = {c.r, c.g, c.b};
        channels[axis] += sign * step;
        if (channels[axis] < 0 || channels[axis] > 255) continue;
        const Rgb near{static_cast<uint8_t>(channels[0]), static_cast<uint8_t>(channels[1]),
                       static_cast<uint8_t>(channels[2])};
        if (!taken.count(key_of(near))) return near;
      }
  return c;
}

}  // namespace

IndexedImage reduce_to_palette(int width, int height, const std::vector<Rgb>& pixels,
                               const std::vector<Rgb>& exact_colours, const std::vector<Rgb>& exclusive_colours) {
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * height)
    throw BenchError("reduce_to_palette: " + std::to_string(pixels.size()) + " pixels for " + std::to_string(width) +
                     " x " + std::to_string(height));
  IndexedImage image;
  image.width = width;
  image.height = height;

  // Exact colours first, each once, in the order given.
  std::map<uint32_t, uint8_t> exact_index;
  size_t used = 0;
  for (const Rgb& c : exact_colours) {
    if (exact_index.count(key_of(c))) continue;
    if (used == 256) throw BenchError("reduce_to_palette: more than 256 exact colours");
    exact_index[key_of(c)] = static_cast<uint8_t>(used);
    image.palette[used++] = c;
  }

  // Histogram of the remaining colours, in colour order.
  std::map<uint32_t, uint64_t> histogram;
  for (const Rgb& c : pixels)
    if (!exact_index.count(key_of(c))) ++histogram[key_of(c)];
  std::vector<Entry> entries;
  for (const auto& [key, count] : histogram) entries.push_back({colour_of(key), count});

  const size_t free_slots = 256 - used;
  std::vector<Rgb> chosen;
  if (entries.size() <= free_slots) {
    for (const Entry& e : entries) chosen.push_back(e.colour);
  } else {
    chosen = cut_colours(entries, free_slots);
  }
  // An exclusive colour belongs to the pixels of exactly that colour: a box of other colours
  // whose mean rounds to it takes the nearest colour that is not exclusive instead.
  std::map<uint32_t, bool> exclusive;
  for (const Rgb& c : exclusive_colours) exclusive[key_of(c)] = true;
  for (Rgb& c : chosen)
    if (exclusive.count(key_of(c))) c = nearest_free(c, exclusive);
  for (const Rgb& c : chosen) image.palette[used++] = c;
  image.used = used;

  // Each colour's index: its exact entry, else the nearest entry that is not exclusive (the
  // lowest index on a tie).
  std::map<uint32_t, uint8_t> index_of = exact_index;
  for (const Entry& e : entries) {
    size_t best = 0;
    int best_distance = std::numeric_limits<int>::max();
    for (size_t i = 0; i < used; ++i) {
      if (exclusive.count(key_of(image.palette[i]))) continue;
      const int d = squared_distance(e.colour, image.palette[i]);
      if (d < best_distance) {
        best_distance = d;
        best = i;
      }
    }
    index_of[key_of(e.colour)] = static_cast<uint8_t>(best);
  }
  image.indices.reserve(pixels.size());
  for (const Rgb& c : pixels) image.indices.push_back(index_of.at(key_of(c)));
  return image;
}

}  // namespace bench
