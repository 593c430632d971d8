// The version record of the real module, and what parsing does with damaged copies of it.
#include <gtest/gtest.h>

#include "bench/file/module_file.h"

#include "tests/support/module_file_test_support.h"
#include "tests/support/test_paths.h"

namespace {

using module_file_test::bench_error_of;
using module_file_test::find_utf16;
using module_file_test::get16;
using module_file_test::put16;
using Bytes = std::vector<uint8_t>;

// The file is read once, on the first call, and later calls return the same bytes. They are const,
// so a test that damages the record must work on a copy. Without a version resource 1 the result
// is empty rather than an error, which is why both tests assert on its size before indexing into
// it.
const Bytes& version_record() {
  static const Bytes record = [] {
    const bench::ModuleFile file = bench::read_module_file(test_paths::module_path("Dravel"));
    const bench::FileResource* r = bench::find_resource(file, bench::resource_type_version, 1);
    return r ? r->data : Bytes{};
  }();
  return record;
}

// The offset of the node whose key is `key`: its three 16-bit words stand before the key.
size_t node_at(const Bytes& record, const std::u16string& key) {
  const size_t at = find_utf16(record, key);
  // The second condition keeps the subtraction below from wrapping: a match at offset 4, say,
  // would give a huge size_t instead of a node offset.
  if (at == std::string::npos || at < 6) throw std::runtime_error("no version node keyed with that name");
  return at - 6;
}

TEST(VersionInfo, EveryCutOfTheRecordIsRefused) {
  const Bytes& record = version_record();
  ASSERT_GE(record.size(), 6u);
  // The first word of the record is its own length in bytes. The resource may be longer than that,
  // so only cuts below this length remove part of the record and have to be refused.
  const size_t length = get16(record, 0);
  ASSERT_LE(length, record.size());
  module_file_test::GuardedBuffer buffer(record.size());
  for (size_t cut = 0; cut < length; ++cut) {
    const auto bytes = buffer.place(std::span(record).first(cut));
    const std::string message =
        bench_error_of([&] { bench::parse_version_info(bytes); }, "record cut to " + std::to_string(cut) + " bytes");
    EXPECT_NE(message.find("version record"), std::string::npos) << message;
    // One failing cut is enough; going on could repeat much the same message for each remaining
    // length.
    if (::testing::Test::HasFailure()) break;
  }
  // The uncut record must still parse, with its six strings, or the refusals above could come from
  // a parser that refuses everything.
  EXPECT_EQ(bench::parse_version_info(buffer.place(std::span(record).first(length))).strings.size(), 6u);
}

TEST(VersionInfo, DamagedRecordsAreRefused) {
  struct Case {
    std::string what;
    std::function<void(Bytes&)> damage;
    std::string fault;
  };
  const Bytes& record = version_record();
  ASSERT_FALSE(record.empty());
  // The offsets are found in the undamaged record and captured by value, so they hold for each
  // copy, whichever bytes the case overwrites.
  const size_t strings = node_at(record, u"StringFileInfo");
  const size_t table = node_at(record, u"040904b0");
  const size_t translation = node_at(record, u"Translation");
  // A node begins with its length at +0 and its value length at +2, and its key starts at +6. So
  // b[6] is the first character of the root key, and translation + 2 is the size of the
  // translation value. The table case writes the length of the enclosing block plus 4, more than
  // the block can hold.
  const std::vector<Case> cases = {
      {"another key", [](Bytes& b) { b[6] = 'X'; }, "VS_VERSION_INFO"},
      {"record length below its header", [](Bytes& b) { put16(b, 0, 4); }, "length 4"},
      {"fixed information of 40 bytes", [](Bytes& b) { put16(b, 2, 40); }, "not 52"},
      {"fixed information past the record", [](Bytes& b) { put16(b, 2, 0xFFF0); }, "runs past"},
      {"block of length zero", [=](Bytes& b) { put16(b, strings, 0); }, "length 0"},
      {"block longer than the record", [=](Bytes& b) { put16(b, strings, 0xFFF0); }, "runs past"},
      {"string table longer than its block", [=](Bytes& b) { put16(b, table, get16(b, strings) + 4); }, "runs past"},
      {"string table key without end",
       [=](Bytes& b) {
         // Overwrites the key and all that follows it in the table with nonzero words, so that no
         // terminator is left before the table's end. The length word at +0 is untouched and still
         // bounds the search.
         for (size_t at = table + 6; at < table + get16(b, table); at += 2) put16(b, at, 'x');
       },
       "not terminated"},
      {"translation of two bytes", [=](Bytes& b) { put16(b, translation + 2, 2); }, "multiple of 4"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so damage never adds up from one case to the next.
    Bytes damaged = record;
    c.damage(damaged);
    const std::string message = bench_error_of([&] { bench::parse_version_info(damaged); }, c.what);
    EXPECT_NE(message.find(c.fault), std::string::npos) << c.what << ": expected \"" << c.fault << "\" in: " << message;
  }
}

}  // namespace
