// Each gauge's element tree as the bench's host walks it in the loaded module (dlopen natively,
// the Windows loader under Wine), against the gauge's published table: every element's kind,
// place in the tree, bitmap, position, second point and image flags, the one failure list, the
// variables' tokens and which slots hold a callback (one routine per label, the string callbacks
// included), and the header.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "bench/file/element_tree.h"
#include "bench/host/loaded_module.h"

#include "tests/support/published_gauges.h"
#include "tests/support/test_paths.h"

namespace published {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Gauge.
// Failures then show the module's name instead of the raw bytes of the parameter.
void PrintTo(const Gauge& gauge, std::ostream* out) { *out << gauge.module; }
}  // namespace published

namespace {

class PublishedTree : public testing::TestWithParam<published::Gauge> {
 protected:
  // The three members initialise in the order they are declared, and each needs the one before:
  // the table entry names the module, and the loaded module supplies the header. Reordering them
  // would read a member not yet set.
  const published::Gauge& gauge = GetParam();
  bench::LoadedModule module{test_paths::module_path(gauge.module)};
  GaugeHeader* header = module.linkage()->gauges[0];
};

TEST_P(PublishedTree, HeaderAndLinkage) {
  EXPECT_STREQ(header->gauge_name, gauge.gauge_name);
  EXPECT_EQ(header->version, 610u);
  EXPECT_EQ(header->nominal_size, gauge.nominal_size);
  // The gauge list ends at a null pointer, so each module holds exactly one gauge.
  EXPECT_EQ(module.linkage()->gauges[1], nullptr);
  // Routine addresses can't be compared with the table's names, so the test compares whether the
  // two slots agree. One side is made a std::string so that the names compare by text and not by
  // pointer.
  EXPECT_EQ(module.linkage()->module_init == module.linkage()->module_deinit,
            std::string(gauge.module_init) == gauge.module_deinit)
      << "module_init and module_deinit: one routine in both slots exactly when the table names one";
}

TEST_P(PublishedTree, EveryElementInItsPlaceWithItsFieldsAndVariables) {
  const std::vector<bench::ElementNode> nodes = bench::walk_element_tree(module, header);
  // Elements are paired with the table by index, so the walk must give them in the table's order,
  // and a different count has to stop the test before the loop reads past either list.
  ASSERT_EQ(nodes.size(), gauge.elements.size());
  std::map<std::string, std::set<const void*>> callbacks;  // by label
  const FailureRule* failure_list = nullptr;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const published::Element& expected = gauge.elements[i];
    const ElementHeader& e = *nodes[i].element;
    SCOPED_TRACE(std::string(expected.name) + " (" + nodes[i].path + ")");
    EXPECT_EQ(e.kind, expected.kind());
    // The table gives a parent as an index into its own list, negative for an element without one;
    // the same index into the walked nodes gives the pointer to expect.
    EXPECT_EQ(nodes[i].parent, expected.parent < 0 ? nullptr : nodes[expected.parent].element);
    EXPECT_EQ(e.bitmap_id, expected.bitmap_id);
    EXPECT_EQ(e.position.x, expected.position.x);
    EXPECT_EQ(e.position.y, expected.position.y);
    EXPECT_EQ(e.second_point.x, expected.second_point.x);
    EXPECT_EQ(e.second_point.y, expected.second_point.y);
    EXPECT_EQ(e.image_flags, expected.image_flags);
    EXPECT_EQ(e.gauge, header);
    EXPECT_EQ(e.failures != nullptr, expected.failures);
    if (e.failures) {
      // The first list met becomes the reference for all later elements, and its rules are checked
      // once after the loop.
      if (!failure_list) failure_list = e.failures;
      EXPECT_EQ(e.failures, failure_list) << "every element with a failure list names the gauge's one list";
    }
    const auto variables = bench::element_variables(nodes[i].element);
    const auto published_variables = published::variables(expected.values);
    ASSERT_EQ(variables.size(), published_variables.size());
    for (size_t v = 0; v < variables.size(); ++v) {
      EXPECT_EQ(variables[v].variable->token, published_variables[v].token) << variables[v].role;
      // Only the presence of a callback can be checked here; which routine it is gets collected by
      // label and judged after the loop.
      EXPECT_EQ(variables[v].callback != nullptr, published_variables[v].callback != nullptr) << variables[v].role;
      if (variables[v].callback)
        callbacks[published_variables[v].callback].insert(reinterpret_cast<const void*>(variables[v].callback));
    }
    // The string callback is collected separately, from the element itself, and joins the same
    // map, so it too must keep to one routine per label.
    if (const auto* text = std::get_if<published::StringValues>(&expected.values)) {
      const StringElement* s = bench::element_as<StringElement>(nodes[i].element);
      ASSERT_NE(s, nullptr);
      callbacks[text->string_callback].insert(reinterpret_cast<const void*>(s->string_callback));
    }
  }
  // Must be fatal, since the loop below indexes the list.
  ASSERT_NE(failure_list, nullptr);
  for (size_t r = 0; r < gauge.failure_rules.size(); ++r) {
    EXPECT_EQ(failure_list[r].key, gauge.failure_rules[r].key) << "rule " << r + 1;
    EXPECT_EQ(failure_list[r].action, gauge.failure_rules[r].action) << "rule " << r + 1;
  }
  EXPECT_EQ(failure_list[gauge.failure_rules.size()].key, 0u) << "the zero rule ends the list";
  // Labels and routines must match one to one. A label with two addresses fails the size check;
  // two labels sharing an address fail at the second insert, which finds it already there.
  std::set<const void*> seen;
  for (const auto& [label, routines] : callbacks) {
    EXPECT_EQ(routines.size(), 1u) << label << " is named by slots holding different routines";
    EXPECT_TRUE(seen.insert(*routines.begin()).second) << label << " is also another label's routine";
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, PublishedTree, testing::ValuesIn(published::gauges),
                         [](const testing::TestParamInfo<published::Gauge>& info) {
                           // GoogleTest builds the test's name from this, so module names must be
                           // unique and made of letters, digits or underscores.
                           return std::string(info.param.module);
                         });

}  // namespace
