#pragma once
// A fixture that loads the module named by the test parameter and binds the bench host to it.
#include <gtest/gtest.h>

#include <memory>

#include "bench/host/host.h"
#include "bench/host/loaded_module.h"

#include "tests/support/test_paths.h"

class LoadedGauge : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    module = std::make_unique<bench::LoadedModule>(test_paths::module_path(GetParam()));
    host = std::make_unique<bench::Host>(*module);
    root = host->root();
  }

  std::unique_ptr<bench::LoadedModule> module;
  std::unique_ptr<bench::Host> host;
  StaticElement* root = nullptr;
};
