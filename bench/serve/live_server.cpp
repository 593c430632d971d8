#include "bench/serve/live_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <poll.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "bench/serve/base64.h"
#include "bench/serve/guarded_server.h"
#include "bench/serve/page_assets.h"
#include "bench/sys/bench_error.h"
#include "bench/sys/printable_text.h"
#include "bench/view/command_values.h"

namespace bench::serve {

namespace {

using json = nlohmann::json;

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

// An address of this machine's loopback network, where only local programs reach the view.
// The name part of a Host header, lower case, if the rest is nothing or a port: "127.0.0.1:8098"
// gives "127.0.0.1", "[::1]" gives "[::1]"; "127.0.0.1.evil.example" stays itself.
std::optional<std::string> host_name(const std::string& header) {
  std::string name = header;
  const size_t colon = header.rfind(':');
  if (colon != std::string::npos && header.find(']', colon) == std::string::npos) {
    const std::string port = header.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    name = header.substr(0, colon);
  }
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name;
}

// The page and what it loads, which any page may link to; everything else tells the gauges'
// state or changes it, and only the page's own origin may ask.
bool is_page_asset(const httplib::Request& req) { return req.method == "GET" && find_page_asset(req.path) != nullptr; }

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
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) { reply(res, 500, "internal error"); });
    server.Get(R"(/(live\.css|live\.js|icon\.svg|favicon\.ico)?)",
               [](const httplib::Request& req, httplib::Response& res) {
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
                   gauges.push_back({{"frames", t.frames},
                                     {"drawing_seconds", t.drawing_seconds},
                                     {"encoding_seconds", t.encoding_seconds}});
                 res.set_content(json{{"gauges", gauges}}.dump(), "application/json");
               }));
    server.Get(R"(/frame/(\d{1,9})\.png)", guarded([this](const httplib::Request& req, httplib::Response& res) {
                 const size_t gauge = std::stoul(req.matches[1]);
                 const GaugeFrame f = panel_.whole_frame(gauge);
                 res.set_content(*f.png, "image/png");
                 res.set_header("Cache-Control", "no-store");
                 res.set_header("X-Frame-Version", std::to_string(f.version));
                 res.set_header("X-Frame-Change", std::to_string(f.change));
               }));
    server.Get(R"(/window/(\d{1,9})/background\.png)",
               guarded([this](const httplib::Request& req, httplib::Response& res) {
                 const Parameters p(req, {"night"});
                 const size_t window = std::stoul(req.matches[1]);
                 if (window >= panel_.windows().size())
                   throw RequestError(404, "no window " + std::to_string(window) + " (the view has " +
                                               std::to_string(panel_.windows().size()) + ")");
                 const bool night = p.has("night") && whole_parameter("night", p.required("night"), 0, 1) == 1;
                 const WindowLayout& layout = panel_.windows()[window];
                 res.set_content(*(night ? layout.night_png : layout.day_png), "image/png");
               }));
    server.Get("/events", guarded([this](const httplib::Request&, httplib::Response& res) { open_stream(res); }));
    server.Post("/set", guarded([this](const httplib::Request& req, httplib::Response& res) { set(req, res); }));
    server.Post(R"(/timeline/(play|pause|seek|step|speed|loop))",
                guarded([this](const httplib::Request& req, httplib::Response& res) {
                  changed(res, timeline_action(req.matches[1], req));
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

  // Only the page's own origin may use the view. On loopback the Host header must name this
  // machine exactly (127.0.0.1, localhost or [::1], or the address given to --listen, with or
  // without a port), so that no site reaches the view through a name of its own that resolves
  // here. A browser names the page that asks in Origin and Sec-Fetch-Site: every request but
  // those for the page itself must come from the page, reads included, so that another site can
  // neither follow the frames nor take the viewers' places.
  bool check_origin(const httplib::Request& req, httplib::Response& res) const {
    const std::string host = req.get_header_value("Host");
    if (!allowed_hosts.empty()) {
      const auto name = host_name(host);
      if (!name || std::find(allowed_hosts.begin(), allowed_hosts.end(), *name) == allowed_hosts.end()) {
        reply(res, 400,
              host.empty() ? "a request without a Host is refused" : "Host " + quoted(host) + " is not this machine");
        return false;
      }
    }
    if (is_page_asset(req)) return true;
    const std::string origin = req.get_header_value("Origin");
    if (req.has_header("Origin") && origin != "http://" + host) {
      reply(res, 403, "requests from " + quoted(origin) + " are refused");
      return false;
    }
    const std::string site = req.get_header_value("Sec-Fetch-Site");
    if (req.has_header("Sec-Fetch-Site") && site != "same-origin" && site != "none") {
      reply(res, 403, "requests from another site (" + quoted(site) + ") are refused");
      return false;
    }
    return true;
  }

  uint64_t timeline_action(const std::string& action, const httplib::Request& req) {
    if (action == "seek") {
      const Parameters p(req, {"row"});
      return panel_.seek(static_cast<size_t>(whole_parameter("row", p.required("row"), 0, INT32_MAX)));
    }
    if (action == "step") {
      const Parameters p(req, {"by"});
      return panel_.step(p.has("by") ? whole_parameter("by", p.required("by"), -1000000, 1000000) : 1);
    }
    if (action == "speed") {
      const Parameters p(req, {"value"});
      return panel_.set_speed(number_parameter("value", p.required("value")));
    }
    if (action == "loop") {
      const Parameters p(req, {"on"});
      return panel_.set_looping(whole_parameter("on", p.required("on"), 0, 1) == 1);
    }
    if (!req.params.empty()) throw RequestError(400, action + " takes no parameters");
    return action == "play" ? panel_.play() : panel_.pause();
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

  static json token_json(const TokenControl& t) {
    json reading = nullptr;
    if (t.reading.kind == TokenReading::Kind::dial) {
      json marks = json::array();
      for (const auto& [value, label] : t.reading.marks) marks.push_back({value, label});
      reading = {{"kind", "dial"}, {"marks", marks}};
    } else if (t.reading.kind == TokenReading::Kind::readout) {
      reading = {{"kind", "readout"},
                 {"lowest", t.reading.lowest},
                 {"highest", t.reading.highest},
                 {"width", t.reading.width}};
    }
    return {{"token", t.token}, {"label", t.label}, {"unit", t.unit},
            {"low", t.low},     {"high", t.high},   {"reading", reading}};
  }

  json controls_json() const {
    json gauges = json::array();
    for (size_t g = 0; g < panel_.gauge_count(); ++g) {
      const GaugeControls& c = panel_.controls(g);
      json tokens = json::array();
      for (const TokenControl& t : c.tokens) tokens.push_back(token_json(t));
      gauges.push_back(
          {{"name", c.gauge_name}, {"width", c.width}, {"height", c.height}, {"tokens", tokens}, {"cells", c.cells}});
    }
    json windows = nullptr;
    json panel = nullptr;
    if (!panel_.windows().empty()) {
      windows = json::array();
      for (size_t w = 0; w < panel_.windows().size(); ++w) {
        const WindowLayout& layout = panel_.windows()[w];
        json places = json::array();
        for (const WindowLayout::Place& p : layout.gauges)
          places.push_back({{"gauge", p.gauge},
                            {"line", p.line},
                            {"line_number", p.line_number},
                            {"x", p.x},
                            {"y", p.y},
                            {"width", p.width},
                            {"height", p.height}});
        windows.push_back({{"number", layout.number},
                           {"name", layout.name},
                           {"title", layout.title},
                           {"width", layout.width},
                           {"height", layout.height},
                           {"background", "/window/" + std::to_string(w) + "/background.png"},
                           {"gauges", places}});
      }
    }
    if (panel_.is_panel()) {
      // The panel's values: each token once, with the gauges that read it, and its named cells.
      json tokens = json::array();
      for (const PanelToken& t : panel_tokens(panel_.all_controls())) {
        json token = token_json(t.control);
        token["readers"] = t.readers;
        tokens.push_back(token);
      }
      std::vector<std::string> cells;
      for (size_t g = 0; g < panel_.gauge_count(); ++g)
        for (const std::string& cell : panel_.controls(g).cells)
          if (std::find(cells.begin(), cells.end(), cell) == cells.end()) cells.push_back(cell);
      panel = {{"tokens", tokens}, {"cells", cells}};
    }
    return {{"gauges", gauges}, {"windows", windows}, {"panel", panel}};
  }

  static json state_json(const PanelState& s) {
    json gauges = json::array();
    for (size_t g = 0; g < s.gauges.size(); ++g) {
      json values = json::object(), cells = json::object();
      for (const auto& [token, v] : s.gauges[g].values) values[std::to_string(token)] = value_json(v);
      for (const auto& [name, v] : s.gauges[g].cells) cells[name] = v;
      gauges.push_back({{"values", values},
                        {"cells", cells},
                        {"night", s.gauges[g].night},
                        {"frame", s.frame_versions[g]},
                        {"stopped", s.gauges[g].stopped.empty() ? json(nullptr) : json(s.gauges[g].stopped)}});
    }
    json timeline = nullptr;
    if (s.timeline.loaded)
      timeline = {{"playing", s.timeline.playing},  {"looping", s.timeline.looping}, {"speed", s.timeline.speed},
                  {"row", s.timeline.row},          {"rows", s.timeline.rows},       {"time", s.timeline.time},
                  {"duration", s.timeline.duration}};
    json notices = json::array();
    for (const Notice& n : s.notices) notices.push_back({{"change", n.change}, {"text", n.text}});
    json panel = nullptr;
    if (s.panel) {
      json values = json::object(), cells = json::object();
      for (const auto& [token, v] : s.panel->values) values[std::to_string(token)] = value_json(v);
      for (const auto& [name, v] : s.panel->cells) cells[name] = v;
      panel = {{"values", values}, {"cells", cells}, {"night", s.panel->night}};
    }
    return {{"change", s.change}, {"gauges", gauges}, {"panel", panel}, {"timeline", timeline}, {"notices", notices}};
  }

  void set(const httplib::Request& req, httplib::Response& res) {
    const Parameters p(req, {"gauge", "token", "cell", "night", "value"});
    // A panel's values are the panel's: the gauge may be left out.
    std::optional<size_t> gauge;
    if (p.has("gauge") || !panel_.is_panel())
      gauge = static_cast<size_t>(whole_parameter("gauge", p.required("gauge"), 0, INT32_MAX));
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

  // A frame of a gauge as an event for a viewer that was last sent version `sent`: the patch from
  // the version before (made once per frame, whatever the number of viewers), or for a viewer
  // that is new or fell behind, the rectangle that changed since what it has.
  std::shared_ptr<const std::string> frame_event(size_t gauge, const GaugeFrame& f, uint64_t sent) {
    if (sent + 1 == f.version && f.patch) {
      std::lock_guard lock(cache_mutex_);
      if (frame_events_.size() < panel_.gauge_count()) frame_events_.resize(panel_.gauge_count());
      auto& [version, event] = frame_events_[gauge];
      if (version != f.version || !event) {
        event = std::make_shared<const std::string>(patch_event(gauge, f, f.patch->rect, *f.patch->png));
        version = f.version;
      }
      return event;
    }
    const PixelRect rect = sent == 0 ? PixelRect{0, 0, cairo_image_surface_get_width(f.picture->get()),
                                                 cairo_image_surface_get_height(f.picture->get())}
                                     : panel_.changed_since(gauge, sent, f.version);
    return std::make_shared<const std::string>(
        patch_event(gauge, f, rect, rect.empty() ? std::string() : encode_png_rect(f.picture->get(), rect)));
  }

  // Written out rather than through the JSON writer, which would look at every base64 character.
  static std::string patch_event(size_t gauge, const GaugeFrame& f, const PixelRect& r, const std::string& png) {
    return "event: frame\ndata: {\"gauge\":" + std::to_string(gauge) + ",\"version\":" + std::to_string(f.version) +
           ",\"change\":" + std::to_string(f.change) + ",\"x\":" + std::to_string(r.x) +
           ",\"y\":" + std::to_string(r.y) + ",\"width\":" + std::to_string(r.width) +
           ",\"height\":" + std::to_string(r.height) + ",\"png\":\"" + base64(png) + "\"}\n\n";
  }

  // Waits for a change past `seen` or the next ping; false as soon as the viewer has gone (its
  // place is then free at once, not at the next ping that fails).
  bool wait_while_connected(int socket, uint64_t seen) const {
    constexpr auto look = std::chrono::milliseconds(100);
    const auto ping_due = std::chrono::steady_clock::now() + ping_interval;
    while (std::chrono::steady_clock::now() < ping_due) {
      if (panel_.wait_for_change(seen, look) != seen || panel_.closed()) return true;
      if (socket < 0) continue;
      pollfd p{.fd = socket, .events = POLLRDHUP, .revents = 0};
      if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return false;
    }
    return true;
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
    const int socket = GuardedServer::current_socket();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream, socket](size_t, httplib::DataSink& sink) {
          if (stream->change != UINT64_MAX && !wait_while_connected(socket, stream->change)) return false;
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
            const auto event = frame_event(g, f, stream->sent[g]);
            if (!sink.write(event->data(), event->size())) return false;
            stream->sent[g] = f.version;
          }
          const std::string event = "event: state\ndata: " + state_json(state).dump() + "\n\n";
          return sink.write(event.data(), event.size());
        },
        [this](bool) { --viewers_; });
  }

 public:
  // The names a Host header may give (lower case); empty where any may (listening elsewhere).
  std::vector<std::string> allowed_hosts;

 private:
  LivePanel& panel_;
  std::atomic<int> viewers_{0};
  std::mutex cache_mutex_;
  std::vector<std::pair<uint64_t, std::shared_ptr<const std::string>>> frame_events_;
};

LiveServer::LiveServer(LivePanel& panel)
    : panel_(panel), server_(std::make_unique<GuardedServer>()), routes_(std::make_unique<Routes>(panel)) {
  server_->set_payload_max_length(max_body_bytes);
  server_->set_tcp_nodelay(true);  // an event goes out as it is written, not held for the next
  server_->set_default_headers({{"X-Content-Type-Options", "nosniff"}});
  routes_->install(*server_);
}

LiveServer::~LiveServer() = default;

int LiveServer::bind(const std::string& address, int port) {
  routes_->allowed_hosts.clear();
  if (is_loopback(address)) {
    routes_->allowed_hosts = {"127.0.0.1", "localhost", "[::1]"};
    routes_->allowed_hosts.push_back(address.find(':') != std::string::npos ? "[" + address + "]" : address);
  }
  errno = 0;
  const int bound = port == 0 ? server_->bind_to_any_port(address) : (server_->bind_to_port(address, port) ? port : -1);
  if (bound <= 0) {
    const int error = errno;
    std::string reason = error == EADDRINUSE ? "the port is in use"
                         : error             ? std::strerror(error)
                                             : "the address is not available";
    throw BenchError("cannot listen on " + address + " port " + std::to_string(port) + ": " + reason);
  }
  return bound;
}

bool LiveServer::run() { return server_->listen_after_bind(); }

void LiveServer::stop() {
  panel_.close();
  server_->stop();
  server_->close_waiting_connections();
}

}  // namespace bench::serve
