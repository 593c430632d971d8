#pragma once
// The Ombrisk module loaded by the platform's loader and bound to a bench host, for one test.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/host/host.h"
#include "bench/host/loaded_module.h"

#include "tests/ombrisk/ombrisk_chain.h"
#include "tests/support/test_paths.h"

inline std::string hex(uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", word);
  return text;
}

class OmbriskTest : public testing::Test {
 protected:
  void SetUp() override {
    module = std::make_unique<bench::LoadedModule>(test_paths::module_path("Ombrisk"));
    host = std::make_unique<bench::Host>(*module);
    chain = std::make_unique<OmbriskChain>(host->gauge());
  }
  // Unloading restores the module as built for the next test.
  void TearDown() override {
    chain.reset();
    host.reset();
    module.reset();
  }

  std::unique_ptr<bench::LoadedModule> module;
  std::unique_ptr<bench::Host> host;
  std::unique_ptr<OmbriskChain> chain;
};
