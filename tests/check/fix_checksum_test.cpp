// check --fix-checksum on a copy of a shipped module whose checksum a resource editor left stale:
// the four bytes are written into the file itself, which keeps its inode, owner, mode and hard
// links; a file it may not write, or that another program changes meanwhile, is refused with the
// file as it was (or with what the other program added kept), and with --json every outcome is
// one document on standard output.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/file/pe_checksum.h"

#include "tests/support/environment_setting.h"
#include "tests/support/module_file_test_support.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

class FixChecksum : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "fix_checksum-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    scratch = pattern;
  }
  void TearDown() override { fs::remove_all(scratch); }

  // A copy of the shipped Dravel.dll with one byte of its header's padding changed after it was
  // signed, as a resource editor leaves a file.
  fs::path stale_copy(const std::string& name) const {
    std::vector<uint8_t> bytes = module_file_test::read_bytes(std::string(WIN32_BUILD_DIR) + "/modules/Dravel.dll");
    bytes.at(0x3F0) ^= 0x5A;  // within the headers' padding, before the first section
    const fs::path path = scratch / name;
    module_file_test::write_bytes(path, bytes);
    return path;
  }

  // The command on `module` with --json; its document, or null when stdout held none.
  json fix(const std::string& module, ProgramResult& r, const std::vector<std::string>& before = {}) const {
    std::vector<std::string> args = before;
    args.insert(args.end(), {GAUGE_BENCH_PATH, "check", module, "--fix-checksum", "--no-contract", "--json"});
    const std::string program = args.front();
    args.erase(args.begin());
    r = run_program(program, args, scratch.string());
    return json::parse(r.out, nullptr, false);
  }

  fs::path scratch;
};

TEST_F(FixChecksum, WritesTheFourBytesIntoTheFileItself) {
  const fs::path module = stale_copy("Dravel.dll");
  const fs::path other_name = scratch / "the same file.dll";
  fs::create_hard_link(module, other_name);
  // Run by root on another user's file, the file stays that user's.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(module.c_str(), 12345, 23456), 0);
  }
  ASSERT_EQ(::chmod(module.c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(::stat(module.c_str(), &before), 0);
  const std::vector<uint8_t> old_bytes = module_file_test::read_bytes(module);
  const bench::StoredChecksum stale = bench::read_pe_checksum(old_bytes);
  ASSERT_NE(stale.stored, stale.computed);

  ProgramResult r;
  const json doc = fix(module, r);
  ASSERT_FALSE(doc.is_discarded()) << r.out << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(doc["fix_checksum"]["result"], "written") << doc["fix_checksum"];
  EXPECT_TRUE(doc["passed"].get<bool>());

  struct stat after {};
  ASSERT_EQ(::stat(module.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  const std::vector<uint8_t> new_bytes = module_file_test::read_bytes(module);
  EXPECT_EQ(module_file_test::read_bytes(other_name), new_bytes) << "the other link keeps the stale bytes";
  ASSERT_EQ(new_bytes.size(), old_bytes.size());
  for (size_t i = 0; i < new_bytes.size(); ++i)
    if (new_bytes[i] != old_bytes[i]) {
      EXPECT_TRUE(i >= stale.offset && i < stale.offset + 4) << "byte " << i;
    }
  EXPECT_EQ(bench::read_pe_checksum(new_bytes).stored, stale.computed);

  const json again = fix(module, r);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(again["fix_checksum"]["result"], "true already") << r.out;
  EXPECT_EQ(module_file_test::read_bytes(module), new_bytes);
}

TEST_F(FixChecksum, EveryRefusalIsOneDocumentAndLeavesTheFileAsItWas) {
  const fs::path read_only = stale_copy("read-only.dll");
  fs::permissions(read_only, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const fs::path twin = scratch / "Dravel.so";
  fs::copy_file(std::string(NATIVE_MODULE_DIR) + "/Dravel.so", twin);
  fs::create_directory(scratch / "folder.dll");
  struct Case {
    std::string what, module;
    std::vector<std::string> run_as;  // a program that runs the bench as another user
    int exit_code;
    std::string reason;
  };
  std::vector<Case> cases = {
      {"a read-only file (mode 0444)", read_only.string(), {}, 1, "it is read-only (mode 0444)"},
      {"a native twin", twin.string(), {}, 2, "is not a PE file"},
      {"no file", (scratch / "missing.dll").string(), {}, 1, "No such file"},
      {"a folder", (scratch / "folder.dll").string(), {}, 1, "not a regular file"},
  };
  // Root's file, writable by root alone, fixed by another user.
  const std::string setpriv = program_on_path("setpriv");
  if (::geteuid() == 0 && !setpriv.empty()) {
    const fs::path roots = stale_copy("roots.dll");
    fs::permissions(scratch, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    cases.push_back({"a file its user may not write",
                     roots.string(),
                     {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--"},
                     1,
                     "you may not write it"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool exists = fs::is_regular_file(c.module);
    const std::vector<uint8_t> before = exists ? module_file_test::read_bytes(c.module) : std::vector<uint8_t>{};
    ProgramResult r;
    const json doc = fix(c.module, r, c.run_as);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    ASSERT_FALSE(doc.is_discarded()) << "not one JSON document on stdout: " << r.out;
    EXPECT_EQ(doc["fix_checksum"]["result"], "refused") << doc;
    EXPECT_NE(doc["fix_checksum"]["reason"].get<std::string>().find(c.reason), std::string::npos) << doc;
    EXPECT_FALSE(doc["passed"].get<bool>());
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    if (exists) {
      EXPECT_EQ(module_file_test::read_bytes(c.module), before) << "the file was changed";
    }
  }
}

// Another program adds to the file while the bench works (the library preloaded into the bench
// does it at the moment named): before the write, nothing is written; after it, the bench says
// so. Either way what the other program wrote is there.
TEST_F(FixChecksum, AFileChangedMeanwhileIsReportedAndKeepsWhatWasAdded) {
  const std::string added = "a line another program added\n";
  const struct {
    const char* moment;
    const char* reason;
    bool written;
  } cases[] = {{"second-read", "it changed while its checksum was computed; nothing was written", false},
               {"write", "it changed while its checksum was written", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.moment);
    const fs::path module = stale_copy(std::string(c.moment) + ".dll");
    const std::vector<uint8_t> before = module_file_test::read_bytes(module);
    const bench::StoredChecksum stale = bench::read_pe_checksum(before);
    const EnvironmentSetting preload("LD_PRELOAD", BENCH_MOMENTS_LIBRARY), to("APPEND_TO", module.string()),
        at("APPEND_BEFORE", c.moment), sanitizer("ASAN_OPTIONS", "verify_asan_link_order=0");
    ProgramResult r;
    const json doc = fix(module.string(), r);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    EXPECT_EQ(doc["fix_checksum"]["result"], "refused");
    EXPECT_NE(doc["fix_checksum"]["reason"].get<std::string>().find(c.reason), std::string::npos) << doc;
    const std::vector<uint8_t> after = module_file_test::read_bytes(module);
    ASSERT_EQ(after.size(), before.size() + added.size()) << "what the other program added was lost";
    EXPECT_EQ(std::string(after.end() - added.size(), after.end()), added);
    std::vector<uint8_t> expected = before;
    if (c.written)
      for (int i = 0; i < 4; ++i) expected[stale.offset + i] = static_cast<uint8_t>(stale.computed >> (8 * i));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), after.begin())) << "the first bytes differ";
  }
}

}  // namespace
