// The live view against what a hostile page or a slow client does: names that only begin like
// this machine's, reads from another site, request heads sent a line every so often, viewers
// that go away, a timeline whose gap overflows a clock, a second server on the same port, and a
// gauge whose host dies. Each case is an attack that worked before the view held against it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <fstream>

#include "tests/serve/live_view_fixture.h"
#include "tests/support/process_table.h"

namespace {

using namespace std::chrono_literals;

constexpr int max_viewers = 48;  // the view's stated limit of event streams at once

// A plain TCP connection to the view, for clients that do what no HTTP library does.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  bool send(const std::string& text) {
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
  }
  // What arrives within the time, up to the first `until` (or the end of the connection).
  std::string receive(std::chrono::milliseconds limit, const std::string& until = "\r\n\r\n") {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string text;
    while (std::chrono::steady_clock::now() < deadline && text.find(until) == std::string::npos) {
      pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        ended_ = true;
        break;
      }
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  }
  bool ended() const { return ended_; }

 private:
  int fd_;
  bool connected_ = false;
  bool ended_ = false;
};

struct HostCase {
  const char* name;
  std::string host;  // "PORT" stands for the server's port
  int status;
};

const HostCase host_cases[] = {
    {"Loopback", "127.0.0.1", 200},
    {"LoopbackWithPort", "127.0.0.1:PORT", 200},
    {"Localhost", "localhost", 200},
    {"LocalhostInCapitals", "LOCALHOST:PORT", 200},
    {"IPv6Loopback", "[::1]", 200},
    {"IPv6LoopbackWithPort", "[::1]:PORT", 200},
    {"LoopbackAsTheStartOfAName", "127.0.0.1.evil.example", 400},
    {"LoopbackAsTheStartOfANameWithPort", "127.0.0.1.evil.example:PORT", 400},
    {"LocalhostAsTheStartOfAName", "localhost.evil.example", 400},
    {"IPv6LoopbackFollowedByAName", "[::1].evil.example", 400},
    {"AnotherLoopbackAddress", "127.0.0.2:PORT", 400},
    {"PortWithText", "127.0.0.1:80x", 400},
    {"EmptyPort", "127.0.0.1:", 400},
};

class LiveViewHost : public LiveView, public testing::WithParamInterface<HostCase> {};

// Each name is tried on the page, on a read of the state and on a change; a refused change
// leaves the value as it was.
TEST_P(LiveViewHost, IsAcceptedOnlyWhenItNamesThisMachineExactly) {
  start();
  std::string host = GetParam().host;
  if (const size_t at = host.find("PORT"); at != std::string::npos) host.replace(at, 4, std::to_string(server->port()));
  const httplib::Headers headers{{"Host", host}};
  const auto c = client();
  for (const char* path : {"/", "/state.json"}) {
    const auto r = c->Get(path, headers);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, GetParam().status) << path << ": " << r->body;
  }
  const auto set = c->Post("/set?gauge=0&token=138&value=1234", headers, "", "application/x-www-form-urlencoded");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->status, GetParam().status) << set->body;
  const auto state = nlohmann::json::parse(c->Get("/state.json")->body);
  EXPECT_EQ(state["gauges"][0]["values"]["138"].get<double>(), GetParam().status == 200 ? 1234.0 : 0.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LiveViewHost, testing::ValuesIn(host_cases),
                         [](const testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

TEST_F(LiveView, ARequestWithoutHostIsRefused) {
  start();
  RawConnection c(server->port());
  ASSERT_TRUE(c.connected());
  c.send("GET /state.json HTTP/1.1\r\n\r\n");
  EXPECT_EQ(c.receive(5s).rfind("HTTP/1.1 400", 0), 0u);
}

struct SiteCase {
  const char* name;
  std::string path;
  httplib::Headers headers;  // "ORIGIN" stands for the page's own origin
  int status;
};

const SiteCase site_cases[] = {
    {"EventsFromAnotherOrigin", "/events", {{"Origin", "http://elsewhere.example"}}, 403},
    {"EventsFromAnotherSite", "/events", {{"Sec-Fetch-Site", "cross-site"}}, 403},
    {"StateFromAnotherSite", "/state.json", {{"Sec-Fetch-Site", "cross-site"}}, 403},
    {"StateFromAnotherPortOfThisMachine", "/state.json", {{"Sec-Fetch-Site", "same-site"}}, 403},
    {"ControlsFromAnOpaqueOrigin", "/controls.json", {{"Origin", "null"}}, 403},
    {"FrameFromAnotherSite", "/frame/0.png", {{"Sec-Fetch-Site", "cross-site"}}, 403},
    {"StatsFromAnotherOrigin", "/stats.json", {{"Origin", "http://127.0.0.1:1"}}, 403},
    {"StateFromThePage", "/state.json", {{"Origin", "ORIGIN"}, {"Sec-Fetch-Site", "same-origin"}}, 200},
    {"StateTypedByTheUser", "/state.json", {{"Sec-Fetch-Site", "none"}}, 200},
    // Any site may link to the page; what it reads there comes from the page's own origin.
    {"PageLinkedFromAnotherSite", "/", {{"Sec-Fetch-Site", "cross-site"}}, 200},
    {"StyleLoadedByAnotherSite",
     "/live.css",
     {{"Sec-Fetch-Site", "cross-site"}, {"Origin", "http://elsewhere.example"}},
     200},
};

class LiveViewSite : public LiveView, public testing::WithParamInterface<SiteCase> {};

TEST_P(LiveViewSite, ReadsOnlyFromThePageItself) {
  start();
  httplib::Headers headers = GetParam().headers;
  for (auto& [name, value] : headers)
    if (value == "ORIGIN") value = "http://127.0.0.1:" + std::to_string(server->port());
  const auto r = client()->Get(GetParam().path.c_str(), headers);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, GetParam().status) << r->body;
  if (GetParam().status == 403) {
    EXPECT_NE(r->body.find("refused"), std::string::npos) << r->body;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LiveViewSite, testing::ValuesIn(site_cases),
                         [](const testing::TestParamInfo<SiteCase>& info) { return std::string(info.param.name); });

TEST_F(LiveView, TheIconIsServed) {
  start();
  for (const char* path : {"/icon.svg", "/favicon.ico"}) {
    const auto r = client()->Get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << path;
    EXPECT_NE(r->body.find("<svg"), std::string::npos) << path;
  }
  EXPECT_NE(client()->Get("/")->body.find(R"(rel="icon")"), std::string::npos);
}

// Many clients that send a request's head a line at a time, as slowly as the per-read timeout
// allows: the other clients are served all the while.
TEST_F(LiveView, SlowClientsDoNotStarveTheOthers) {
  start();
  constexpr int slow_clients = 150;
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < slow_clients; ++i) {
    slow.push_back(std::make_unique<RawConnection>(server->port()));
    slow.back()->send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  }
  for (int round = 0; round < 4; ++round) {
    for (auto& s : slow) s->send("X-Slowly: " + std::to_string(round) + "\r\n");
    auto c = client();
    c->set_read_timeout(3);
    const auto state = c->Get("/state.json");
    ASSERT_TRUE(state) << "round " << round << ": no answer while slow clients wait";
    EXPECT_EQ(state->status, 200);
    const auto set = c->Post(("/set?gauge=0&token=138&value=" + std::to_string(round * 1000)).c_str(), "",
                             "application/x-www-form-urlencoded");
    ASSERT_TRUE(set) << "round " << round << ": a change got no answer";
    EXPECT_EQ(set->status, 200) << set->body;
    std::this_thread::sleep_for(1s);
  }
}

// A request head that never ends, a line every half second: the server closes the connection
// within its deadline instead of waiting as long as lines come.
TEST_F(LiveView, ARequestHeadSentSlowlyIsCutOff) {
  start();
  RawConnection c(server->port());
  c.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  const auto started = std::chrono::steady_clock::now();
  for (int line = 0; std::chrono::steady_clock::now() - started < 15s && !c.ended(); ++line) {
    c.send("X-Line: " + std::to_string(line) + "\r\n");
    c.receive(500ms, "\n\n");
  }
  EXPECT_TRUE(c.ended()) << "the connection was still open after 15 s of a slow head";
}

// Viewers that have gone free their places at once, not at the stream's next ping.
TEST_F(LiveView, ViewersThatLeaveFreeTheirPlaces) {
  start();
  const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  {
    std::vector<std::unique_ptr<RawConnection>> viewers;
    for (int i = 0; i < max_viewers; ++i) {
      viewers.push_back(std::make_unique<RawConnection>(server->port()));
      viewers.back()->send(request);
      const std::string head = viewers.back()->receive(5s);
      ASSERT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << "viewer " << i << ": " << head;
    }
    RawConnection one_too_many(server->port());
    one_too_many.send(request);
    EXPECT_EQ(one_too_many.receive(5s).rfind("HTTP/1.1 503", 0), 0u) << "the places are not all taken";
    viewers.clear();  // all leave at once
    // A new viewer is let in within a second or so; a place freed only at the next ping (every
    // 10 s) leaves it refused.
    bool admitted = false;
    for (int attempt = 0; attempt < 20 && !admitted; ++attempt) {
      RawConnection next(server->port());
      next.send(request);
      admitted = next.receive(5s).rfind("HTTP/1.1 200", 0) == 0;
      if (!admitted) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(admitted) << "the places of the viewers that left are still taken";
  }
}

// Rows 1e10 s apart: scheduling the second row overflowed the clock, and the view spun a core,
// stopped answering and ignored signals.
TEST_F(LiveView, ATimelineWithAHugeGapPlaysAndStops) {
  { std::ofstream(path("gap.csv")) << "time,138\n0,1000\n1,2000\n10000000001,3000\n"; }
  start({"--timeline", path("gap.csv")});
  post("/timeline/play");
  for (int i = 0; i < 3; ++i) {
    auto c = client();
    c->set_read_timeout(2);
    const auto r = c->Get("/state.json");
    ASSERT_TRUE(r) << "no answer while playing";
    const auto timeline = nlohmann::json::parse(r->body)["timeline"];
    EXPECT_TRUE(timeline["playing"].get<bool>());
    EXPECT_LE(timeline["row"].get<int>(), 1);
    std::this_thread::sleep_for(600ms);
  }
  EXPECT_EQ(nlohmann::json::parse(client()->Get("/state.json")->body)["timeline"]["row"], 1);
  const auto status = server->stop(SIGINT, 10s);
  ASSERT_TRUE(status) << "still running 10 s after SIGINT";
  EXPECT_EQ(*status, 128 + SIGINT) << server->error_output();
}

// A second serve on the port of a running one: before, both listened (the library set
// SO_REUSEPORT) and split the browser's requests between them.
TEST_F(LiveView, ASecondServeOnTheSamePortIsAOneLineError) {
  start();
  const std::string port = std::to_string(server->port());
  ServeProcess second({"serve", "--port", port, module("Dravel")}, path("second.err"));
  const auto status = second.wait(10s);
  ASSERT_TRUE(status) << "a second serve runs on port " << port;
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(second.error_output(),
            "gauge-bench serve: cannot listen on 127.0.0.1 port " + port + ": the port is in use\n");
  // The first one serves every request still.
  for (int i = 0; i < 20; ++i) EXPECT_NE(post("/set?gauge=0&token=138&value=" + std::to_string(i)), 0u);
}

// The process of the gauge host that runs the module, among the server's children.
pid_t host_of(pid_t server_pid, const std::string& module_name) {
  for (const ProcessEntry& p : process_table())
    if (p.parent == server_pid && p.mentions(module_name)) return p.pid;
  return 0;
}

TEST_F(LiveView, AGaugeWhoseHostDiedShowsAsStoppedAndRefusesChanges) {
  start();
  const pid_t host = host_of(server->pid(), "Kestrune");
  ASSERT_GT(host, 0) << "no gauge host of Kestrune among the server's children";
  ASSERT_EQ(::kill(host, SIGKILL), 0);
  // Shown as stopped without any change asked of it.
  nlohmann::json stopped;
  for (int attempt = 0; attempt < 100 && !stopped.is_string(); ++attempt) {
    stopped = nlohmann::json::parse(client()->Get("/state.json")->body)["gauges"][1]["stopped"];
    if (!stopped.is_string()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(stopped.is_string()) << "the gauge does not show as stopped: " << stopped;
  EXPECT_FALSE(stopped.get<std::string>().empty());
  EXPECT_LT(stopped.get<std::string>().size(), 300u) << stopped;
  const auto r = client()->Post("/set?gauge=1&token=83&value=90", "", "application/x-www-form-urlencoded");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 409);
  EXPECT_NE(r->body.find("has stopped"), std::string::npos) << r->body;
  // The other gauges go on.
  const uint64_t change = post("/set?gauge=0&token=138&value=5000");
  EXPECT_EQ(frame_showing(0, change), rendered("Dravel", {"--set", "138=5000"}));
  EXPECT_EQ(nlohmann::json::parse(client()->Get("/state.json")->body)["gauges"][0]["stopped"], nullptr);
}

// A module file whose name is not UTF-8 (a byte 0xFF in it), whose host then dies: the reason
// named the file as it stands, the state's JSON could not be written, and the exception thrown
// in a viewer's stream ended the whole server. Now the reason is shown with the byte escaped, as
// the bench prints names, and the view and its streams go on.
TEST_F(LiveView, AGaugeWithANameThatIsNotUtf8StopsAloneAndTheServerGoesOn) {
  const std::string odd = path("Kestrune\xff.so");
  std::filesystem::copy_file(module("Kestrune"), odd);
  server = std::make_unique<ServeProcess>(std::vector<std::string>{"serve", "--port", "0", module("Dravel"), odd},
                                          path("serve.err"));
  ASSERT_NE(server->port(), 0) << server->error_output();
  RawConnection stream(server->port());
  ASSERT_TRUE(stream.send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  ASSERT_NE(stream.receive(10s, "event: state").find("event: state"), std::string::npos) << "the stream never began";
  const pid_t host = host_of(server->pid(), "Kestrune");
  ASSERT_GT(host, 0) << "no gauge host of Kestrune among the server's children";
  ASSERT_EQ(::kill(host, SIGKILL), 0);
  // The open stream carries the stopped gauge's state, with the name as the bench prints it.
  std::string shown = stream.receive(30s, "stopped\":\"");
  ASSERT_NE(shown.find("stopped\":\""), std::string::npos) << "the stream told no stop: " << server->error_output();
  const size_t stop = shown.find("stopped\":\"");
  if (shown.find("\n\n", stop) == std::string::npos) shown += stream.receive(10s, "\n\n");
  EXPECT_NE(shown.find("Kestrune\\\\xFF.so", stop), std::string::npos)
      << "the reason does not name the file with its byte escaped";
  EXPECT_FALSE(stream.ended());
  // The server answers still, and the other gauge goes on.
  const auto state = client()->Get("/state.json");
  ASSERT_TRUE(state) << "the server no longer answers: " << server->error_output();
  EXPECT_EQ(state->status, 200) << state->body;
  const uint64_t change = post("/set?gauge=0&token=138&value=5000");
  EXPECT_EQ(frame_showing(0, change), rendered("Dravel", {"--set", "138=5000"}));
  EXPECT_EQ(server->error_output().find("terminate"), std::string::npos) << server->error_output();
}

}  // namespace
