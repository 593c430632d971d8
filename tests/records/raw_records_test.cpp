// Every record of each shipped win32 module as the Windows loader maps it, read as raw bytes at
// the host's published offsets (not through the module's own structs), from the exported
// Linkage along the 32-bit addresses the records hold, against the gauge's published table
// (tests/support/published_gauges.h). Each record is checked whole: the fields named below hold
// their values and every other byte (reserved and host-owned words) is zero.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/host/host.h"
#include "bench/host/loaded_module.h"

#include "tests/support/published_gauges.h"
#include "tests/support/raw_record.h"
#include "tests/support/test_paths.h"

namespace published {
void PrintTo(const Gauge& gauge, std::ostream* out) { *out << gauge.module; }
}  // namespace published

namespace {

using published::Variable;

// Checks fields of one record and remembers which bytes it has checked, so that the rest can be
// required to be zero.
class CheckedRecord {
 public:
  CheckedRecord(RawRecord record, size_t size) : record_(std::move(record)), checked_(size, false) {}

  const RawRecord& raw() const { return record_; }
  uint32_t address() const { return static_cast<uint32_t>(record_.address()); }

  void u32(size_t at, uint32_t expected, const std::string& field) {
    EXPECT_EQ(take(at, 4).u32(at), expected) << where(field, at);
  }
  void i32(size_t at, int32_t expected, const std::string& field) {
    EXPECT_EQ(take(at, 4).i32(at), expected) << where(field, at);
  }
  void point(size_t at, published::Point expected, const std::string& field) {
    i32(at, expected.x, field + ".x");
    i32(at + 4, expected.y, field + ".y");
  }
  // A double compared by its bits, so that -0.0 is not 0.0.
  void f64(size_t at, double expected, const std::string& field) {
    EXPECT_EQ(take(at, 8).u64(at), std::bit_cast<uint64_t>(expected)) << where(field, at) << " should be " << expected;
  }
  void text(size_t at, size_t width, const std::string& expected, const std::string& field) {
    take(at, width);
    std::vector<char> padded(width, '\0');
    std::memcpy(padded.data(), expected.data(), std::min(expected.size(), width));
    EXPECT_EQ(std::memcmp(record_.bytes() + at, padded.data(), width), 0)
        << where(field, at) << " should be \"" << expected << "\" and zero bytes to " << width;
  }
  // An address field, returned for the caller to check or follow.
  uint32_t word(size_t at) { return take(at, 4).u32(at); }

  // Every byte no field above has named must be zero.
  void rest_is_zero() const {
    for (size_t i = 0; i < checked_.size(); ++i) {
      if (!checked_[i]) {
        EXPECT_EQ(record_.bytes()[i], 0) << record_.name() << ": byte " << i << " must be zero";
      }
    }
  }

 private:
  const RawRecord& take(size_t at, size_t width) {
    for (size_t i = at; i < at + width; ++i) checked_.at(i) = true;
    return record_;
  }
  std::string where(const std::string& field, size_t at) const {
    return record_.name() + ": " + field + " at offset " + std::to_string(at);
  }

  RawRecord record_;
  std::vector<bool> checked_;
};

class RawRecords : public testing::TestWithParam<published::Gauge> {
 protected:
  void SetUp() override {
    module = std::make_unique<bench::LoadedModule>(test_paths::module_path(gauge.module));
    header_address = RawRecord(*module, module->linkage(), 32, "Linkage").u32(24);
  }

  // A routine field: inside the module, and the same routine exactly where the table's label is.
  void routine(CheckedRecord& r, size_t at, const char* label, const std::string& field) {
    const uint32_t address = r.word(at);
    if (!label) {
      EXPECT_EQ(address, 0u) << r.raw().name() << ": " << field << " should be null";
      return;
    }
    EXPECT_TRUE(address && module->contains(reinterpret_cast<const void*>(uintptr_t{address}), 1))
        << r.raw().name() << ": " << field << " (" << label << ") lies outside the module";
    routines[label].insert(address);
  }

  // The labels name one routine each and no routine twice.
  void expect_one_routine_per_label() const {
    std::map<uint32_t, std::string> label_of;
    for (const auto& [label, addresses] : routines) {
      EXPECT_EQ(addresses.size(), 1u) << label << " is named by slots holding different routines";
      for (uint32_t a : addresses) {
        const auto [it, fresh] = label_of.emplace(a, label);
        EXPECT_TRUE(fresh) << label << " and " << it->second << " are one routine";
      }
    }
  }

  // A TokenVar: its token, every other byte zero; then its callback slot.
  void variable(CheckedRecord& r, size_t at, const Variable& v, size_t callback_at, const std::string& name) {
    r.i32(at, v.token, name + ".token");
    routine(r, callback_at, v.callback, name + " callback");
  }

  void head(CheckedRecord& r, const published::Element& e, uint32_t children) {
    r.i32(0, e.kind(), "kind");
    r.i32(4, e.bitmap_id, "bitmap_id");
    r.point(8, e.position, "position");
    r.point(24, e.second_point, "second_point");
    r.u32(32, header_address, "gauge");
    r.u32(40, children, "children");
    const uint32_t failures = r.word(44);
    if (!e.failures) {
      EXPECT_EQ(failures, 0u) << e.name << ": failures should be null";
    } else {
      EXPECT_NE(failures, 0u) << e.name << ": failures";
      if (!failure_list) failure_list = failures;
      EXPECT_EQ(failures, failure_list) << e.name << " names another failure list than the gauge's one";
    }
    r.u32(48, e.image_flags, "image_flags");
  }

  // The fields of each kind at their offsets.
  void fields(CheckedRecord&, const published::StaticValues&) {}  // host_ref and host words: zero
  void fields(CheckedRecord& r, const published::NeedleValues& n) {
    variable(r, 60, n.variable, 88, "variable");
    r.point(104, n.needle_point, "needle_point");
    r.u32(116, static_cast<uint32_t>(n.dial_points.size()), "dial_count");
    r.i32(120, n.needle_setting, "needle_setting");
    CheckedRecord table(r.raw().follow(112, 24 * n.dial_points.size(), n.dial_table), 24 * n.dial_points.size());
    r.word(112);
    for (size_t i = 0; i < n.dial_points.size(); ++i) {
      const std::string point = "point " + std::to_string(i + 1);
      table.i32(24 * i, n.dial_points[i].x, point + " x");
      table.i32(24 * i + 4, n.dial_points[i].y, point + " y");
      table.f64(24 * i + 8, n.dial_points[i].value, point + " value");
    }
    table.rest_is_zero();
    dial_tables[n.dial_table].insert(table.address());
  }
  void fields(CheckedRecord& r, const published::StringValues& s) {
    for (size_t i = 0; i < 3; ++i)
      variable(r, 60 + 28 * i, s.variables[i], 168 + 4 * i, "variables[" + std::to_string(i) + "]");
    routine(r, 180, s.string_callback, "string_callback");
    r.u32(184, 0, "text_buffer, null until the host sets it");
    r.i32(192, s.box_width, "box width");
    r.i32(196, s.box_height, "box height");
    r.u32(208, s.text_colour, "text_colour");
    r.text(248, 32, s.font_face, "font_face");
    r.i32(280, s.font_weight, "font_weight");
    r.u32(284, s.string_setting, "string_setting");
    r.u32(288, s.text_flags, "text_flags");
    r.u32(292, s.text_length, "text_length");
  }
  void fields(CheckedRecord& r, const published::IconValues& i) {
    variable(r, 60, i.variable, 88, "variable");
    r.u32(112, i.icon_setting, "icon_setting");
  }
  void fields(CheckedRecord& r, const published::MovingValues& m) {
    variable(r, 60, m.x, 88, "x_variable");
    r.f64(92, m.x_min, "x_min");
    r.f64(100, m.x_max, "x_max");
    variable(r, 108, m.y, 136, "y_variable");
    r.f64(140, m.y_min, "y_min");
    r.f64(148, m.y_max, "y_max");
  }
  void fields(CheckedRecord& r, const published::SpriteValues& s) {
    variable(r, 60, s.x, 88, "x_variable");
    r.f64(92, s.x_scale, "x_scale");
    variable(r, 100, s.y, 128, "y_variable");
    r.f64(132, s.y_scale, "y_scale");
    variable(r, 140, s.angle, 168, "angle_variable");
    r.f64(172, s.angle_scale, "angle_scale");
    r.u32(180, s.float_settings[0], "float_settings[0]");
    r.u32(184, s.float_settings[1], "float_settings[1]");
    r.i32(188, s.int_settings[0], "int_settings[0]");
    r.i32(192, s.int_settings[1], "int_settings[1]");
  }

  // Element `index` at `address`, then its children through its child list.
  void element(size_t index, uint32_t address) {
    const published::Element& e = gauge.elements[index];
    SCOPED_TRACE(e.name);
    const RawRecord raw(*module, address, e.size(), e.name);
    CheckedRecord r(raw, e.size());
    std::vector<size_t> children;
    for (size_t i = 0; i < gauge.elements.size(); ++i)
      if (gauge.elements[i].parent == static_cast<int>(index)) children.push_back(i);
    const uint32_t list = children.empty() ? 0 : raw.u32(40);
    head(r, e, list);
    std::visit([&](const auto& values) { fields(r, values); }, e.values);
    r.rest_is_zero();
    if (children.empty()) return;
    CheckedRecord child_list(raw.follow(40, 4 * (children.size() + 1), std::string(e.name) + " child list"),
                             4 * (children.size() + 1));
    for (size_t i = 0; i < children.size(); ++i) element(children[i], child_list.word(4 * i));
    child_list.rest_is_zero();  // the null end
  }

  const published::Gauge& gauge = GetParam();
  std::unique_ptr<bench::LoadedModule> module;
  uint32_t header_address = 0;
  uint32_t failure_list = 0;
  std::map<std::string, std::set<uint32_t>> routines;     // by label
  std::map<std::string, std::set<uint32_t>> dial_tables;  // by label
};

TEST_P(RawRecords, LinkageAndImportTable) {
  CheckedRecord linkage(RawRecord(*module, module->linkage(), 32, "Linkage"), 32);
  linkage.u32(0, 0x13, "version");
  routine(linkage, 4, gauge.module_init, "module_init");
  routine(linkage, 8, gauge.module_deinit, "module_deinit");
  linkage.u32(24, header_address, "gauges[0]");
  linkage.rest_is_zero();  // the reserved words and the null after the one gauge
  expect_one_routine_per_label();

  CheckedRecord imports(RawRecord(*module, module->import_table(), 16, "ImportTable"), 16);
  imports.u32(0, 0x0F, "entry 0 id");
  imports.rest_is_zero();  // entry 0's address is null until the host binds; entry 1 ends the table
  bench::Host host(*module);
  EXPECT_EQ(imports.raw().u32(4), reinterpret_cast<uintptr_t>(host.services_table(0))) << "binding writes entry 0";
}

TEST_P(RawRecords, GaugeHeader) {
  CheckedRecord header(RawRecord(*module, header_address, 88, "GaugeHeader"), 88);
  header.u32(0, 610, "version");
  const std::string name = gauge.gauge_name;
  const RawRecord text = header.raw().follow(4, name.size() + 1, "gauge_name");
  header.word(4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.bytes()), name.size() + 1), name + '\0');
  const char* routine_names[] = {"gauge_query",    "gauge_install", "gauge_initialize", "gauge_update",
                                 "gauge_generate", "gauge_draw",    "gauge_kill"};
  for (size_t i = 0; i < 7; ++i) routine(header, 12 + 4 * i, routine_names[i], routine_names[i]);
  header.u32(44, gauge.nominal_size, "nominal_size");
  const RawRecord root_var = header.raw().follow(8, 4, "root-element variable");
  header.word(8);
  header.rest_is_zero();  // reserved and the host's words
  EXPECT_NE(root_var.u32(0), 0u) << "the root-element variable holds the background";
  expect_one_routine_per_label();
}

TEST_P(RawRecords, ElementTreeWithEveryFieldAndDialTable) {
  const uint32_t background = RawRecord(*module, header_address, 88, "GaugeHeader").follow(8, 4, "root_var").u32(0);
  element(0, background);
  expect_one_routine_per_label();
  // Each needle has a dial table of its own, however alike their contents.
  std::vector<std::pair<uint32_t, size_t>> tables;
  for (const auto& [label, addresses] : dial_tables) {
    EXPECT_EQ(addresses.size(), 1u) << label;
    for (const published::Element& e : gauge.elements)
      if (const auto* n = std::get_if<published::NeedleValues>(&e.values); n && label == n->dial_table)
        tables.emplace_back(*addresses.begin(), 24 * n->dial_points.size());
  }
  for (size_t i = 0; i < tables.size(); ++i)
    for (size_t j = i + 1; j < tables.size(); ++j)
      EXPECT_TRUE(tables[i].first + tables[i].second <= tables[j].first ||
                  tables[j].first + tables[j].second <= tables[i].first)
          << "two needles share a dial table";
}

TEST_P(RawRecords, FailureListIsTheRulesThenTheZeroRule) {
  const uint32_t background = RawRecord(*module, header_address, 88, "GaugeHeader").follow(8, 4, "root_var").u32(0);
  const size_t size = 12 * (gauge.failure_rules.size() + 1);
  CheckedRecord list(RawRecord(*module, background, 80, "background").follow(44, size, "failure list"), size);
  for (size_t i = 0; i < gauge.failure_rules.size(); ++i) {
    list.u32(12 * i, gauge.failure_rules[i].key, "rule " + std::to_string(i + 1) + " key");
    list.u32(12 * i + 4, gauge.failure_rules[i].action, "rule " + std::to_string(i + 1) + " action");
  }
  list.rest_is_zero();  // reserved words and the zero rule
}

// The mouse list as the gauge hands it to mouse_install: three 44-byte records, kinds 1, 3 and
// the end record 0, every option -1, the host id in the first only.
TEST_P(RawRecords, MouseList) {
  bench::Host host(*module);
  host.install(0);
  const bool has_list = host.trace.size() >= 2 && host.trace[1].name == "mouse_install";
  host.kill();
  ASSERT_EQ(has_list, gauge.mouse_host_id != 0) << "the gauge hands a mouse list to the host";
  if (!has_list) return;
  CheckedRecord list(RawRecord(*module, host.trace[1].args.at(0), 132, "mouse list"), 132);
  const uint32_t kinds[] = {1, 3, 0};
  for (size_t r = 0; r < 3; ++r) {
    const std::string record = "record " + std::to_string(r + 1);
    list.u32(44 * r, kinds[r], record + " kind");
    list.i32(44 * r + 20, -1, record + " option");
    list.u32(44 * r + 24, r == 0 ? gauge.mouse_host_id : 0, record + " host_id");
  }
  list.rest_is_zero();  // boxes and tail words
}

INSTANTIATE_TEST_SUITE_P(Modules, RawRecords, testing::ValuesIn(published::gauges),
                         [](const testing::TestParamInfo<published::Gauge>& info) {
                           return std::string(info.param.module);
                         });

}  // namespace
