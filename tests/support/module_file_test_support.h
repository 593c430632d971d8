#pragma once
// Helpers for the module file tests: whole files in and out, a scratch directory, and a buffer
// whose end touches an unreadable page, so that a read past the bytes under test faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "bench/sys/bench_error.h"

#include "tests/support/guarded_buffer.h"

namespace module_file_test {

inline std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out) << "cannot write " << path.string();
}

inline uint32_t get32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
inline uint16_t get16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}
inline void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b.at(at) = static_cast<uint8_t>(v);
  b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
inline void put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  put32(b, at, static_cast<uint32_t>(v));
  put32(b, at + 4, static_cast<uint32_t>(v >> 32));
}

// The offset of the first occurrence of `key` as UTF-16LE in `bytes`, or npos.
inline size_t find_utf16(std::span<const uint8_t> bytes, const std::u16string& key) {
  std::vector<uint8_t> pattern;
  for (char16_t c : key) {
    pattern.push_back(static_cast<uint8_t>(c));
    pattern.push_back(static_cast<uint8_t>(c >> 8));
  }
  const auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
  return at == bytes.end() ? std::string::npos : static_cast<size_t>(at - bytes.begin());
}

// The lengths worth cutting a file of `size` bytes at, ascending and each below `size`: every
// length in the first `dense` bytes, where the headers are; every length within `margin` bytes
// of each of `boundaries`, where one structure ends and the next begins; and every `stride`-th
// length elsewhere, inside the bulk of a table or a bitmap, where one cut stands for its
// neighbours.
inline std::vector<size_t> cut_lengths(size_t size, const std::vector<size_t>& boundaries, size_t dense = 4096,
                                       size_t margin = 8, size_t stride = 97) {
  std::set<size_t> lengths;
  for (size_t length = 0; length < size; length += length < dense ? 1 : stride) lengths.insert(length);
  for (size_t boundary : boundaries)
    for (size_t length = boundary > margin ? boundary - margin : 0; length <= boundary + margin; ++length)
      if (length < size) lengths.insert(length);
  if (size > 0) lengths.insert(size - 1);
  return {lengths.begin(), lengths.end()};
}

// A fresh directory under the system's temporary directory, removed with its contents.
class ScratchDir {
 public:
  ScratchDir() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / ("module_file_test_" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Bytes placed so that a read past them faults at once.
using GuardedBuffer = ::GuardedBuffer;

// Runs `action`, which must throw BenchError; returns its message ("" and a failure if not).
inline std::string bench_error_of(const std::function<void()>& action, const std::string& context) {
  try {
    action();
  } catch (const bench::BenchError& e) {
    return e.what();
  } catch (const std::exception& e) {
    ADD_FAILURE() << context << ": expected a BenchError, got another exception: " << e.what();
    return {};
  }
  ADD_FAILURE() << context << ": expected a BenchError, but nothing was thrown";
  return {};
}

}  // namespace module_file_test
