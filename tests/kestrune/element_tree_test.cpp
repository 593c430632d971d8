// The gauge as the bench's host walks it from the loaded module, on either target: one level of
// four children in list order, one failure list for all, each element where the display puts it.
#include "tests/kestrune/kestrune_elements.h"

namespace {

using ElementTree = KestruneElements;

TEST_F(ElementTree, FourChildrenInOrderEachPlacedAndSharingTheOneFailureList) {
  struct Expected {
    const char* name;
    int32_t bitmap_id;
    int32_t x, y;
    uint32_t image_flags;
  };
  const Expected expected[] = {
      {"background", 0x1000, 0, 0, 1},  {"pitch ladder", 0x2000, 71, 120, 1}, {"left readout", -1, 50, 230, 1},
      {"right readout", -1, 280, 230, 1}, {"heading tape", 0x4000, 100, 90, 2},
  };
  // The fixture has already asserted five nodes, which keeps expected[i] in range; the rows must
  // stay in walk order, with the background first.
  for (size_t i = 0; i < nodes.size(); ++i) {
    const ElementHeader* e = nodes[i].element;
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(nodes[i].depth, i == 0 ? 0 : 1);
    EXPECT_EQ(e->bitmap_id, expected[i].bitmap_id);
    EXPECT_EQ(e->position.x, expected[i].x);
    EXPECT_EQ(e->position.y, expected[i].y);
    EXPECT_EQ(e->image_flags, expected[i].image_flags);
    EXPECT_EQ(e->gauge, gauge);
    // This compares addresses: an equal list stored elsewhere would fail.
    EXPECT_EQ(e->failures, background->head.failures) << "every element names the gauge's one failure list";
    if (i > 0) {
      EXPECT_EQ(e->children, nullptr);
    }
  }
  const FailureRule* rules = background->head.failures;
  ASSERT_NE(rules, nullptr);
  EXPECT_EQ(rules[0].key, 8u);
  EXPECT_EQ(rules[0].action, 0u);
  EXPECT_EQ(rules[1].key, 0u) << "one rule, then the zero rule";
  EXPECT_EQ(rules[1].action, 0u);
  EXPECT_EQ(rules[1].reserved, 0u);
}

TEST_F(ElementTree, GaugeHeaderAndLinkage) {
  EXPECT_STREQ(gauge->gauge_name, "v62_Kestrune");
  EXPECT_EQ(gauge->nominal_size, 89u);
  EXPECT_EQ(module->linkage()->module_init, module->linkage()->module_deinit)
      << "one empty routine serves both slots";
  // A null entry ends the gauge list, so the module holds one gauge.
  EXPECT_EQ(module->linkage()->gauges[1], nullptr);
}

TEST_F(ElementTree, VariablesAndTheirCallbacks) {
  // Token and whether the slot holds a callback, in the order the host samples them.
  struct Expected {
    int32_t token;
    bool has_callback;
  };
  // The outer index is the node's place in the walk, so the empty first row says that the
  // background has no variables. In the pitch ladder's row, token 78 goes through a callback while
  // 80 is shown as sampled.
  const std::vector<std::vector<Expected>> expected = {
      {},
      {{0, false}, {78, true}, {80, false}},
      {{61, true}, {0, false}, {0, false}},
      {{73, true}, {0, false}, {0, false}},
      {{83, true}, {0, false}},
  };
  for (size_t i = 0; i < nodes.size(); ++i) {
    const auto variables = bench::element_variables(nodes[i].element);
    // A shorter list must stop the test here, because the inner loop indexes the expected row by
    // the actual count.
    ASSERT_EQ(variables.size(), expected[i].size()) << nodes[i].path;
    for (size_t v = 0; v < variables.size(); ++v) {
      EXPECT_EQ(variables[v].variable->token, expected[i][v].token) << nodes[i].path << " " << variables[v].role;
      EXPECT_EQ(variables[v].callback != nullptr, expected[i][v].has_callback) << nodes[i].path << " " << variables[v].role;
    }
  }
  // Sharing the value callback is fine because it does not depend on the field; the string
  // callbacks must differ, as each fills its own buffer to its own width, 5 bytes on the left and
  // 6 on the right.
  EXPECT_EQ(left_readout->callbacks[0], right_readout->callbacks[0]) << "both readouts name readout_value";
  EXPECT_NE(left_readout->string_callback, right_readout->string_callback);
}

}  // namespace
