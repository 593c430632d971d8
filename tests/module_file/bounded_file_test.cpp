// Every reader of input files reads regular files only, checked on the open file, up to a
// stated size, and tells a wrong kind of file from its first bytes: scratch FIFOs, device nodes
// and sparse files stand in for the machine's own, and nothing blocks or is read whole in vain.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#if !defined(_WIN32)
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include "bench/file/dib_image.h"
#include "bench/file/module_file.h"
#include "bench/fuzz/byte_writer.h"
#include "bench/sys/bounded_file.h"

#include "tests/support/module_file_test_support.h"

namespace {

namespace fs = std::filesystem;
using module_file_test::bench_error_of;

void expect_refused(const std::function<void()>& read, const std::string& what, const std::string& fault) {
  const auto start = std::chrono::steady_clock::now();
  const std::string message = bench_error_of(read, what);
  EXPECT_NE(message.find(fault), std::string::npos) << what << ": expected \"" << fault << "\" in: " << message;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << what;
}

TEST(BoundedFile, LargerThanTheCapIsRefusedBeforeItIsRead) {
  const module_file_test::ScratchDir dir;
  const fs::path big = dir.path() / "big.dll";
  { std::ofstream(big, std::ios::binary) << "MZ"; }
  fs::resize_file(big, bench::max_module_file_size + 1);  // sparse: nothing is written
  expect_refused([&] { bench::read_module_file(big.string()); }, "a module one byte over the cap",
                 "more than the " + std::to_string(bench::max_module_file_size));
  expect_refused([&] { bench::read_bmp_file(big.string()); }, "a bitmap file over its cap", "more than the");
}

TEST(BoundedFile, TheMagicIsCheckedFromTheFirstBytes) {
  const module_file_test::ScratchDir dir;
  const fs::path text = dir.path() / "notes.dll";
  { std::ofstream(text, std::ios::binary) << "these are notes, not a module"; }
  fs::resize_file(text, 32 << 20);  // a large file whose first bytes already tell
  int checks = 0;
  expect_refused(
      [&] {
        bench::read_regular_file(text.string(), 64 << 20, "module", [&](std::span<const uint8_t> first) {
          ++checks;
          EXPECT_EQ(first.size(), bench::first_bytes_length);
          throw bench::BenchError("refused from its first bytes");
        });
      },
      "a large text file", "refused from its first bytes");
  EXPECT_EQ(checks, 1);
  expect_refused([&] { bench::read_module_file(text.string()); }, "a large text file as a module",
                 "no PE or ELF signature");
}

#if !defined(_WIN32)
TEST(BoundedFile, FifosDevicesAndLinksToThemAreRefusedWithoutBlocking) {
  const module_file_test::ScratchDir dir;
  const fs::path fifo = dir.path() / "module.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  expect_refused([&] { bench::read_module_file(fifo.string()); }, "a FIFO", "it is a FIFO, not a regular file");
  expect_refused([&] { bench::read_bmp_file(fifo.string()); }, "a FIFO as a bitmap", "it is a FIFO");
  const fs::path link = dir.path() / "module.so";
  fs::create_symlink(fifo, link);
  expect_refused([&] { bench::read_module_file(link.string()); }, "a link to a FIFO", "it is a FIFO");
  // A scratch node of the zero device (1, 5): only root may make one.
  const fs::path zero = dir.path() / "zero";
  if (mknod(zero.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0) {
    expect_refused([&] { bench::read_module_file(zero.string()); }, "a character device",
                   "it is a character device, not a regular file");
  }
}
#endif

TEST(BoundedFile, BitmapsDeclaringMorePixelsThanTheCapAreRefused) {
  std::vector<uint8_t> dib(40 + 1024, 0);
  crafted::write_u32(dib, 0, 40);
  crafted::write_u32(dib, 4, 8192);
  crafted::write_u32(dib, 8, 8192);
  crafted::write_u16(dib, 12, 1);
  crafted::write_u16(dib, 14, 8);
  crafted::write_u32(dib, 32, 256);
  expect_refused([&] { bench::decode_dib(dib); }, "an 8192 x 8192 bitmap", "more than the 4194304");
}

}  // namespace
