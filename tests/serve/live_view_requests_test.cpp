// The live view under malformed and hostile requests, many clients, signals and a taken port:
// every refusal is a 400, 403, 404 or 409 with a short reason, and the server keeps serving.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>

#include "bench/sys/file_descriptor.h"

#include "tests/serve/live_view_fixture.h"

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
  const auto page = client()->Get("/");
  ASSERT_TRUE(page) << "the server stopped answering";
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<title>gauge-bench live view</title>"), std::string::npos);
  EXPECT_NE(post("/set?gauge=0&token=138&value=4000"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, LiveViewRefuses, testing::ValuesIn(bad_requests),
                         [](const testing::TestParamInfo<BadRequest>& info) { return std::string(info.param.name); });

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

TEST_F(LiveView, APortInUseIsAOneLineError) {
  bench::FileDescriptor taken(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken.get(), 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(taken.get(), reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));

  ServeProcess serve({"serve", "--port", port, module("Dravel")}, path("serve.err"));
  const auto status = serve.wait(std::chrono::seconds(10));
  taken.close();
  ASSERT_TRUE(status) << "still running on a port in use";
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(serve.error_output(),
            "gauge-bench serve: cannot listen on 127.0.0.1 port " + port + ": the port is in use\n");
}

TEST_F(LiveView, ListeningOnAnotherAddressWarns) {
  // 127.0.0.2 is a loopback address too, so the test reaches no network.
  ServeProcess serve({"serve", "--port", "0", "--listen", "127.0.0.2", module("Dravel")}, path("serve.err"));
  ASSERT_NE(serve.port(), 0) << serve.error_output();
  EXPECT_NE(serve.first_line().find("http://127.0.0.2:"), std::string::npos) << serve.first_line();
  EXPECT_NE(serve.error_output().find("warning: listening on 127.0.0.2"), std::string::npos) << serve.error_output();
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
