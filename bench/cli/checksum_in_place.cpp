/*
 * Replaces the checksum field of a PE file through one open descriptor, leaving the other bytes
 * alone. The file is read whole, parsed and summed, and a file whose stored sum already matches is
 * left unwritten. Otherwise it is read again just before the four-byte write and once more after
 * it, and a difference from the expected bytes is thrown as an error. Those comparisons only mean
 * something in that order and on the same descriptor.
 */
#include "bench/cli/checksum_in_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/file/module_file.h"
#include "bench/file/pe_checksum.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/file_descriptor.h"
#include "bench/sys/file_name.h"
#include "bench/sys/printable_text.h"
#include "bench/view/command_values.h"

namespace bench::cli {

namespace {

std::string quoted(const std::string& path) { return "\"" + printable_excerpt(path) + "\""; }

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
  throw BenchError("--fix-checksum: " + quoted(path) + ": " + why);
}

std::string mode_text(mode_t mode) {
  char text[8];
  // The mask drops the file type bits, so a regular file's 0100444 prints as 0444.
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The whole file as the descriptor reads it now, from its start; refuses one larger than any module.
std::vector<uint8_t> read_whole(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) refuse(path, std::strerror(errno));
  if (static_cast<uint64_t>(st.st_size) > max_module_file_size)
    refuse(path, "it is larger than any module (" + std::to_string(max_module_file_size >> 20) + " MiB)");
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size) + 1);  // one more: a file that grows shows it
  size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + have, bytes.size() - have, static_cast<off_t>(have));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) refuse(path, std::strerror(errno));
    // End of file: one that shrank since fstat gives fewer bytes, and the resize below trims the
    // buffer to what was really read.
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  bytes.resize(have);
  return bytes;
}

}  // namespace

ChecksumFix fix_checksum_in_place(const std::string& path) {
  // The file's mode says first whether anyone may write it: even for root, a read-only file is
  // its owner's word that it stays as it is.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) refuse(path, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) refuse(path, "it is not a regular file");
  if ((st.st_mode & 0222) == 0)
    refuse(path, "it is read-only (mode " + mode_text(st.st_mode) + "); make it writable first (chmod u+w)");
  // No O_CREAT or O_TRUNC, so the contents stay as they are. O_NONBLOCK keeps the open from
  // hanging if the path has come to name a device or pipe since the stat above.
  const FileDescriptor fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == EACCES || errno == EPERM || errno == EROFS)
      refuse(path, std::string("you may not write it (") + std::strerror(errno) + ")");
    refuse(path, std::strerror(errno));
  }
  struct stat opened {};
  // Checked again on the descriptor, because the path may name another file by now than the one
  // stat saw.
  if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) refuse(path, "it is not a regular file");

  const std::vector<uint8_t> before = read_whole(fd.get(), path);
  ModuleFile file;
  try {
    file = parse_module_file(before, file_name(path));
  } catch (const BenchError& e) {
    refuse(path, e.what());
  }
  if (file.format != ModuleFile::Format::pe32)
    throw UsageError("--fix-checksum: " + printable_text(path) + " is not a PE file, which alone has a checksum");
  // A PE file that reads as a module holds the optional header with the field.
  const StoredChecksum sum = read_pe_checksum(before);
  ChecksumFix fix{.written = false, .stored = sum.stored, .computed = sum.computed};
  if (sum.stored == sum.computed) return fix;

  uint8_t field[4];
  // Least significant byte first, as PE fields are stored: 0x0001A2B3 becomes B3 A2 01 00.
  for (int i = 0; i < 4; ++i) field[i] = static_cast<uint8_t>(sum.computed >> (8 * i));
  // The sum leaves its own field out, so patching these four bytes does not change what it should
  // be.
  std::vector<uint8_t> expected = before;
  std::memcpy(expected.data() + sum.offset, field, sizeof field);
  if (read_whole(fd.get(), path) != before)
    refuse(path, "it changed while its checksum was computed; nothing was written");
  if (::pwrite(fd.get(), field, sizeof field, static_cast<off_t>(sum.offset)) != static_cast<ssize_t>(sizeof field) ||
      ::fsync(fd.get()) != 0)
    refuse(path, std::string("the checksum could not be written: ") + std::strerror(errno));
  const std::vector<uint8_t> after = read_whole(fd.get(), path);
  // Unlike the refusal before the write, this one comes when the new field is already in the file.
  if (after != expected)
    refuse(path, "it changed while its checksum was written (" + std::to_string(before.size()) + " bytes before, " +
                     std::to_string(after.size()) + " now), so the checksum it holds may not be its own; check it " +
                     "and run --fix-checksum again");
  fix.written = true;
  return fix;
}

}  // namespace bench::cli
