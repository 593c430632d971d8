// The live view under malformed and hostile requests, many clients, signals and a taken port:
// every refusal is a 400, 403, 404 or 409 with a short reason, and the server keeps serving;
// every answer, refusals included, forbids framing and scripts or styles from elsewhere.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <fstream>

#include "bench/sys/file_descriptor.h"

#include "tests/serve/live_view_fixture.h"
#include "tests/support/environment_setting.h"

namespace {

struct BadRequest {
  const char* name;
  const char* method;
  std::string target;
  std::string body;
  httplib::Headers headers;
  int status;
  const char* reason;  // a part of the reply's text
};

const std::string long_path = "/" + std::string(10000, 'a');
const std::string long_body = "gauge=0&token=138&value=" + std::string(5000, '1');

const BadRequest bad_requests[] = {
    {"UnknownPath", "GET", "/nowhere", "", {}, 404, "not found"},
    {"PathOutsideThePage", "GET", "/%2e%2e/%2e%2e/etc/passwd", "", {}, 404, "not found"},
    {"NoSuchGauge", "GET", "/frame/3.png", "", {}, 404, "no gauge 3"},
    {"FrameNotANumber", "GET", "/frame/first.png", "", {}, 404, "not found"},
    {"PostToThePage", "POST", "/", "", {}, 404, "not found"},
    {"UnknownToken", "POST", "/set?gauge=0&token=999&value=1", "", {}, 400, "unknown token 999"},
    {"TextForAValue", "POST", "/set?gauge=0&token=138&value=lots", "", {}, 400, "\"lots\" is not a number"},
    {"ValueWithTrailingText", "POST", "/set?gauge=0&token=138&value=12abc", "", {}, 400, "is not a number"},
    {"TextForAToken", "POST", "/set?gauge=0&token=fuel&value=1", "", {}, 400, "\"fuel\" is not a whole number"},
    {"TokenBeyond32Bits", "POST", "/set?gauge=0&token=4294967434&value=1", "", {}, 400, "is outside"},
    {"UnknownCell", "POST", "/set?gauge=2&cell=itt2_off&value=1", "", {}, 400, "unknown named cell"},
    {"CellOfAGaugeWithout", "POST", "/set?gauge=0&cell=itt2_on&value=1", "", {}, 400, "unknown named cell"},
    {"FractionForACell", "POST", "/set?gauge=2&cell=itt2_on&value=1.5", "", {}, 400, "not a whole number"},
    {"MissingValue", "POST", "/set?gauge=0&token=138", "", {}, 400, "\"value\" is missing"},
    {"MissingGauge", "POST", "/set?token=138&value=1", "", {}, 400, "\"gauge\" is missing"},
    {"ParameterTwice", "POST", "/set?gauge=0&token=138&value=1&value=2", "", {}, 400, "given twice"},
    {"UnknownParameter",
     "POST",
     "/set?gauge=0&token=138&value=1&colour=red",
     "",
     {},
     400,
     "unknown parameter \"colour\""},
    {"TokenAndCellAtOnce", "POST", "/set?gauge=2&token=144&cell=itt2_on&value=1", "", {}, 400, "exactly one of"},
    {"NightNeitherOnNorOff", "POST", "/set?gauge=0&night=2", "", {}, 400, "outside 0 to 1"},
    {"PlayWithoutATimeline", "POST", "/timeline/play", "", {}, 409, "no timeline"},
    {"OverLongURL", "GET", long_path, "", {}, 400, "URL too long"},
    {"OverLongBody", "POST", "/set", long_body, {}, 400, "body too long"},
    {"ChangeFromAnotherSite",
     "POST",
     "/set?gauge=0&token=138&value=1",
     "",
     {{"Origin", "http://elsewhere.example"}},
     403,
     "refused"},
    {"HostOfAnotherName", "GET", "/", "", {{"Host", "rebound.example"}}, 400, "is not this machine"},
};

// The policy every answer carries: no page may frame it, and a page of it runs only its own
// scripts and styles and talks to its own origin alone.
void expect_page_policy(const httplib::Response& r, const std::string& what) {
  EXPECT_EQ(r.get_header_value_count("X-Frame-Options"), 1u) << what;
  EXPECT_EQ(r.get_header_value("X-Frame-Options"), "DENY") << what;
  EXPECT_EQ(r.get_header_value_count("Content-Security-Policy"), 1u) << what;
  const std::string policy = r.get_header_value("Content-Security-Policy");
  for (const char* directive :
       {"default-src 'none'", "script-src 'self'", "style-src 'self'", "connect-src 'self'", "frame-ancestors 'none'"})
    EXPECT_NE(policy.find(directive), std::string::npos) << what << ": " << policy;
}

class LiveViewRefuses : public LiveView, public testing::WithParamInterface<BadRequest> {};

TEST_P(LiveViewRefuses, WithAShortReasonAndKeepsServing) {
  const BadRequest& b = GetParam();
  start();
  const auto c = client();
  const auto r = std::string(b.method) == "GET"
                     ? c->Get(b.target.c_str(), b.headers)
                     : c->Post(b.target.c_str(), b.headers, b.body, "application/x-www-form-urlencoded");
  ASSERT_TRUE(r) << "no answer";
  EXPECT_EQ(r->status, b.status) << r->body;
  EXPECT_NE(r->body.find(b.reason), std::string::npos) << "reason: " << r->body;
  EXPECT_LT(r->body.size(), 200u) << "not a short reason: " << r->body;
  expect_page_policy(*r, "the refusal");
  const auto page = client()->Get("/");
  ASSERT_TRUE(page) << "the server stopped answering";
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<title>gauge-bench live view</title>"), std::string::npos);
  EXPECT_NE(post("/set?gauge=0&token=138&value=4000"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, LiveViewRefuses, testing::ValuesIn(bad_requests),
                         [](const testing::TestParamInfo<BadRequest>& info) { return std::string(info.param.name); });

TEST_F(LiveView, EveryAnswerForbidsFramingAndForeignScripts) {
  start();
  const auto c = client();
  for (const char* target :
       {"/", "/live.js", "/live.css", "/icon.svg", "/controls.json", "/state.json", "/frame/0.png"}) {
    const auto r = c->Get(target);
    ASSERT_TRUE(r) << target;
    EXPECT_EQ(r->status, 200) << target;
    expect_page_policy(*r, target);
  }
  const auto changed = c->Post("/set?gauge=0&token=138&value=1", "", "application/x-www-form-urlencoded");
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, 200) << changed->body;
  expect_page_policy(*changed, "a change");
  // The event stream's head, read until the first event.
  httplib::Headers stream_headers;
  int stream_status = 0;
  c->Get(
      "/events",
      [&](const httplib::Response& r) {
        stream_status = r.status;
        stream_headers = r.headers;
        return true;
      },
      [](const char*, size_t) { return false; });
  EXPECT_EQ(stream_status, 200);
  httplib::Response stream;
  stream.headers = stream_headers;
  expect_page_policy(stream, "/events");
}

// Reads /events until a frame of `gauge` has shown `change` (set once known); counts the client as
// following once its first event has come. The frame may come before the change's number is
// known, so the latest change shown is kept and compared at every event after it.
bool follow_until_frame(httplib::Client& c, size_t gauge, const std::atomic<uint64_t>& change,
                        std::atomic<int>& following) {
  std::string buffer;
  bool counted = false, seen = false;
  uint64_t shown = 0;
  c.Get("/events", [&](const char* data, size_t length) {
    buffer.append(data, length);
    for (size_t end; (end = buffer.find("\n\n")) != std::string::npos; buffer.erase(0, end + 2)) {
      if (!counted) {
        counted = true;
        ++following;
      }
      const std::string prefix = "event: frame\ndata: ";
      if (buffer.rfind(prefix, 0) == 0) {
        const auto data = nlohmann::json::parse(buffer.substr(prefix.size(), end - prefix.size()));
        if (data["gauge"] == gauge) shown = std::max(shown, data["change"].get<uint64_t>());
      }
      const uint64_t wanted = change.load();
      if (wanted != 0 && shown >= wanted) {
        seen = true;
        return false;
      }
    }
    return true;
  });
  return seen;
}

TEST_F(LiveView, ManyClientsFollowTheFramesWhileOthersChangeValues) {
  start();
  constexpr int viewers = 32;
  std::atomic<uint64_t> change{0};
  std::atomic<int> following{0}, saw_frame{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < viewers; ++i)
    threads.emplace_back([&] {
      auto c = client();
      if (follow_until_frame(*c, 0, change, following)) ++saw_frame;
    });
  // A generous bound: under ThreadSanitizer the first frames take many times as long.
  for (int attempt = 0; attempt < 6000 && following < viewers; ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(following.load(), viewers) << "not every viewer got the first frames";
  // Writers at once on every gauge; all are accepted.
  std::atomic<int> accepted{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 6; ++w)
    writers.emplace_back([&, w] {
      auto c = client();
      for (int i = 0; i < 40; ++i) {
        const std::string target = w % 3 == 0   ? "/set?gauge=0&token=138&value=" + std::to_string(i * 250)
                                   : w % 3 == 1 ? "/set?gauge=1&token=83&value=" + std::to_string(i * 9)
                                                : "/set?gauge=2&token=144&value=" + std::to_string(i * 400);
        const auto r = c->Post(target.c_str(), "", "application/x-www-form-urlencoded");
        if (r && r->status == 200) ++accepted;
      }
    });
  for (auto& w : writers) w.join();
  EXPECT_EQ(accepted.load(), 6 * 40);
  change = post("/set?gauge=0&token=138&value=9999");
  // A change to another gauge gives every viewer one more event, at which it compares what it
  // was shown with the change now known.
  EXPECT_NE(post("/set?gauge=2&token=144&value=5000"), 0u);
  for (auto& t : threads) t.join();
  EXPECT_EQ(saw_frame.load(), viewers) << "some viewers never got the last change's frame";
}

struct StopSignal {
  const char* name;
  int signal;
};

class LiveViewStops : public LiveView, public testing::WithParamInterface<StopSignal> {};

TEST_P(LiveViewStops, CleanlyOnTheSignalWithAViewerConnected) {
  start();
  std::atomic<bool> stream_open{false};
  std::thread viewer([&] {
    auto c = client();
    c->Get("/events", [&](const char*, size_t) {
      stream_open = true;
      return true;
    });
  });
  for (int attempt = 0; attempt < 500 && !stream_open; ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(stream_open);
  const auto status = server->stop(GetParam().signal, std::chrono::seconds(10));
  viewer.join();
  ASSERT_TRUE(status) << "still running 10 s after the signal";
  EXPECT_EQ(*status, 128 + GetParam().signal) << server->error_output();
  EXPECT_EQ(server->rest_of_output(), "gauge-bench serve: stopped\n");
  EXPECT_EQ(server->error_output(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, LiveViewStops,
                         testing::Values(StopSignal{"Interrupt", SIGINT}, StopSignal{"Terminate", SIGTERM},
                                         StopSignal{"HangUp", SIGHUP}),
                         [](const testing::TestParamInfo<StopSignal>& info) { return std::string(info.param.name); });

// A port another program holds fails before any gauge host starts: the host program given
// here notes each start in a file (the commands run without a sandbox, which would not let it).
TEST_F(LiveView, APortInUseIsAOneLineErrorBeforeAnyHostStarts) {
  bench::FileDescriptor taken(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken.get(), 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(taken.get(), reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));

  const std::string host = path("noting-host"), started = path("started");
  std::ofstream(host) << "#!/bin/sh\necho started >> '" << started << "'\nexec /bin/sleep 30\n";
  std::filesystem::permissions(host, std::filesystem::perms::owner_all);
  const EnvironmentSetting noting("GAUGE_HOST", host), no_sandbox("PATH", scratch.string());
  ServeProcess serve({"serve", "--port", port, module("Dravel"), module("Kestrune")}, path("serve.err"));
  const auto status = serve.wait(std::chrono::seconds(30));
  taken.close();
  ASSERT_TRUE(status) << "still running on a port in use";
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(serve.error_output(),
            "gauge-bench serve: cannot listen on 127.0.0.1 port " + port + ": the port is in use\n");
  EXPECT_FALSE(std::filesystem::exists(started)) << "a gauge host started before the port was found taken";
}

// Only an address beyond this machine warns that other machines may reach the view; every
// loopback address (the whole of 127.0.0.0/8, ::1, localhost) serves without the warning.
TEST_F(LiveView, ListeningBeyondLoopbackAloneWarns) {
  const struct {
    const char* listen;
    const char* host;  // the address in the URL it prints
    bool warns;
  } cases[] = {{"127.0.0.2", "127.0.0.2", false},
               {"localhost", "localhost", false},
               {"::1", "[::1]", false},
               {"0.0.0.0", "0.0.0.0", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listen);
    ServeProcess serve({"serve", "--port", "0", "--listen", c.listen, module("Dravel")}, path("serve.err"));
    ASSERT_NE(serve.port(), 0) << serve.error_output();
    EXPECT_NE(serve.first_line().find(std::string("http://") + c.host + ":"), std::string::npos) << serve.first_line();
    const bool warned = serve.error_output().find(std::string("warning: listening on ") + c.listen +
                                                  ", where other machines may reach") != std::string::npos;
    EXPECT_EQ(warned, c.warns) << serve.error_output();
    EXPECT_EQ(serve.stop(SIGINT, std::chrono::seconds(10)), 128 + SIGINT);
  }
}

TEST_F(LiveView, ListeningOnAnotherLoopbackAddressTakesItsName) {
  // 127.0.0.2 is a loopback address too, so the test reaches no network.
  ServeProcess serve({"serve", "--port", "0", "--listen", "127.0.0.2", module("Dravel")}, path("serve.err"));
  ASSERT_NE(serve.port(), 0) << serve.error_output();
  // The address it listens on is a name a request may give, beside this machine's own.
  httplib::Client c("127.0.0.2", serve.port());
  c.set_read_timeout(5);
  for (const std::string& host : {"127.0.0.2:" + std::to_string(serve.port()), std::string("localhost")}) {
    const auto r = c.Get("/state.json", {{"Host", host}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << host << ": " << r->body;
  }
  const auto r = c.Get("/state.json", {{"Host", "127.0.0.2.evil.example"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(serve.stop(SIGINT, std::chrono::seconds(10)), 128 + SIGINT);
}

}  // namespace
