#include "bench/serve/live_server.h"

#include <httplib.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "bench/view/command_values.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/printable_text.h"
#include "bench/serve/base64.h"
#include "bench/serve/page_assets.h"

namespace bench::serve {

namespace {

using json = nlohmann::json;

constexpr int pool_threads = max_viewers + 16;  // the streams, and room for requests beside them
constexpr auto ping_interval = std::chrono::seconds(10);

// Client text quoted in a reason: escaped as the bench prints names, and not too long.
std::string quoted(const std::string& text) {
  constexpr size_t shown = 64;
  return "\"" + printable_text(text.substr(0, shown)) + (text.size() > shown ? "...\"" : "\"");
}

// A number as JSON: finite ones as numbers, the others as the strings JavaScript's Number() reads.
json value_json(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  return v;
}

// A parameter read by the commands' own number readers; their refusal becomes a 400.
constexpr size_t max_parameter_length = 64;

template <class Read>
auto read_parameter(const std::string& name, const std::string& text, Read read) {
  if (text.size() > max_parameter_length) throw RequestError(400, name + ": too long");
  try {
    return read();
  } catch (const cli::UsageError& e) {
    throw RequestError(400, printable_text(e.what()));
  }
}

// A number in the whole text, NaN and infinities included ("nan", "inf", "-Infinity").
double number_parameter(const std::string& name, const std::string& text) {
  return read_parameter(name, text, [&] { return cli::parse_number(text, name); });
}

int64_t whole_parameter(const std::string& name, const std::string& text, int64_t low, int64_t high) {
  return read_parameter(name, text, [&] { return cli::parse_whole(text, name, low, high); });
}

// The request's parameters, each at most once and each one the route knows.
class Parameters {
 public:
  Parameters(const httplib::Request& req, std::initializer_list<const char*> known) {
    for (const auto& param : req.params) {
      // Named, not a structured binding: clang 14, which the fuzz build uses, cannot capture one.
      const std::string& name = param.first;
      const std::string& value = param.second;
      if (std::none_of(known.begin(), known.end(), [&](const char* k) { return name == k; }))
        throw RequestError(400, "unknown parameter " + quoted(name));
      if (values_.count(name)) throw RequestError(400, "parameter " + quoted(name) + " is given twice");
      values_[name] = value;
    }
  }
  bool has(const std::string& name) const { return values_.count(name) != 0; }
  const std::string& required(const std::string& name) const {
    const auto it = values_.find(name);
    if (it == values_.end()) throw RequestError(400, "parameter " + quoted(name) + " is missing");
    return it->second;
  }

 private:
  std::map<std::string, std::string> values_;
};

bool is_loopback(const std::string& address) {
  return address == "localhost" || address == "::1" || address.rfind("127.", 0) == 0;
}

// The host part of a Host header ("127.0.0.1:8080" gives "127.0.0.1", "[::1]:80" gives "::1").
std::string host_name(const std::string& header) {
  if (!header.empty() && header[0] == '[') {
    const size_t close = header.find(']');
    return close == std::string::npos ? header : header.substr(1, close - 1);
  }
  return header.substr(0, header.find(':'));
}

void reply(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

// A change accepted: its number, which the frames that show it carry as their "change".
void changed(httplib::Response& res, uint64_t change) {
  res.set_content(json{{"change", change}}.dump(), "application/json");
}

}  // namespace

class LiveServer::Routes {
 public:
  explicit Routes(LivePanel& panel) : panel_(panel) {}

  void install(httplib::Server& server) {
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      return check_origin(req, res) ? httplib::Server::HandlerResponse::Unhandled
                                    : httplib::Server::HandlerResponse::Handled;
    });
    server.set_error_handler([](const httplib::Request& req, httplib::Response& res) { explain_error(req, res); });
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
      reply(res, 500, "internal error");
    });
    server.Get(R"(/(live\.css|live\.js)?)", [](const httplib::Request& req, httplib::Response& res) {
      const PageAsset* asset = find_page_asset(req.path);
      res.set_content(std::string(asset->body), std::string(asset->content_type) + "; charset=utf-8");
      res.set_header("Cache-Control", "no-store");
    });
    server.Get("/controls.json", guarded([this](const httplib::Request&, httplib::Response& res) {
                 res.set_content(controls_json().dump(), "application/json");
               }));
    server.Get("/state.json", guarded([this](const httplib::Request&, httplib::Response& res) {
                 res.set_content(state_json(panel_.state()).dump(), "application/json");
               }));
    server.Get("/stats.json", guarded([this](const httplib::Request&, httplib::Response& res) {
                 json gauges = json::array();
                 for (const DrawingTimes& t : panel_.state().times)
                   gauges.push_back({{"frames", t.frames}, {"drawing_seconds", t.drawing_seconds},
                                     {"encoding_seconds", t.encoding_seconds}});
                 res.set_content(json{{"gauges", gauges}}.dump(), "application/json");
               }));
    server.Get(R"(/frame/(\d{1,9})\.png)", guarded([this](const httplib::Request& req, httplib::Response& res) {
                 const size_t gauge = std::stoul(req.matches[1]);
                 const GaugeFrame f = panel_.frame(gauge);
                 res.set_content(*f.png, "image/png");
                 res.set_header("Cache-Control", "no-store");
                 res.set_header("X-Frame-Version", std::to_string(f.version));
                 res.set_header("X-Frame-Change", std::to_string(f.change));
               }));
    server.Get("/events", guarded([this](const httplib::Request&, httplib::Response& res) { open_stream(res); }));
    server.Post("/set", guarded([this](const httplib::Request& req, httplib::Response& res) { set(req, res); }));
    server.Post(R"(/timeline/(play|pause|seek))", guarded([this](const httplib::Request& req, httplib::Response& res) {
                  const std::string action = req.matches[1];
                  const Parameters p(req, {"row"});
                  if (action != "seek" && p.has("row")) throw RequestError(400, action + " takes no row");
                  uint64_t change = 0;
                  if (action == "play") change = panel_.play();
                  if (action == "pause") change = panel_.pause();
                  if (action == "seek")
                    change = panel_.seek(static_cast<size_t>(whole_parameter("row", p.required("row"), 0, INT32_MAX)));
                  changed(res, change);
                }));
  }

 private:
  template <class Handler>
  static httplib::Server::Handler guarded(Handler handler) {
    return [handler](const httplib::Request& req, httplib::Response& res) {
      try {
        handler(req, res);
      } catch (const RequestError& e) {
        reply(res, e.status, e.what());
      }
    };
  }

  // Only the page's own origin may use the view: a Host header that names this machine when it
  // listens on loopback (no other site reaches it by a name of its own), and no cross-origin writes.
  bool check_origin(const httplib::Request& req, httplib::Response& res) const {
    const std::string host = req.get_header_value("Host");
    if (listening_on_loopback && !host.empty() && !is_loopback(host_name(host))) {
      reply(res, 400, "Host " + quoted(host) + " is not this machine");
      return false;
    }
    const std::string origin = req.get_header_value("Origin");
    if (req.method != "GET" && !origin.empty() && origin != "http://" + host) {
      reply(res, 403, "requests from " + quoted(origin) + " are refused");
      return false;
    }
    return true;
  }

  // The reason for an error the library gives without one; over-long requests become 400.
  static void explain_error(const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;
    if (res.status == 413) {
      reply(res, 400, "request body too long (at most " + std::to_string(max_body_bytes) + " bytes)");
    } else if (res.status == 414) {
      reply(res, 400, "URL too long");
    } else if (res.status == 404) {
      reply(res, 404, "not found: " + quoted(req.path));
    } else {
      reply(res, res.status, "malformed request");
    }
  }

  json controls_json() const {
    json gauges = json::array();
    for (size_t g = 0; g < panel_.gauge_count(); ++g) {
      const GaugeControls& c = panel_.controls(g);
      json tokens = json::array();
      for (const TokenControl& t : c.tokens)
        tokens.push_back({{"token", t.token}, {"label", t.label}, {"low", t.low}, {"high", t.high}});
      gauges.push_back({{"name", c.gauge_name}, {"width", c.width}, {"height", c.height}, {"tokens", tokens}, {"cells", c.cells}});
    }
    return {{"gauges", gauges}};
  }

  static json state_json(const PanelState& s) {
    json gauges = json::array();
    for (size_t g = 0; g < s.gauges.size(); ++g) {
      json values = json::object(), cells = json::object();
      for (const auto& [token, v] : s.gauges[g].values) values[std::to_string(token)] = value_json(v);
      for (const auto& [name, v] : s.gauges[g].cells) cells[name] = v;
      gauges.push_back({{"values", values}, {"cells", cells}, {"night", s.gauges[g].night}, {"frame", s.frame_versions[g]}});
    }
    json timeline = nullptr;
    if (s.timeline.loaded)
      timeline = {{"playing", s.timeline.playing}, {"row", s.timeline.row},   {"rows", s.timeline.rows},
                  {"time", s.timeline.time},       {"duration", s.timeline.duration}};
    return {{"change", s.change}, {"gauges", gauges}, {"timeline", timeline}};
  }

  void set(const httplib::Request& req, httplib::Response& res) {
    const Parameters p(req, {"gauge", "token", "cell", "night", "value"});
    const size_t gauge = static_cast<size_t>(whole_parameter("gauge", p.required("gauge"), 0, INT32_MAX));
    const int which = p.has("token") + p.has("cell") + p.has("night");
    if (which != 1) throw RequestError(400, "give exactly one of token, cell and night");
    uint64_t change = 0;
    if (p.has("token")) {
      const int32_t token = static_cast<int32_t>(whole_parameter("token", p.required("token"), INT32_MIN, INT32_MAX));
      change = panel_.set_token(gauge, token, number_parameter("value", p.required("value")));
    } else if (p.has("cell")) {
      const int32_t v = static_cast<int32_t>(whole_parameter("value", p.required("value"), INT32_MIN, INT32_MAX));
      const std::string& cell = p.required("cell");
      if (cell.size() > max_parameter_length) throw RequestError(400, "cell: too long");
      change = panel_.set_cell(gauge, cell, v);
    } else {
      if (p.has("value")) throw RequestError(400, "night takes no value: night=0 or night=1");
      change = panel_.set_night(gauge, whole_parameter("night", p.required("night"), 0, 1) == 1);
    }
    changed(res, change);
  }

  // The frame of a gauge as an event; made once per frame, whatever the number of viewers.
  std::shared_ptr<const std::string> frame_event(size_t gauge, const GaugeFrame& f) {
    std::lock_guard lock(cache_mutex_);
    if (frame_events_.size() < panel_.gauge_count()) frame_events_.resize(panel_.gauge_count());
    auto& [version, event] = frame_events_[gauge];
    if (version != f.version || !event) {
      // Written out rather than through the JSON writer, which would look at every base64 character.
      event = std::make_shared<const std::string>("event: frame\ndata: {\"gauge\":" + std::to_string(gauge) +
                                                  ",\"version\":" + std::to_string(f.version) + ",\"change\":" +
                                                  std::to_string(f.change) + ",\"png\":\"" + base64(*f.png) + "\"}\n\n");
      version = f.version;
    }
    return event;
  }

  void open_stream(httplib::Response& res) {
    if (++viewers_ > max_viewers) {
      --viewers_;
      throw RequestError(503, "too many viewers (at most " + std::to_string(max_viewers) + ")");
    }
    struct Stream {
      uint64_t change = UINT64_MAX;
      std::vector<uint64_t> sent;
    };
    auto stream = std::make_shared<Stream>();
    stream->sent.assign(panel_.gauge_count(), 0);
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](size_t, httplib::DataSink& sink) {
          if (stream->change != UINT64_MAX) panel_.wait_for_change(stream->change, ping_interval);
          if (panel_.closed()) return false;
          const PanelState state = panel_.state();
          if (state.change == stream->change) {
            static constexpr char ping[] = ": ping\n\n";
            return sink.write(ping, sizeof ping - 1);
          }
          stream->change = state.change;
          for (size_t g = 0; g < panel_.gauge_count(); ++g) {
            const GaugeFrame f = panel_.frame(g);
            if (f.version == stream->sent[g]) continue;
            const auto event = frame_event(g, f);
            if (!sink.write(event->data(), event->size())) return false;
            stream->sent[g] = f.version;
          }
          const std::string event = "event: state\ndata: " + state_json(state).dump() + "\n\n";
          return sink.write(event.data(), event.size());
        },
        [this](bool) { --viewers_; });
  }

 public:
  bool listening_on_loopback = true;

 private:
  LivePanel& panel_;
  std::atomic<int> viewers_{0};
  std::mutex cache_mutex_;
  std::vector<std::pair<uint64_t, std::shared_ptr<const std::string>>> frame_events_;
};

LiveServer::LiveServer(LivePanel& panel)
    : panel_(panel), server_(std::make_unique<httplib::Server>()), routes_(std::make_unique<Routes>(panel)) {
  server_->new_task_queue = [] { return new httplib::ThreadPool(pool_threads); };
  server_->set_payload_max_length(max_body_bytes);
  server_->set_tcp_nodelay(true);  // an event goes out as it is written, not held for the next
  server_->set_read_timeout(5);
  server_->set_write_timeout(5);
  server_->set_default_headers({{"X-Content-Type-Options", "nosniff"}});
  routes_->install(*server_);
}

LiveServer::~LiveServer() = default;

int LiveServer::bind(const std::string& address, int port) {
  routes_->listening_on_loopback = is_loopback(address);
  errno = 0;
  const int bound = port == 0 ? server_->bind_to_any_port(address) : (server_->bind_to_port(address, port) ? port : -1);
  if (bound <= 0) {
    const int error = errno;
    std::string reason = error == EADDRINUSE ? "the port is in use" : error ? std::strerror(error) : "the address is not available";
    throw BenchError("cannot listen on " + address + " port " + std::to_string(port) + ": " + reason);
  }
  return bound;
}

bool LiveServer::run() { return server_->listen_after_bind(); }

void LiveServer::stop() {
  panel_.close();
  server_->stop();
}

}  // namespace bench::serve
