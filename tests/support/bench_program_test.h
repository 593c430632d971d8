#pragma once
// The fixture of the suites that run gauge-bench as a program: a scratch folder of the test's
// own, removed after it, and the helpers to fill it, list it and run the program in it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

class BenchProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    scratch = std::filesystem::temp_directory_path() /
              ("gauge_bench_" + std::string(test->test_suite_name()) + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
  }
  void TearDown() override { std::filesystem::remove_all(scratch); }

  std::string path(const std::string& name) const { return (scratch / name).string(); }
  void write_file(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  ProgramResult run(const std::vector<std::string>& args, const std::string& stdin_path = "") const {
    return run_program(GAUGE_BENCH_PATH, args, scratch.string(), stdin_path);
  }
  // Everything below `dir` (the scratch folder by default), so that a test can see what was added.
  std::vector<std::string> listing(const std::filesystem::path& dir = {}) const {
    const std::filesystem::path root = dir.empty() ? scratch : dir;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
      names.push_back(std::filesystem::relative(e.path(), root).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // A command that fails: killed by no signal, a non-zero exit (`exit_code` when given), one line
  // on stderr naming `mentions`, and nothing added to or taken from the scratch folder.
  void expect_one_line_failure(const std::vector<std::string>& args, const std::string& what,
                               const std::string& mentions = "", int exit_code = 0) const {
    const std::vector<std::string> before = listing();
    const ProgramResult r = run(args);
    EXPECT_EQ(r.signal, 0) << what << ": killed by signal " << r.signal << "; stderr: " << r.err;
    if (exit_code) {
      EXPECT_EQ(r.exit_code, exit_code) << what << ": exit status; stderr: " << r.err;
    } else {
      EXPECT_GT(r.exit_code, 0) << what << ": exit status; stderr: " << r.err;
    }
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << ": stderr should be one line, was: " << r.err;
    if (!r.err.empty()) {
      EXPECT_EQ(r.err.back(), '\n') << what;
    }
    EXPECT_NE(r.err.find(mentions), std::string::npos)
        << what << ": stderr should name \"" << mentions << "\": " << r.err;
    EXPECT_EQ(listing(), before) << what << ": files were left behind";
  }

  std::filesystem::path scratch;
};
