#pragma once
// A live view of the three gauges in a scratch folder, with the requests the suites make of it and
// the pictures `gauge-bench render` draws to compare with.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "tests/serve/serve_process.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

// The live view runs whatever module GaugeView runs (the shipped PE modules under Wine, or the
// native twins); these suites serve the native twins so that they need no Wine prefix, since what
// they test is the server and its frames, and running the PE modules is the runners' suites' part.
class LiveView : public testing::Test {
 protected:
  void SetUp() override {
    // A fresh folder of its own: a parameterised test's name holds a '/', so it names no folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "live_view-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << pattern;
    scratch = pattern;
  }
  void TearDown() override {
    server.reset();
    std::filesystem::remove_all(scratch);
  }

  std::string path(const std::string& name) const { return (scratch / name).string(); }
  static std::string module(const std::string& name) { return test_paths::module_path(name); }
  static std::string timeline_file() { return test_paths::source_dir() + "/tests/serve/climb_and_turn.csv"; }

  // Starts the view of the three gauges (Dravel, Kestrune, Ombrisk: gauges 0, 1, 2) on a free port.
  void start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"serve", "--port", "0", module("Dravel"), module("Kestrune"), module("Ombrisk")};
    args.insert(args.end(), extra.begin(), extra.end());
    server = std::make_unique<ServeProcess>(args, path("serve.err"));
    ASSERT_NE(server->port(), 0) << "no address printed; stdout: " << server->first_line()
                                 << "; stderr: " << server->error_output();
  }

  std::unique_ptr<httplib::Client> client() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", server->port());
    c->set_connection_timeout(5);
    c->set_read_timeout(5);
    c->set_write_timeout(5);
    return c;
  }

  // POSTs a change and returns the change number the bench gives it (0 if refused).
  uint64_t post(const std::string& target) const {
    const auto r = client()->Post(target.c_str(), "", "application/x-www-form-urlencoded");
    EXPECT_TRUE(r) << target << ": no answer";
    if (!r) return 0;
    EXPECT_EQ(r->status, 200) << target << ": " << r->body;
    if (r->status != 200) return 0;
    return nlohmann::json::parse(r->body).at("change").get<uint64_t>();
  }

  // The gauge's frame once it shows every change up to `change`; empty if none came in 10 seconds.
  std::string frame_showing(size_t gauge, uint64_t change) const {
    const auto c = client();
    for (int attempt = 0; attempt < 1000; ++attempt) {
      const auto r = c->Get(("/frame/" + std::to_string(gauge) + ".png").c_str());
      if (r && r->status == 200 && std::stoull(r->get_header_value("X-Frame-Change")) >= change) return r->body;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "gauge " << gauge << " shows no frame for change " << change;
    return {};
  }

  // The picture `gauge-bench render` writes for the module and arguments.
  std::string rendered(const std::string& module_name, std::vector<std::string> args) const {
    const std::string out = path("expected.png");
    args.insert(args.begin(), {"render", module(module_name)});
    args.insert(args.end(), {"-o", out});
    const ProgramResult r = run_program(GAUGE_BENCH_PATH, args, scratch.string());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return read_whole(out);
  }

  std::filesystem::path scratch;
  std::unique_ptr<ServeProcess> server;
};

// Base64 text back to bytes (for the frames pushed as events).
inline std::string from_base64(const std::string& text) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char ch : text) {
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = ch ? std::strchr(alphabet, ch) : nullptr;
    if (!at) continue;  // padding
    bits = bits << 6 | static_cast<uint32_t>(at - alphabet);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}
