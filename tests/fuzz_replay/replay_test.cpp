// Inputs that once crashed a fuzz target, run through that target's own entry and checks, so
// that a fault fixed stays fixed. Each file under REPLAY_DIR is one input; the target traps or
// throws on a fault, which fails the test.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(FuzzReplay, EveryInputThatOnceCrashedTheTargetRunsThrough) {
  size_t inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(REPLAY_DIR)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_NO_THROW(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()));
    ++inputs;
  }
  EXPECT_GT(inputs, 0u) << "no inputs under " << REPLAY_DIR;
}
