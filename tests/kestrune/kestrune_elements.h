/*
 * Loads the module for each test, walks the tree of its first gauge and hands the elements to the
 * test as typed pointers. The kinds are checked in walk order before any cast, since a cast to the
 * wrong element type would read the wrong fields. The typed pointers, the gauge and the nodes all
 * refer to the loaded module, so none may be used after it is gone.
 */
#pragma once
// The loaded Kestrune module and its five elements as the bench walks them: the background,
// then its children in list order (pitch ladder, left readout, right readout, heading tape).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "panel/moving_element.h"
#include "panel/sprite_element.h"
#include "panel/static_element.h"
#include "panel/string_element.h"

#include "bench/file/element_tree.h"
#include "bench/host/loaded_module.h"

#include "tests/support/test_paths.h"

class KestruneElements : public testing::Test {
 protected:
  void SetUp() override {
    module = std::make_unique<bench::LoadedModule>(test_paths::module_path("Kestrune"));
    gauge = module->linkage()->gauges[0];
    nodes = bench::walk_element_tree(*module, gauge);
    const int32_t expected[] = {element_static, element_sprite, element_string, element_string, element_moving};
    // A failed ASSERT only returns from this function and leaves the typed pointers null, so a
    // derived SetUp must check HasFatalFailure before using them.
    ASSERT_EQ(nodes.size(), std::size(expected)) << "the tree should hold the background and four children";
    for (size_t i = 0; i < nodes.size(); ++i)
      ASSERT_EQ(nodes[i].element->kind, expected[i]) << "element " << i << " (" << nodes[i].path << ")";
    background = reinterpret_cast<StaticElement*>(nodes[0].element);
    pitch_ladder = reinterpret_cast<SpriteElement*>(nodes[1].element);
    left_readout = reinterpret_cast<StringElement*>(nodes[2].element);
    right_readout = reinterpret_cast<StringElement*>(nodes[3].element);
    heading_tape = reinterpret_cast<MovingElement*>(nodes[4].element);
  }

  std::unique_ptr<bench::LoadedModule> module;
  GaugeHeader* gauge = nullptr;
  std::vector<bench::ElementNode> nodes;
  StaticElement* background = nullptr;
  SpriteElement* pitch_ladder = nullptr;
  StringElement* left_readout = nullptr;
  StringElement* right_readout = nullptr;
  MovingElement* heading_tape = nullptr;
};
