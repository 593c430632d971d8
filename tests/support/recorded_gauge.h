#pragma once
// A fixture that loads the module named by the test parameter and binds the tests' own
// recording services table (recording_services.h), not the bench host, to it.
#include <gtest/gtest.h>

#include <memory>

#include "panel/gauge_header.h"

#include "bench/host/loaded_module.h"

#include "tests/support/recording_services.h"
#include "tests/support/test_paths.h"

class RecordedGauge : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    recording::reset();
    module = std::make_unique<bench::LoadedModule>(test_paths::module_path(GetParam()));
    recording::bind(module->import_table(), 0);
    gauge = module->linkage()->gauges[0];
  }
  void TearDown() override { recording::reset(); }

  std::unique_ptr<bench::LoadedModule> module;
  GaugeHeader* gauge = nullptr;
};
