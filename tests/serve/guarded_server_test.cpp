// The live view's server against a fault inside an event stream: a provider that throws ends its
// own stream (telling the client why where it can), never the server, which goes on answering.
#include "bench/serve/guarded_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// A GuardedServer on a free loopback port, run on a thread of its own for the test.
class RunningServer {
 public:
  explicit RunningServer(bench::serve::GuardedServer& server) : server_(server) {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~RunningServer() {
    // Stopped once it runs: a stop before the thread listens would leave it listening.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!server_.is_running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }

 private:
  bench::serve::GuardedServer& server_;
  int port_ = 0;
  std::thread thread_;
};

// Everything the stream at `path` sends until it ends (a stream that ends at a fault ends without
// its last chunk, which the client library counts as an error; the bytes are what matter).
std::string streamed(int port, const std::string& path) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30);
  std::string body;
  client.Get(path.c_str(), [&](const char* data, size_t length) {
    body.append(data, length);
    return true;
  });
  return body;
}

// A stream that sends one event and then fails on its next turn, as a stream whose state cannot
// be written does.
httplib::ContentProviderWithoutLength failing_after_one_event() {
  return [turn = 0](size_t, httplib::DataSink& sink) mutable {
    if (turn++ == 0) {
      static constexpr char event[] = "event: state\ndata: {}\n\n";
      return sink.write(event, sizeof event - 1);
    }
    throw std::runtime_error("the state cannot be written\nfor this viewer");
  };
}

TEST(GuardedServer, AFaultInAStreamEndsThatStreamWithItsReasonAndTheServerGoesOn) {
  bench::serve::GuardedServer server;
  server.Get("/events", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/event-stream", bench::serve::guarded_stream(failing_after_one_event()));
  });
  server.Get("/alive", [](const httplib::Request&, httplib::Response& res) { res.set_content("yes", "text/plain"); });
  RunningServer running(server);
  for (int viewer = 0; viewer < 3; ++viewer) {
    const std::string body = streamed(running.port(), "/events");
    EXPECT_EQ(body,
              "event: state\ndata: {}\n\n"
              "event: fault\ndata: the state cannot be written\\x0Afor this viewer\n\n")
        << "viewer " << viewer;
  }
  httplib::Client client("127.0.0.1", running.port());
  const auto alive = client.Get("/alive");
  ASSERT_TRUE(alive) << "the server no longer answers";
  EXPECT_EQ(alive->body, "yes");
}

// A provider without the guard that throws all the same: its connection ends, the server does not.
TEST(GuardedServer, AnUnguardedProviderThatThrowsEndsItsConnectionOnly) {
  bench::serve::GuardedServer server;
  server.Get("/events", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/event-stream", failing_after_one_event());
  });
  server.Get("/alive", [](const httplib::Request&, httplib::Response& res) { res.set_content("yes", "text/plain"); });
  RunningServer running(server);
  for (int viewer = 0; viewer < 3; ++viewer)
    EXPECT_EQ(streamed(running.port(), "/events"), "event: state\ndata: {}\n\n") << "viewer " << viewer;
  httplib::Client client("127.0.0.1", running.port());
  const auto alive = client.Get("/alive");
  ASSERT_TRUE(alive) << "the server no longer answers";
  EXPECT_EQ(alive->body, "yes");
}

}  // namespace
