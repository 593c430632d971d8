// live-view-perf: how live gauge-bench serve feels. It changes one variable of each gauge and
// measures, as a client of the page's own requests and event stream:
//  - closed loop, one gauge at a time: the next change as soon as the last one's frame has come:
//    frames per second and the latency from sending a change to receiving its frame;
//  - 60 changes a second, one gauge at a time: the frames per second received, and the latency;
//  - the whole panel: every gauge changed 60 times a second at once, the frames per second of each
//    gauge and of all, and the latency of every change.
// Beside them: the server's own drawing and encoding times per frame, the bytes a frame takes on
// the stream, and what the same rectangles would take as raw pixels.
// A measuring program, not a test; see usage_text for its options.
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench/perf/perf_arguments.h"
#include "bench/sys/child_process.h"
#include "bench/sys/file_system.h"

namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

// gauge-bench serve as a child: its standard input and error are this program's own.
struct Server {
  std::unique_ptr<bench::ChildProcess> process;
  int port = 0;
};

struct Options {
  std::string bench;
  std::string module_dir;
  std::vector<std::string> modules;
  std::string panel, gauges;  // --panel PANEL.cfg and --gauges DIR, passed on to serve
  std::string cpus;           // the cores the server and its hosts run on, as taskset's list; empty for all
  std::chrono::milliseconds seconds{3000};
};

const char* const usage_text =
    "Usage: live-view-perf [--cpu LIST] [--seconds N] [--bench GAUGE-BENCH]\n"
    "                      [--modules DIR | MODULE... | --panel PANEL.cfg [--gauges DIR]]\n"
    "Starts gauge-bench serve (beside this program, or --bench) with the three gauges' modules of\n"
    "--modules DIR (default: the native modules beside this build), the MODULE files given, or a\n"
    "panel configuration's gauges (their modules in --gauges DIR, as for serve), and reports per\n"
    "gauge and for the whole panel the frames per second and the latency from a change to its\n"
    "frame on the event stream.\n"
    "  --cpu LIST     run the server and its gauge hosts on these cores only (\"0\", \"0-2,5\")\n"
    "  --seconds N    how long each measurement runs (default 3)\n";

// A list of cores as taskset takes it ("3", "0-2,5"); throws UsageError.
cpu_set_t parse_cpus(const std::string& text) {
  cpu_set_t set;
  CPU_ZERO(&set);
  const std::regex item(R"((\d{1,4})(?:-(\d{1,4}))?)");
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    std::smatch m;
    const std::string part = text.substr(start, comma - start);
    if (!std::regex_match(part, m, item))
      throw bench::cli::UsageError("--cpu takes a list of cores such as 0 or 0-2,5, not \"" + text + "\"");
    const int first = std::stoi(m[1]), last = m[2].matched ? std::stoi(m[2]) : first;
    if (first > last || last >= CPU_SETSIZE) throw bench::cli::UsageError("--cpu: no cores " + part);
    for (int c = first; c <= last; ++c) CPU_SET(c, &set);
    start = comma + 1;
  }
  return set;
}

Server start_server(const Options& o) {
  std::vector<std::string> args{"serve", "--port", "0"};
  if (!o.panel.empty()) {
    args.insert(args.end(), {"--panel", o.panel});
    if (!o.gauges.empty()) args.insert(args.end(), {"--gauges", o.gauges});
  } else if (o.modules.empty()) {
    args.insert(args.end(), {"--modules", o.module_dir});
  }
  args.insert(args.end(), o.modules.begin(), o.modules.end());
  // The child, and the gauge hosts it starts, inherit the cores of the thread that starts it.
  cpu_set_t own;
  const bool pinned = !o.cpus.empty();
  if (pinned) {
    const cpu_set_t wanted = parse_cpus(o.cpus);
    if (sched_getaffinity(0, sizeof own, &own) != 0 || sched_setaffinity(0, sizeof wanted, &wanted) != 0)
      throw std::runtime_error("cannot run on cores " + o.cpus);
  }
  Server s;
  try {
    s.process = std::make_unique<bench::ChildProcess>(bench::ChildProgram{
        .program = o.bench,
        .args = args,
        .environment = bench::current_environment(),
        .input_fd = 0,
        .error_fd = 2,
        .own_group = false,
    });
  } catch (...) {
    if (pinned) sched_setaffinity(0, sizeof own, &own);
    throw;
  }
  if (pinned) sched_setaffinity(0, sizeof own, &own);
  std::string line;
  s.process->read_line(line, Clock::now() + std::chrono::seconds(60));
  std::smatch m;
  if (!std::regex_search(line, m, std::regex(R"(:(\d+)/)"))) throw std::runtime_error("no address from serve: " + line);
  s.port = std::stoi(m[1]);
  return s;
}

// Frames received on the event stream: per gauge, the latest change shown and when it came.
class FrameWatch {
 public:
  explicit FrameWatch(int port, size_t gauges)
      : counts_(gauges, 0),
        shown_(gauges, 0),
        event_bytes_(gauges, 0),
        raw_bytes_(gauges, 0),
        pending_(gauges),
        latencies_(gauges) {
    thread_ = std::thread([this, port] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(30);
      std::string buffer;
      c.Get("/events", [&](const char* data, size_t length) {
        buffer.append(data, length);
        for (size_t end; (end = buffer.find("\n\n")) != std::string::npos; buffer.erase(0, end + 2)) {
          static const std::string prefix = "event: frame\ndata: ";
          if (buffer.compare(0, prefix.size(), prefix) != 0) continue;
          const json f =
              json::parse(buffer.begin() + static_cast<long>(prefix.size()), buffer.begin() + static_cast<long>(end));
          const auto now = Clock::now();
          std::lock_guard lock(mutex_);
          const size_t g = f["gauge"].get<size_t>();
          ++counts_[g];
          event_bytes_[g] += end - prefix.size();
          raw_bytes_[g] += 4 * f.value("width", 0) * f.value("height", 0);
          shown_[g] = std::max(shown_[g], f["change"].get<uint64_t>());
          // Every change sent so far that this frame shows has taken this long.
          auto& pending = pending_[g];
          for (auto it = pending.begin(); it != pending.end() && it->first <= shown_[g]; it = pending.erase(it))
            latencies_[g].push_back(std::chrono::duration<double, std::milli>(now - it->second).count());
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
  // The bytes of the frame events since the last call, and of the same rectangles as raw pixels.
  std::pair<uint64_t, uint64_t> take_bytes(size_t gauge) {
    std::lock_guard lock(mutex_);
    const std::pair<uint64_t, uint64_t> taken{event_bytes_[gauge], raw_bytes_[gauge]};
    event_bytes_[gauge] = raw_bytes_[gauge] = 0;
    return taken;
  }
  // A change sent at `sent`, whose frame's arrival is to be timed.
  void sent(size_t gauge, uint64_t change, Clock::time_point sent) {
    std::lock_guard lock(mutex_);
    if (change > shown_[gauge]) pending_[gauge][change] = sent;
  }
  // The latencies timed since the last call, in milliseconds.
  std::vector<double> take_latencies(size_t gauge) {
    std::lock_guard lock(mutex_);
    std::vector<double> taken;
    taken.swap(latencies_[gauge]);
    pending_[gauge].clear();
    return taken;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<uint64_t> counts_, shown_, event_bytes_, raw_bytes_;
  std::vector<std::map<uint64_t, Clock::time_point>> pending_;
  std::vector<std::vector<double>> latencies_;
  bool stopping_ = false;
  std::thread thread_;
};

uint64_t set_value(httplib::Client& c, size_t gauge, int token, double value) {
  const std::string target =
      "/set?gauge=" + std::to_string(gauge) + "&token=" + std::to_string(token) + "&value=" + std::to_string(value);
  const auto r = c.Post(target.c_str(), "", "application/x-www-form-urlencoded");
  if (!r || r->status != 200) throw std::runtime_error("refused: " + target);
  return json::parse(r->body)["change"].get<uint64_t>();
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Values that sweep the token's range back and forth, one step of a hundredth per change.
double sweep_value(double low, double high, int i) {
  const int phase = i % 200;
  return low + (high - low) * ((phase < 100 ? phase : 200 - phase) / 100.0);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  o.bench = ::bench::program_dir() + "/gauge-bench";
  o.module_dir = ::bench::program_dir() + "/../modules";
  const auto take = [&](const std::string& a, const auto& value) {
    if (a == "--cpu") {
      o.cpus = value();
      parse_cpus(o.cpus);
    } else if (a == "--seconds") {
      const double seconds = bench::cli::parse_number(value(), "--seconds");
      if (!(seconds > 0 && seconds <= 600)) throw bench::cli::UsageError("--seconds takes more than 0 up to 600");
      o.seconds = std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    } else if (a == "--bench") {
      o.bench = value();
    } else if (a == "--modules") {
      o.module_dir = value();
    } else if (a == "--panel") {
      o.panel = value();
    } else if (a == "--gauges") {
      o.gauges = value();
    } else if (a.starts_with("-")) {
      return false;
    } else {
      o.modules.push_back(a);
    }
    if (!o.panel.empty() && !o.modules.empty()) throw bench::cli::UsageError("--panel and MODULE both given");
    return true;
  };
  if (const int status = bench::perf::read_arguments(argc, argv, "live-view-perf", usage_text, take); status >= 0)
    return status;
  int status = 0;
  Server server;
  try {
    server = start_server(o);
  } catch (const std::exception& e) {
    std::cerr << "live-view-perf: " << e.what() << "\n";
    return 1;
  }
  try {
    httplib::Client c("127.0.0.1", server.port);
    c.set_read_timeout(10);
    const json controls = json::parse(c.Get("/controls.json")->body);
    const size_t gauges = controls["gauges"].size();
    FrameWatch watch(server.port, gauges);
    const auto measure_time = o.seconds;
    std::printf("server on cores %s\n", o.cpus.empty() ? "(all)" : o.cpus.c_str());
    std::printf("%-18s %-6s %10s %15s %15s %12s %15s %8s %10s %9s %9s\n", "gauge", "token", "closed fps",
                "latency p50 ms", "latency p95 ms", "fps at 60/s", "p95 at 60/s ms", "draw ms", "encode ms", "kB/frame",
                "raw kB");
    struct Driven {
      int token;
      double low, high;
    };
    std::vector<Driven> driven;
    for (size_t g = 0; g < gauges; ++g) {
      const json& token = controls["gauges"][g]["tokens"][0];
      driven.push_back({token["token"].get<int>(), token["low"].get<double>(), token["high"].get<double>()});
    }
    for (size_t g = 0; g < gauges; ++g) {
      const json& gauge = controls["gauges"][g];
      const auto [t, low, high] = driven[g];
      // Closed loop.
      std::vector<double> latencies;
      const auto start = Clock::now();
      for (int i = 0; Clock::now() - start < measure_time; ++i) {
        const auto sent = Clock::now();
        const uint64_t change = set_value(c, g, t, sweep_value(low, high, i));
        if (!watch.wait_for(g, change, std::chrono::seconds(10))) throw std::runtime_error("a frame never came");
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
      }
      const double closed_fps =
          static_cast<double>(latencies.size()) / std::chrono::duration<double>(Clock::now() - start).count();
      watch.take_latencies(g);
      // 60 changes a second.
      watch.take_bytes(g);
      const uint64_t before = watch.count(g);
      const auto open_start = Clock::now();
      uint64_t last = 0;
      for (int i = 0; Clock::now() - open_start < measure_time; ++i) {
        const auto sent = Clock::now();
        last = set_value(c, g, t, sweep_value(low, high, i));
        watch.sent(g, last, sent);
        std::this_thread::sleep_until(open_start + std::chrono::microseconds(16667) * (i + 1));
      }
      const double open_seconds = std::chrono::duration<double>(Clock::now() - open_start).count();
      watch.wait_for(g, last, std::chrono::seconds(10));
      const double open_fps = static_cast<double>(watch.count(g) - before) / open_seconds;
      const std::vector<double> open_latencies = watch.take_latencies(g);
      const auto [event_bytes, raw_bytes] = watch.take_bytes(g);
      const double open_frames = std::max<double>(1.0, static_cast<double>(watch.count(g) - before));
      // The server's own account of each frame: drawing, then finding and encoding what changed.
      const json times = json::parse(c.Get("/stats.json")->body)["gauges"][g];
      const double frames = std::max(1.0, times["frames"].get<double>());
      std::printf("%-18s %-6d %10.0f %15.2f %15.2f %12.1f %15.2f %8.2f %10.2f %9.1f %9.1f\n",
                  gauge["name"].get<std::string>().c_str(), t, closed_fps, percentile(latencies, 0.5),
                  percentile(latencies, 0.95), open_fps, percentile(open_latencies, 0.95),
                  1000 * times["drawing_seconds"].get<double>() / frames,
                  1000 * times["encoding_seconds"].get<double>() / frames,
                  static_cast<double>(event_bytes) / open_frames / 1024,
                  static_cast<double>(raw_bytes) / open_frames / 1024);
    }
    // The whole panel: every gauge at 60 changes a second, all at once, each from its own client.
    std::vector<uint64_t> before(gauges), last(gauges, 0);
    for (size_t g = 0; g < gauges; ++g) before[g] = watch.count(g);
    const auto panel_start = Clock::now();
    std::vector<std::thread> senders;
    for (size_t g = 0; g < gauges; ++g)
      senders.emplace_back([&, g] {
        httplib::Client own("127.0.0.1", server.port);
        own.set_read_timeout(10);
        for (int i = 0; Clock::now() - panel_start < measure_time; ++i) {
          const auto sent = Clock::now();
          last[g] = set_value(own, g, driven[g].token, sweep_value(driven[g].low, driven[g].high, i));
          watch.sent(g, last[g], sent);
          std::this_thread::sleep_until(panel_start + std::chrono::microseconds(16667) * (i + 1));
        }
      });
    for (std::thread& t : senders) t.join();
    const double panel_seconds = std::chrono::duration<double>(Clock::now() - panel_start).count();
    for (size_t g = 0; g < gauges; ++g) watch.wait_for(g, last[g], std::chrono::seconds(10));
    std::printf("\nwhole panel, every gauge changed 60 times a second at once:\n");
    std::printf("%-18s %12s %16s %16s\n", "gauge", "fps", "latency p50 ms", "latency p95 ms");
    std::vector<double> all;
    double lowest_fps = 1e9;
    for (size_t g = 0; g < gauges; ++g) {
      const double fps = static_cast<double>(watch.count(g) - before[g]) / panel_seconds;
      lowest_fps = std::min(lowest_fps, fps);
      const std::vector<double> l = watch.take_latencies(g);
      all.insert(all.end(), l.begin(), l.end());
      std::printf("%-18s %12.1f %16.2f %16.2f\n", controls["gauges"][g]["name"].get<std::string>().c_str(), fps,
                  percentile(l, 0.5), percentile(l, 0.95));
    }
    std::printf("%-18s %12.1f %16.2f %16.2f   (fps: the slowest gauge's)\n", "panel", lowest_fps, percentile(all, 0.5),
                percentile(all, 0.95));
  } catch (const std::exception& e) {
    std::cerr << "live-view-perf: " << e.what() << "\n";
    status = 1;
  }
  server.process->signal(SIGINT);
  server.process->finish(Clock::now() + std::chrono::seconds(30));
  return status;
}
