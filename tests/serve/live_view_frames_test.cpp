// The picture the live view shows for a set of values is the PNG `gauge-bench render` writes for
// the same values, byte for byte: fetched as the gauge's frame, pushed as an event, and played
// from a timeline.
#include <atomic>
#include <fstream>
#include <set>

#include "tests/serve/live_view_fixture.h"

namespace {

struct FrameCase {
  const char* name;
  size_t gauge;
  const char* module;
  std::vector<std::string> changes;  // /set queries, in order
  std::vector<std::string> render_args;
};

const FrameCase frame_cases[] = {
    {"FuelFlow5000", 0, "Dravel", {"gauge=0&token=138&value=5000"}, {"--set", "138=5000"}},
    {"FuelFlowNotANumber", 0, "Dravel", {"gauge=0&token=138&value=nan"}, {"--set", "138=nan"}},
    {"FuelFlowPastTheScaleAtNight",
     0,
     "Dravel",
     {"gauge=0&token=138&value=1e9", "gauge=0&night=1"},
     {"--set", "138=1e9", "--night"}},
    {"FlightDisplayClimbingInABank",
     1,
     "Kestrune",
     {"gauge=1&token=78&value=12.5", "gauge=1&token=80&value=-20", "gauge=1&token=83&value=90",
      "gauge=1&token=61&value=87.9", "gauge=1&token=73&value=-12.3"},
     {"--set", "78=12.5", "--set", "80=-20", "--set", "83=90", "--set", "61=87.9", "--set", "73=-12.3"}},
    {"FlightDisplayReadoutsAtInfinity",
     1,
     "Kestrune",
     {"gauge=1&token=61&value=inf", "gauge=1&token=73&value=-Infinity"},
     {"--set", "61=inf", "--set", "73=-inf"}},
    {"TurbineTemperatureLitAtNight",
     2,
     "Ombrisk",
     {"gauge=2&token=144&value=8000", "gauge=2&cell=itt2_on&value=1", "gauge=2&night=1"},
     {"--set", "144=8000", "--named", "itt2_on=1", "--night"}},
    // After the lit variant and back, the gauge is what a fresh one draws with the cell at 0.
    {"TurbineTemperatureLitThenUnlitPastTheScale",
     2,
     "Ombrisk",
     {"gauge=2&cell=itt2_on&value=1", "gauge=2&token=144&value=20000", "gauge=2&cell=itt2_on&value=0"},
     {"--set", "144=20000", "--named", "itt2_on=0"}},
};

class LiveViewFrame : public LiveView, public testing::WithParamInterface<FrameCase> {};

TEST_P(LiveViewFrame, EqualsThePictureRenderWritesForTheSameValues) {
  const FrameCase& c = GetParam();
  start();
  uint64_t change = 0;
  for (const std::string& query : c.changes) change = post("/set?" + query);
  const std::string shown = frame_showing(c.gauge, change);
  const std::string expected = rendered(c.module, c.render_args);
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(shown == expected) << "the frame (" << shown.size() << " bytes) differs from render's picture ("
                                 << expected.size() << " bytes)";
}

INSTANTIATE_TEST_SUITE_P(Cases, LiveViewFrame, testing::ValuesIn(frame_cases),
                         [](const testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

// A new viewer's first frame of a gauge is the whole picture, render's bytes; the frames after it
// are the rectangles that changed, each inside the picture.
TEST_F(LiveView, FramesPushedAsEventsAreThePicturesRenderWrites) {
  start();
  const uint64_t change = post("/set?gauge=0&token=138&value=2500");
  frame_showing(0, change);
  std::string buffer, pushed;
  const auto r = client()->Get("/events", [&](const char* data, size_t length) {
    buffer.append(data, length);
    for (size_t end; (end = buffer.find("\n\n")) != std::string::npos; buffer.erase(0, end + 2)) {
      const std::string event = buffer.substr(0, end);
      const std::string prefix = "event: frame\ndata: ";
      if (event.rfind(prefix, 0) != 0) continue;
      const auto data_json = nlohmann::json::parse(event.substr(prefix.size()));
      if (data_json["gauge"] == 0 && data_json["change"].get<uint64_t>() >= change) {
        pushed = from_base64(data_json["png"].get<std::string>());
        return false;
      }
    }
    return true;
  });
  ASSERT_FALSE(pushed.empty()) << "no frame for the change came on /events";
  EXPECT_TRUE(pushed == rendered("Dravel", {"--set", "138=2500"})) << "the pushed frame differs from render's picture";
}

TEST_F(LiveView, AFrameAfterTheFirstIsTheRectangleThatChanged) {
  start();
  std::atomic<uint64_t> wanted{0};
  std::vector<nlohmann::json> frames;
  std::thread viewer([&] {
    std::string buffer;
    client()->Get("/events", [&](const char* data, size_t length) {
      buffer.append(data, length);
      for (size_t end; (end = buffer.find("\n\n")) != std::string::npos; buffer.erase(0, end + 2)) {
        const std::string prefix = "event: frame\ndata: ";
        if (buffer.rfind(prefix, 0) != 0) continue;
        auto f = nlohmann::json::parse(buffer.substr(prefix.size(), end - prefix.size()));
        if (f["gauge"] != 0) continue;
        frames.push_back(f);
        if (wanted != 0 && f["change"].get<uint64_t>() >= wanted) return false;
      }
      return true;
    });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  wanted = post("/set?gauge=0&token=138&value=2000");
  viewer.join();
  ASSERT_GE(frames.size(), 2u);
  const auto& first = frames.front();
  EXPECT_EQ(first["x"], 0);
  EXPECT_EQ(first["y"], 0);
  const auto& last = frames.back();
  const int x = last["x"], y = last["y"], w = last["width"], h = last["height"];
  EXPECT_GT(w * h, 0);
  EXPECT_LT(w * h, first["width"].get<int>() * first["height"].get<int>()) << "the whole picture sent again";
  EXPECT_LE(x + w, first["width"].get<int>());
  EXPECT_LE(y + h, first["height"].get<int>());
}

// Row 20 of the test timeline: 1.00 s, fuel flow 6000, pitch 10, bank -20, heading 60, readouts
// 160 and 2100, turbine temperature 11000, the lighting cell on.
TEST_F(LiveView, ATimelineRowShowsWhatRenderDrawsForItsValues) {
  start({"--timeline", timeline_file()});
  const auto r = client()->Post("/timeline/seek?row=20", "", "application/x-www-form-urlencoded");
  ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
  const uint64_t change = nlohmann::json::parse(r->body).at("change").get<uint64_t>();
  EXPECT_TRUE(frame_showing(0, change) == rendered("Dravel", {"--set", "138=6000"}));
  EXPECT_TRUE(frame_showing(1, change) == rendered("Kestrune", {"--set", "78=10", "--set", "80=-20", "--set", "83=60",
                                                                "--set", "61=160", "--set", "73=2100"}));
  EXPECT_TRUE(frame_showing(2, change) == rendered("Ombrisk", {"--set", "144=11000", "--named", "itt2_on=1"}));
}

// The test timeline lasts 1.5 s over 31 rows; played, the rows advance in order and stop at the last.
TEST_F(LiveView, PlayingATimelineAdvancesItsRowsInRealTimeAndStopsAtTheEnd) {
  start({"--timeline", timeline_file()});
  post("/timeline/play");
  const auto c = client();
  std::vector<int> rows;
  bool playing = true;
  const auto started = std::chrono::steady_clock::now();
  for (int attempt = 0; attempt < 1000 && playing; ++attempt) {
    const auto r = c->Get("/state.json");
    ASSERT_TRUE(r && r->status == 200);
    const auto timeline = nlohmann::json::parse(r->body).at("timeline");
    rows.push_back(timeline.at("row").get<int>());
    playing = timeline.at("playing").get<bool>();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_FALSE(playing) << "still playing after 10 s";
  EXPECT_EQ(rows.back(), 30);
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end())) << "the rows went back while playing";
  // Rows between the first and the last are seen on the way; how many depends on the machine.
  EXPECT_GE(std::set<int>(rows.begin(), rows.end()).size(), 3u) << "no row seen between the first and the last";
  EXPECT_GE(took, 1.4) << "played faster than the rows' times";
  const uint64_t change = nlohmann::json::parse(c->Get("/state.json")->body).at("change").get<uint64_t>();
  EXPECT_TRUE(frame_showing(0, change) == rendered("Dravel", {"--set", "138=8000"}));
}

nlohmann::json timeline_state(const httplib::Client& c) {
  return nlohmann::json::parse(const_cast<httplib::Client&>(c).Get("/state.json")->body);
}

// Rows far apart: play shows the next row at once rather than after its gap; a step pauses and
// moves one row either way; the speed holds between its limits.
TEST_F(LiveView, PlayShowsTheNextRowAtOnceAndStepsAndSpeedsAreKept) {
  { std::ofstream(path("slow.csv")) << "time,138\n0,1000\n100,2000\n200,3000\n"; }
  start({"--timeline", path("slow.csv")});
  const auto c = client();
  const uint64_t played = post("/timeline/play");
  EXPECT_EQ(timeline_state(*c)["timeline"]["row"], 1);
  EXPECT_TRUE(frame_showing(0, played) == rendered("Dravel", {"--set", "138=2000"}));
  post("/timeline/step");
  auto t = timeline_state(*c)["timeline"];
  EXPECT_EQ(t["row"], 2);
  EXPECT_FALSE(t["playing"].get<bool>());
  post("/timeline/step?by=-2");
  EXPECT_EQ(timeline_state(*c)["timeline"]["row"], 0);
  post("/timeline/step?by=-1");
  EXPECT_EQ(timeline_state(*c)["timeline"]["row"], 0) << "a step before the first row";
  for (const char* speed : {"0.25", "8"}) {
    post(std::string("/timeline/speed?value=") + speed);
    EXPECT_EQ(timeline_state(*c)["timeline"]["speed"].get<double>(), std::stod(speed));
  }
  for (const char* speed : {"0.2", "9", "nan", "0"}) {
    const auto r =
        c->Post((std::string("/timeline/speed?value=") + speed).c_str(), "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << speed;
    EXPECT_NE(r->body.find("outside 0.25 to 8"), std::string::npos) << r->body;
  }
}

// Looping at 8x the test timeline (1.5 s) comes back to its first rows while it plays on.
TEST_F(LiveView, ALoopingTimelinePlaysFromTheStartAgain) {
  start({"--timeline", timeline_file()});
  post("/timeline/speed?value=8");
  post("/timeline/loop?on=1");
  post("/timeline/play");
  const auto c = client();
  int highest = 0;
  bool wrapped = false;
  for (int attempt = 0; attempt < 500 && !wrapped; ++attempt) {
    const auto t = timeline_state(*c)["timeline"];
    ASSERT_TRUE(t["playing"].get<bool>()) << "a looping timeline stopped";
    const int row = t["row"];
    wrapped = row < highest && highest >= 20;
    highest = std::max(highest, row);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(wrapped) << "the rows never came back to the start; highest " << highest;
  post("/timeline/pause");
}

// A value set by hand that a row then replaces is noted once, naming the column.
TEST_F(LiveView, TheTimelineTakingOverAHandSetValueIsNoted) {
  start({"--timeline", timeline_file()});
  post("/set?gauge=0&token=138&value=4321");
  const uint64_t seeked = post("/timeline/seek?row=5");
  const auto notices = timeline_state(*client())["notices"];
  ASSERT_EQ(notices.size(), 1u) << notices;
  const std::string text = notices[0]["text"];
  EXPECT_NE(text.find("138"), std::string::npos) << text;
  EXPECT_NE(text.find("set by hand"), std::string::npos) << text;
  EXPECT_LE(notices[0]["change"].get<uint64_t>(), seeked);
  post("/timeline/seek?row=6");
  EXPECT_EQ(timeline_state(*client())["notices"].size(), 1u) << "noted again without a new value by hand";
}

}  // namespace
