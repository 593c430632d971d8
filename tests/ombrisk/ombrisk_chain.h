#pragma once
// The five elements of the turbine-temperature gauge, found the way the host finds them: from
// the header's root_var down the chain of one-entry child lists.
#include <stdexcept>
#include <string>

#include "panel/gauge_header.h"
#include "panel/icon_element.h"
#include "panel/needle_element.h"
#include "panel/static_element.h"

struct OmbriskChain {
  StaticElement* background = nullptr;
  IconElement* icon_b = nullptr;
  IconElement* icon_a = nullptr;
  NeedleElement* needle_b = nullptr;
  NeedleElement* needle_a = nullptr;

  // Throws std::runtime_error naming the depth at which the chain is not as built.
  explicit OmbriskChain(const GaugeHeader* gauge) {
    background = *gauge->root_var;
    ElementHeader* e = &background->head;
    const int kinds[] = {element_static, element_icon, element_icon, element_needle, element_needle};
    ElementHeader* found[5] = {};
    for (int depth = 0; depth < 5; ++depth) {
      if (!e) throw std::runtime_error("the chain ends at depth " + std::to_string(depth) + ", expected 5 elements");
      if (e->kind != kinds[depth])
        throw std::runtime_error("element at depth " + std::to_string(depth) + " has kind " + std::to_string(e->kind) +
                                 ", expected " + std::to_string(kinds[depth]));
      found[depth] = e;
      if (depth == 4) {
        if (e->children) throw std::runtime_error("needle A, the last element of the chain, has a child list");
        break;
      }
      if (!e->children) throw std::runtime_error("element at depth " + std::to_string(depth) + " has no child list");
      if (e->children[1])
        throw std::runtime_error("child list at depth " + std::to_string(depth) + " has more than one entry");
      e = e->children[0];
    }
    icon_b = reinterpret_cast<IconElement*>(found[1]);
    icon_a = reinterpret_cast<IconElement*>(found[2]);
    needle_b = reinterpret_cast<NeedleElement*>(found[3]);
    needle_a = reinterpret_cast<NeedleElement*>(found[4]);
  }
};
