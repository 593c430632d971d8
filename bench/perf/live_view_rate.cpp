// live-view-perf: how live gauge-bench serve feels. For each gauge it changes one variable and
// measures, as a client of the page's own requests and event stream:
//  - closed loop: the next change as soon as the last one's frame has come: frames per second and
//    the latency from sending a change to receiving its frame;
//  - 60 changes a second: the frames per second the client receives.
// A measuring program, not a test. Usage: live-view-perf [GAUGE-BENCH [MODULE-DIR]]
#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench/sys/child_process.h"
#include "bench/sys/file_system.h"

namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

constexpr auto measure_time = std::chrono::seconds(3);

// gauge-bench serve as a child: its standard input and error are this program's own.
struct Server {
  std::unique_ptr<bench::ChildProcess> process;
  int port = 0;
};

Server start_server(const std::string& bench, const std::string& module_dir) {
  Server s;
  s.process = std::make_unique<bench::ChildProcess>(bench::ChildProgram{
      .program = bench,
      .args = {"serve", "--port", "0", "--modules", module_dir},
      .environment = bench::current_environment(),
      .input_fd = 0,
      .error_fd = 2,
      .own_group = false,
  });
  std::string line;
  s.process->read_line(line, Clock::now() + std::chrono::seconds(30));
  std::smatch m;
  if (!std::regex_search(line, m, std::regex(R"(:(\d+)/)"))) throw std::runtime_error("no address from serve: " + line);
  s.port = std::stoi(m[1]);
  return s;
}

// Frames received on the event stream: per gauge, the latest change shown and when it came.
class FrameWatch {
 public:
  explicit FrameWatch(int port, size_t gauges) : counts_(gauges, 0), shown_(gauges, 0) {
    thread_ = std::thread([this, port] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(30);
      std::string buffer;
      c.Get("/events", [&](const char* data, size_t length) {
        buffer.append(data, length);
        for (size_t end; (end = buffer.find("\n\n")) != std::string::npos; buffer.erase(0, end + 2)) {
          static const std::string prefix = "event: frame\ndata: ";
          if (buffer.compare(0, prefix.size(), prefix) != 0) continue;
          const json f = json::parse(buffer.begin() + static_cast<long>(prefix.size()), buffer.begin() + static_cast<long>(end));
          std::lock_guard lock(mutex_);
          const size_t g = f["gauge"].get<size_t>();
          ++counts_[g];
          shown_[g] = std::max(shown_[g], f["change"].get<uint64_t>());
          arrived_.notify_all();
        }
        std::lock_guard lock(mutex_);
        return !stopping_;
      });
    });
  }
  ~FrameWatch() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    thread_.join();
  }
  bool wait_for(size_t gauge, uint64_t change, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return shown_[gauge] >= change; });
  }
  uint64_t count(size_t gauge) {
    std::lock_guard lock(mutex_);
    return counts_[gauge];
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<uint64_t> counts_, shown_;
  bool stopping_ = false;
  std::thread thread_;
};

uint64_t set_value(httplib::Client& c, size_t gauge, int token, double value) {
  const std::string target = "/set?gauge=" + std::to_string(gauge) + "&token=" + std::to_string(token) +
                             "&value=" + std::to_string(value);
  const auto r = c.Post(target.c_str(), "", "application/x-www-form-urlencoded");
  if (!r || r->status != 200) throw std::runtime_error("refused: " + target);
  return json::parse(r->body)["change"].get<uint64_t>();
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::printf(
        "usage: live-view-perf [GAUGE-BENCH [MODULE-DIR]]\n"
        "Starts GAUGE-BENCH serve (default: gauge-bench beside this program) on the modules of MODULE-DIR\n"
        "(default: ../modules beside it) and measures, per gauge, the frames per second and change-to-frame\n"
        "latency a client of the page gets, in a closed loop and at 60 changes a second.\n");
    return 0;
  }
  for (const std::string& a : args)
    if (a.starts_with("-")) {
      std::fprintf(stderr, "live-view-perf: unknown option %s (live-view-perf --help tells the arguments)\n", a.c_str());
      return 2;
    }
  if (args.size() > 2) {
    std::fprintf(stderr, "live-view-perf: at most two arguments, GAUGE-BENCH and MODULE-DIR\n");
    return 2;
  }
  const std::string bench = args.size() > 0 ? args[0] : ::bench::program_dir() + "/gauge-bench";
  const std::string modules = args.size() > 1 ? args[1] : ::bench::program_dir() + "/../modules";
  Server server;
  try {
    server = start_server(bench, modules);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "live-view-perf: %s\n", e.what());
    return 1;
  }
  int status = 0;
  try {
    httplib::Client c("127.0.0.1", server.port);
    c.set_read_timeout(10);
    const json controls = json::parse(c.Get("/controls.json")->body);
    const size_t gauges = controls["gauges"].size();
    FrameWatch watch(server.port, gauges);
    std::printf("%-18s %-6s %12s %16s %16s %16s %10s %10s\n", "gauge", "token", "closed fps", "latency p50 ms",
                "latency p95 ms", "fps at 60/s", "draw ms", "PNG ms");
    for (size_t g = 0; g < gauges; ++g) {
      const json& gauge = controls["gauges"][g];
      const json& token = gauge["tokens"][0];
      const int t = token["token"];
      const double low = token["low"], high = token["high"];
      // Closed loop.
      std::vector<double> latencies;
      const auto start = Clock::now();
      for (int i = 0; Clock::now() - start < measure_time; ++i) {
        const auto sent = Clock::now();
        const uint64_t change = set_value(c, g, t, low + (high - low) * ((i % 100) / 100.0));
        if (!watch.wait_for(g, change, std::chrono::seconds(10))) throw std::runtime_error("a frame never came");
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
      }
      const double closed_fps = static_cast<double>(latencies.size()) / std::chrono::duration<double>(Clock::now() - start).count();
      // 60 changes a second.
      const uint64_t before = watch.count(g);
      const auto open_start = Clock::now();
      uint64_t last = 0;
      for (int i = 0; Clock::now() - open_start < measure_time; ++i) {
        last = set_value(c, g, t, low + (high - low) * ((i % 100) / 100.0));
        std::this_thread::sleep_until(open_start + std::chrono::microseconds(16667) * (i + 1));
      }
      watch.wait_for(g, last, std::chrono::seconds(10));
      const double open_fps = static_cast<double>(watch.count(g) - before) /
                              std::chrono::duration<double>(Clock::now() - open_start).count();
      // The server's own account of each frame: drawing, then PNG encoding.
      const json times = json::parse(c.Get("/stats.json")->body)["gauges"][g];
      const double frames = std::max(1.0, times["frames"].get<double>());
      std::printf("%-18s %-6d %12.0f %16.2f %16.2f %16.1f %10.2f %10.2f\n", gauge["name"].get<std::string>().c_str(), t,
                  closed_fps, percentile(latencies, 0.5), percentile(latencies, 0.95), open_fps,
                  1000 * times["drawing_seconds"].get<double>() / frames, 1000 * times["encoding_seconds"].get<double>() / frames);
    }
  } catch (const std::exception& e) {
    std::cerr << "live-view-perf: " << e.what() << "\n";
    status = 1;
  }
  server.process->signal(SIGINT);
  server.process->finish(Clock::now() + std::chrono::seconds(30));
  return status;
}
