// The records decoded from the module file alone against the same records as the platform's
// loader maps them (LoadLibrary under Wine for the shipped win32 modules, dlopen natively):
// every byte of every record but its addresses is equal, every address leads to the equal
// record, and every routine and callback stands at the same offset in the module.
#include "bench/file/decoded_gauge.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "bench/file/element_kinds.h"
#include "bench/file/element_tree.h"
#include "bench/file/module_file.h"
#include "bench/file/record_layouts.h"
#include "bench/host/loaded_module.h"

#include "tests/support/test_paths.h"

namespace {

// The address fields of a record, its head's included, which are compared by what they lead to:
// found in the record's layout list.
template <class Record>
void add_address_fields(std::vector<size_t>& at, size_t base = 0) {
  bench::RecordLayout<Record>::for_each_field([&](auto field) {
    using Type = typename decltype(field)::type;
    if constexpr (std::is_pointer_v<Type>) {
      at.push_back(base + field.native_offset);
    } else if constexpr (std::is_array_v<Type> && std::is_pointer_v<std::remove_extent_t<Type>>) {
      for (size_t i = 0; i < std::extent_v<Type>; ++i) at.push_back(base + field.native_offset + i * sizeof(void*));
    } else if constexpr (bench::HasRecordLayout<Type>) {
      add_address_fields<Type>(at, base + field.native_offset);
    }
  });
}

std::vector<size_t> address_fields(int32_t kind) {
  std::vector<size_t> at;
  bench::with_kind_record(kind, [&]<class Record>(std::type_identity<Record>) { add_address_fields<Record>(at); });
  return at;
}

// The record's bytes with its address fields cleared.
std::vector<uint8_t> bytes_without_addresses(const void* record, size_t size, const std::vector<size_t>& addresses) {
  std::vector<uint8_t> bytes(static_cast<const uint8_t*>(record), static_cast<const uint8_t*>(record) + size);
  for (size_t at : addresses) std::memset(bytes.data() + at, 0, sizeof(void*));
  return bytes;
}

class DecodedGaugeTest : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    path = test_paths::module_path(GetParam());
    file = bench::read_module_file(path);
    module = std::make_unique<bench::LoadedModule>(path);
    live_header = module->linkage()->gauges[0];
    live = bench::walk_element_tree(*module, live_header, &file);
  }

  // Where a live routine stands in the module, as an offset from its base.
  std::optional<uint32_t> live_offset(const void* routine) const {
    if (!routine) return std::nullopt;
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(routine) - module->base_address());
  }

  std::string path;
  bench::ModuleFile file;
  std::unique_ptr<bench::LoadedModule> module;
  GaugeHeader* live_header = nullptr;
  std::vector<bench::ElementNode> live;
};

TEST_P(DecodedGaugeTest, HeaderLinkageAndImportTableMatchTheLoadedModule) {
  const bench::DecodedGauge gauge = bench::decode_gauge(file);
  const GaugeHeader& d = *gauge.header();
  const GaugeHeader& l = *live_header;
  EXPECT_EQ(gauge.gauge_name(), l.gauge_name);
  EXPECT_EQ(d.version, l.version);
  EXPECT_EQ(d.nominal_size, l.nominal_size);
  EXPECT_EQ(0, std::memcmp(d.host_words, l.host_words, sizeof d.host_words));
  const std::pair<const char*, std::pair<const void*, const void*>> routines[] = {
      {"gauge_query", {reinterpret_cast<const void*>(d.gauge_query), reinterpret_cast<const void*>(l.gauge_query)}},
      {"gauge_install",
       {reinterpret_cast<const void*>(d.gauge_install), reinterpret_cast<const void*>(l.gauge_install)}},
      {"gauge_initialize",
       {reinterpret_cast<const void*>(d.gauge_initialize), reinterpret_cast<const void*>(l.gauge_initialize)}},
      {"gauge_update", {reinterpret_cast<const void*>(d.gauge_update), reinterpret_cast<const void*>(l.gauge_update)}},
      {"gauge_generate",
       {reinterpret_cast<const void*>(d.gauge_generate), reinterpret_cast<const void*>(l.gauge_generate)}},
      {"gauge_draw", {reinterpret_cast<const void*>(d.gauge_draw), reinterpret_cast<const void*>(l.gauge_draw)}},
      {"gauge_kill", {reinterpret_cast<const void*>(d.gauge_kill), reinterpret_cast<const void*>(l.gauge_kill)}},
      {"module_init",
       {reinterpret_cast<const void*>(gauge.linkage()->module_init),
        reinterpret_cast<const void*>(module->linkage()->module_init)}},
      {"module_deinit",
       {reinterpret_cast<const void*>(gauge.linkage()->module_deinit),
        reinterpret_cast<const void*>(module->linkage()->module_deinit)}},
  };
  for (const auto& [name, pair] : routines) {
    ASSERT_NE(pair.second, nullptr) << name;
    EXPECT_EQ(gauge.code_offset(pair.first), live_offset(pair.second)) << name;
  }
  EXPECT_EQ(gauge.linkage()->version, module->linkage()->version);
  EXPECT_EQ(gauge.linkage()->gauges[0], gauge.header());
  EXPECT_EQ(gauge.linkage()->gauges[1], nullptr);
  for (size_t i = 0;; ++i) {
    EXPECT_EQ(gauge.import_table()[i].id, module->import_table()[i].id) << "ImportTable entry " << i;
    EXPECT_EQ(gauge.import_table()[i].address, nullptr);
    if (module->import_table()[i].id == 0) break;
  }
  // The records the host writes are where the loaded module has them, in its writable data.
  EXPECT_EQ(gauge.image_offset(gauge.import_table()),
            reinterpret_cast<uintptr_t>(module->import_table()) - module->base_address());
  EXPECT_EQ(gauge.image_offset(gauge.header()), reinterpret_cast<uintptr_t>(live_header) - module->base_address());
}

TEST_P(DecodedGaugeTest, EveryElementMatchesTheLoadedModuleByteForByte) {
  const bench::DecodedGauge gauge = bench::decode_gauge(file);
  const auto& decoded = gauge.elements();
  ASSERT_EQ(decoded.size(), live.size());
  for (size_t i = 0; i < live.size(); ++i) {
    const ElementHeader& d = *decoded[i].element;
    const ElementHeader& l = *live[i].element;
    SCOPED_TRACE("element #" + std::to_string(i) + " " + live[i].path);
    EXPECT_EQ(decoded[i].path, live[i].path);
    EXPECT_EQ(decoded[i].depth, live[i].depth);
    EXPECT_EQ(decoded[i].parent == nullptr, live[i].parent == nullptr);
    ASSERT_EQ(d.kind, l.kind);
    const size_t size = bench::element_kind(l.kind)->record_size;
    const auto addresses = address_fields(l.kind);
    EXPECT_EQ(bytes_without_addresses(&d, size, addresses), bytes_without_addresses(&l, size, addresses));
    EXPECT_EQ(gauge.image_offset(&d), reinterpret_cast<uintptr_t>(&l) - module->base_address());
    EXPECT_EQ(d.gauge, gauge.header());

    // Lists lead to equal contents: children in walk order, failure rules, dial points.
    EXPECT_EQ(d.children == nullptr, l.children == nullptr);
    EXPECT_EQ(d.failures == nullptr, l.failures == nullptr);
    for (size_t k = 0; l.failures; ++k) {
      EXPECT_EQ(0, std::memcmp(&d.failures[k], &l.failures[k], sizeof(FailureRule))) << "failure rule " << k;
      if (l.failures[k].key == 0) break;
    }
    const auto d_variables = bench::element_variables(decoded[i].element);
    const auto l_variables = bench::element_variables(live[i].element);
    ASSERT_EQ(d_variables.size(), l_variables.size());
    for (size_t k = 0; k < l_variables.size(); ++k) {
      EXPECT_EQ(gauge.code_offset(reinterpret_cast<const void*>(d_variables[k].callback)),
                live_offset(reinterpret_cast<const void*>(l_variables[k].callback)))
          << l_variables[k].role << " callback";
    }
    if (const NeedleElement* ln = bench::element_as<NeedleElement>(&l)) {
      const NeedleElement& dn = *bench::element_as<NeedleElement>(&d);
      ASSERT_EQ(dn.dial_count, ln->dial_count);
      EXPECT_EQ(0, std::memcmp(dn.dial_table, ln->dial_table, sizeof(DialPoint) * ln->dial_count));
    }
    if (const StringElement* sl = bench::element_as<StringElement>(&l)) {
      const StringElement& ds = *bench::element_as<StringElement>(&d);
      const StringElement& ls = *sl;
      EXPECT_EQ(gauge.code_offset(reinterpret_cast<const void*>(ds.string_callback)),
                live_offset(reinterpret_cast<const void*>(ls.string_callback)));
      // The bench's own buffer for the text, of the element's length, inside the arena.
      ASSERT_NE(ds.text_buffer, nullptr);
      EXPECT_TRUE(gauge.contains(ds.text_buffer, ds.text_length));
    }
  }
  // Elements that share a list in the module share the copy too.
  for (size_t i = 0; i < live.size(); ++i)
    for (size_t j = 0; j < live.size(); ++j)
      EXPECT_EQ(decoded[i].element->failures == decoded[j].element->failures,
                live[i].element->failures == live[j].element->failures)
          << live[i].path << " and " << live[j].path;
}

INSTANTIATE_TEST_SUITE_P(Modules, DecodedGaugeTest, testing::Values("Dravel", "Kestrune", "Ombrisk"));

}  // namespace
