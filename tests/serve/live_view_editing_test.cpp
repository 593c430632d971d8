// serve --panel PANEL.cfg --edit spoken to over HTTP: the edit requests exist only with --edit,
// pass the view's Host and Origin checks, write nothing but the file named and its .bak, and a
// gauge that moves keeps running in its host; the modules of the gauges folder are offered with
// a picture each.
#include <signal.h>
#include <sys/types.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "tests/serve/live_view_fixture.h"

namespace {

const std::string panel_text =
    "[Window00]\nfile=panel_background.bmp\nsize_mm=1010,481\ngauge00=Dravel!SDK.FUEL, 10,10\n"
    "gauge01=Ombrisk!KMV PT67R ITT 1, 745,10\n";

class EditedPanelView : public LiveView {
 protected:
  // The panel's own folder, apart from the scratch files of the tests.
  std::filesystem::path panel_dir() const { return scratch / "panel"; }
  std::string config() const { return (panel_dir() / "PANEL.cfg").string(); }
  std::string gauges_dir() const { return std::filesystem::path(module("Dravel")).parent_path().string(); }
  std::string on_disk(const std::string& name = "PANEL.cfg") const {
    std::ifstream in(panel_dir() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void start_editing(std::vector<std::string> extra = {"--edit"}) {
    std::filesystem::create_directory(panel_dir());
    std::ofstream(config(), std::ios::binary) << panel_text;
    std::filesystem::copy_file(test_paths::source_dir() + "/examples/panel/panel_background.bmp",
                               panel_dir() / "panel_background.bmp");
    std::vector<std::string> args{"serve", "--port", "0", "--panel", config(), "--gauges", gauges_dir()};
    args.insert(args.end(), extra.begin(), extra.end());
    server = std::make_unique<ServeProcess>(args, path("serve.err"));
    ASSERT_NE(server->port(), 0) << server->first_line() << "; stderr: " << server->error_output();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(server->port()); }
  httplib::Result post_from(const std::string& target, const httplib::Headers& headers) const {
    return client()->Post(target.c_str(), headers, "", "application/x-www-form-urlencoded");
  }
  httplib::Result post_from_page(const std::string& target) const {
    return post_from(target, {{"Origin", origin()}, {"Sec-Fetch-Site", "same-origin"}});
  }
  // The processes the server started (its gauge hosts, or the sandboxes they run in).
  std::set<pid_t> children() const {
    std::set<pid_t> found;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      std::ifstream stat(e.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      // pid (comm) state ppid ...: the command name may hold spaces, so read after its ")".
      std::istringstream rest(line.substr(line.rfind(')') + 1));
      char state = 0;
      pid_t parent = 0;
      if (rest >> state >> parent && parent == server->pid()) found.insert(std::stoi(e.path().filename().string()));
    }
    return found;
  }
  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(panel_dir()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(EditedPanelView, WithoutEditThereIsNoEditing) {
  start_editing({});
  for (const char* target : {"/edit/place?window=0&gauge=0&x=1&y=1", "/edit/save"}) {
    const auto r = post_from_page(target);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404) << target;
  }
  EXPECT_EQ(client()->Get("/edit/state.json")->status, 404);
  EXPECT_EQ(on_disk(), panel_text);
  const ProgramResult alone = run_program(GAUGE_BENCH_PATH, {"serve", "--edit", "--port", "0"}, scratch.string());
  EXPECT_EQ(alone.exit_code, 2);
  EXPECT_NE(alone.err.find("--edit goes with --panel"), std::string::npos) << alone.err;
}

struct RefusedCase {
  const char* name;
  httplib::Headers headers;
  int status;
};

const RefusedCase refused_cases[] = {
    {"AnotherOrigin", {{"Origin", "http://elsewhere.example"}}, 403},
    {"AnotherSite", {{"Sec-Fetch-Site", "cross-site"}}, 403},
    {"AnotherPortOfThisMachine", {{"Origin", "http://127.0.0.1:1"}, {"Sec-Fetch-Site", "same-site"}}, 403},
    {"ANameThatIsNotThisMachine", {{"Host", "127.0.0.1.elsewhere.example"}}, 400},
};

class EditedPanelRefused : public EditedPanelView, public testing::WithParamInterface<RefusedCase> {};

TEST_P(EditedPanelRefused, EditsAndSavesFromElsewhereChangeNothing) {
  start_editing();
  for (const char* target : {"/edit/place?window=0&gauge=0&x=400&y=200", "/edit/remove?window=0&gauge=1",
                             "/edit/property?window=0&name=file&value=other.bmp", "/edit/save", "/edit/undo"}) {
    const auto r = post_from(target, GetParam().headers);
    ASSERT_TRUE(r) << target;
    EXPECT_EQ(r->status, GetParam().status) << target << ": " << r->body;
  }
  const auto state = nlohmann::json::parse(client()->Get("/edit/state.json")->body);
  EXPECT_EQ(state["revision"], 0);
  EXPECT_EQ(on_disk(), panel_text);
  EXPECT_EQ(folder(), (std::vector<std::string>{"PANEL.cfg", "panel_background.bmp"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, EditedPanelRefused, testing::ValuesIn(refused_cases),
                         [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// A gauge moved goes on in its host: the value set before the move is what its frames show
// after, as render draws it; the save writes the file named and its .bak, nothing else.
TEST_F(EditedPanelView, AMovedGaugeRunsOnAndTheSaveWritesOnlyTheFileAndItsBak) {
  start_editing();
  post("/set?gauge=0&token=138&value=6500");
  const std::set<pid_t> hosts = children();
  ASSERT_EQ(hosts.size(), 2u) << "one gauge host per gauge line";
  const auto moved = post_from_page("/edit/place?window=0&gauge=0&x=40&y=12");
  ASSERT_TRUE(moved && moved->status == 200) << (moved ? moved->body : "no answer");
  EXPECT_EQ(children(), hosts) << "the gauges went on in the hosts they had";
  const auto window = nlohmann::json::parse(client()->Get("/controls.json")->body)["windows"][0];
  EXPECT_EQ(window["gauges"][0]["x"], 40);
  EXPECT_EQ(nlohmann::json::parse(client()->Get("/state.json")->body)["gauges"][0]["values"]["138"], 6500.0);
  const uint64_t change = post("/set?gauge=1&token=144&value=4550");
  EXPECT_TRUE(frame_showing(0, change) == rendered("Dravel", {"--set", "138=6500", "--ground", "none"}));
  EXPECT_TRUE(frame_showing(1, change) == rendered("Ombrisk", {"--set", "144=4550", "--ground", "none"}));
  const auto saved = post_from_page("/edit/save");
  ASSERT_TRUE(saved && saved->status == 200);
  EXPECT_EQ(nlohmann::json::parse(saved->body)["result"], "saved") << saved->body;
  EXPECT_EQ(on_disk(),
            "[Window00]\nfile=panel_background.bmp\nsize_mm=1010,481\ngauge00=Dravel!SDK.FUEL, 40,12\n"
            "gauge01=Ombrisk!KMV PT67R ITT 1, 745,10\n");
  EXPECT_EQ(on_disk("PANEL.cfg.bak"), panel_text);
  EXPECT_EQ(folder(), (std::vector<std::string>{"PANEL.cfg", "PANEL.cfg.bak", "panel_background.bmp"}));
}

// What the configuration would not take is refused with the reader's or the panel's message,
// and leaves the text and the view as they were: a background outside the configuration's
// folder, a size that is no number, a module the folder does not hold.
TEST_F(EditedPanelView, AnEditThePanelCannotTakeIsRefusedWithItsReason) {
  start_editing();
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"/edit/property?window=0&name=file&value=../panel_background.bmp", "file="},
      {"/edit/property?window=0&name=size_mm&value=wide", "size_mm"},
      {"/edit/property?window=0&name=file&value=missing.bmp", "missing.bmp"},
      {"/edit/place?window=0&gauge=0&x=1&y=1&height=9", "height goes with width"},
      {"/edit/place?window=0&gauge=7&x=1&y=1", "gauge07"},
      {"/edit/add?window=0&module=99&x=1&y=1", "no module 99"},
  };
  for (const auto& [target, reason] : refused) {
    const auto r = post_from_page(target);
    ASSERT_TRUE(r) << target;
    EXPECT_GE(r->status, 400) << target;
    EXPECT_NE(r->body.find(reason), std::string::npos) << target << ": " << r->body;
  }
  const auto state = nlohmann::json::parse(client()->Get("/edit/state.json")->body);
  EXPECT_EQ(state["revision"], 0);
  EXPECT_EQ(state["generation"], 1) << "the view was never built again";
}

// A panel is built from a window with nothing on it: its view serves its state and events, and
// the first gauge added runs.
TEST_F(EditedPanelView, AWindowWithoutAGaugeIsServedAndTakesOne) {
  start_editing();
  for (const char* target : {"/edit/remove?window=0&gauge=0", "/edit/remove?window=0&gauge=1"})
    ASSERT_EQ(post_from_page(target)->status, 200) << target;
  std::string first_state;
  client()->Get("/events", [&](const char* data, size_t length) {
    first_state.append(data, length);
    return first_state.find("event: state") == std::string::npos;
  });
  EXPECT_NE(first_state.find("\"generation\":3"), std::string::npos) << first_state;
  EXPECT_EQ(client()->Get("/state.json")->status, 200);
  const auto added = post_from_page("/edit/add?window=0&module=0&x=5&y=5");
  ASSERT_TRUE(added && added->status == 200) << (added ? added->body : "");
  const uint64_t change = post("/set?token=138&value=2500");
  EXPECT_TRUE(frame_showing(0, change) == rendered("Dravel", {"--set", "138=2500", "--ground", "none"}));
}

// A gauge added from the folder runs in a host that a thread of the server started, and that
// thread may end before the server: the host runs on until the server ends the gauge.
TEST_F(EditedPanelView, AnAddedGaugeRunsUntilTheServerEndsIt) {
  start_editing();
  const auto added = post_from_page("/edit/add?window=0&module=1&x=300&y=10");
  ASSERT_TRUE(added && added->status == 200) << (added ? added->body : "");
  const uint64_t change = post("/set?token=83&value=90");
  EXPECT_TRUE(frame_showing(2, change) == rendered("Kestrune", {"--set", "83=90", "--ground", "none"}));
  EXPECT_EQ(server->stop(SIGTERM, std::chrono::seconds(60)), 128 + SIGTERM) << server->error_output();
  EXPECT_EQ(server->error_output().find("the gauge host ended"), std::string::npos) << server->error_output();
}

TEST_F(EditedPanelView, TheGaugesFolderIsOfferedWithAPictureOfEachGauge) {
  start_editing();
  const auto modules = nlohmann::json::parse(client()->Get("/edit/modules.json")->body);
  ASSERT_EQ(modules.size(), 3u) << modules;
  EXPECT_EQ(modules[0]["name"], "Dravel!SDK.FUEL");
  EXPECT_EQ(modules[1]["gauge"], "v62_Kestrune");
  EXPECT_EQ(modules[2]["width"], 255);
  for (size_t m = 0; m < modules.size(); ++m) {
    const auto picture = client()->Get(("/edit/module/" + std::to_string(m) + ".png").c_str());
    ASSERT_TRUE(picture && picture->status == 200) << m;
    ASSERT_GE(picture->body.size(), 24u);
    const auto side = [&](size_t at) {
      return uint32_t(uint8_t(picture->body[at])) << 24 | uint32_t(uint8_t(picture->body[at + 1])) << 16 |
             uint32_t(uint8_t(picture->body[at + 2])) << 8 | uint32_t(uint8_t(picture->body[at + 3]));
    };
    EXPECT_EQ(std::max(side(16), side(20)), 96u) << "module " << m << "'s picture is at most 96 a side";
  }
  EXPECT_EQ(client()->Get("/edit/module/3.png")->status, 404);
  const auto added = post_from_page("/edit/add?window=0&module=1&x=330&y=10");
  ASSERT_TRUE(added && added->status == 200) << (added ? added->body : "");
  EXPECT_EQ(nlohmann::json::parse(added->body)["added"]["gauge"], 2);
  EXPECT_EQ(nlohmann::json::parse(client()->Get("/controls.json")->body)["gauges"].size(), 3u);
}

}  // namespace
