// serve --panel: the windows of a panel configuration live, each gauge line its own gauge host at
// its place, the panel's named cells shared by the gauges that register them.
#include <cairo.h>

#include <cstring>
#include <fstream>

#include "bench/draw/cairo_handles.h"

#include "tests/serve/live_view_fixture.h"

namespace {

// PNG bytes decoded as Cairo reads them (premultiplied ARGB32, as the bench draws).
bench::SurfaceHandle decoded(const std::string& png) {
  struct Reader {
    const std::string& bytes;
    size_t at = 0;
  } reader{png};
  return bench::SurfaceHandle(cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        if (r->at + length > r->bytes.size()) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, r->bytes.data() + r->at, length);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader));
}

// The pixels of `part` that differ from those of `whole` at (x, y) onward, by more than
// `levels` in some channel.
int differing_pixels(cairo_surface_t* part, cairo_surface_t* whole, int x, int y, int levels = 0) {
  const int width = cairo_image_surface_get_width(part), height = cairo_image_surface_get_height(part);
  int differ = 0;
  for (int row = 0; row < height; ++row) {
    const auto* a = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(part) +
                                                      row * cairo_image_surface_get_stride(part));
    const auto* b = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(whole) +
                                                      (y + row) * cairo_image_surface_get_stride(whole)) +
                    x;
    for (int col = 0; col < width; ++col) {
      int most = 0;
      for (int shift : {24, 16, 8, 0})
        most = std::max(most, std::abs(int((a[col] >> shift) & 0xFF) - int((b[col] >> shift) & 0xFF)));
      differ += most > levels;
    }
  }
  return differ;
}

// The width and height a PNG's header states.
std::pair<uint32_t, uint32_t> png_size(const std::string& png) {
  const auto be32 = [&](size_t at) {
    return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
           uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
  };
  return png.size() >= 24 && png.compare(12, 4, "IHDR") == 0 ? std::pair{be32(16), be32(20)} : std::pair{0u, 0u};
}

class LivePanelView : public LiveView {
 protected:
  std::string gauges_dir() const { return std::filesystem::path(module("Dravel")).parent_path().string(); }
  void start_panel(const std::string& config, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"serve", "--port", "0", "--panel", config, "--gauges", gauges_dir()};
    args.insert(args.end(), extra.begin(), extra.end());
    server = std::make_unique<ServeProcess>(args, path("serve.err"));
    ASSERT_NE(server->port(), 0) << server->first_line() << "; stderr: " << server->error_output();
  }
  nlohmann::json get_json(const std::string& target) const {
    const auto r = client()->Get(target.c_str());
    EXPECT_TRUE(r && r->status == 200) << target;
    return r ? nlohmann::json::parse(r->body) : nlohmann::json();
  }
};

// The example panel: its one window, the three gauges at their places at their own sizes, each
// showing what render draws on no ground, for the page to lay over the window's background.
TEST_F(LivePanelView, ShowsTheExamplePanelsGaugesAtTheirPlaces) {
  start_panel(test_paths::source_dir() + "/examples/panel/panel.cfg");
  const auto controls = get_json("/controls.json");
  ASSERT_EQ(controls["windows"].size(), 1u) << controls["windows"];
  const auto& window = controls["windows"][0];
  EXPECT_EQ(window["name"], "[Window00]");
  EXPECT_EQ(window["width"], 1010);
  EXPECT_EQ(window["height"], 481);
  const std::vector<std::array<int, 5>> places{{0, 10, 10, 311, 302}, {1, 330, 10, 407, 461}, {2, 745, 10, 255, 255}};
  ASSERT_EQ(window["gauges"].size(), places.size());
  for (size_t i = 0; i < places.size(); ++i) {
    const auto& p = window["gauges"][i];
    EXPECT_EQ((std::array<int, 5>{p["gauge"], p["x"], p["y"], p["width"], p["height"]}), places[i]) << p;
  }
  EXPECT_EQ(controls["gauges"][1]["name"], "v62_Kestrune");
  const uint64_t change = post("/set?gauge=0&token=138&value=4800");
  EXPECT_TRUE(frame_showing(0, change) == rendered("Dravel", {"--set", "138=4800", "--ground", "none"}));
  EXPECT_TRUE(frame_showing(2, change) == rendered("Ombrisk", {"--ground", "none"}));
  for (const char* night : {"", "?night=1"}) {
    const auto r = client()->Get((std::string(window["background"]) + night).c_str());
    ASSERT_TRUE(r && r->status == 200) << night;
    EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(png_size(r->body), (std::pair<uint32_t, uint32_t>{1010, 481})) << night;
  }
  EXPECT_EQ(client()->Get("/window/1/background.png")->status, 404);
}

// A twin's two turbine temperatures: the same gauge twice, the second scaled down, and the
// lighting cell set on one reaching both. A gauge scaled to its place (both, at --scale 2) laid
// over the window's background, as the page lays it, shows as `gauge-bench panel` draws it there.
TEST_F(LivePanelView, TheSameGaugeTwiceSharesThePanelsNamedCell) {
  {
    std::ofstream(path("twin.cfg")) << "[Window00]\r\nsize_mm=600,300\r\nident=TWIN\r\n"
                                       "gauge00=Ombrisk!KMV PT67R ITT 1, 10,10\r\n"
                                       "gauge01=ombrisk!KMV PT67R ITT 1, 300,20, 128\r\n";
  }
  start_panel(path("twin.cfg"), {"--scale", "2"});
  const auto window = get_json("/controls.json")["windows"][0];
  EXPECT_EQ(window["width"], 1200);
  EXPECT_EQ(window["gauges"][1]["x"], 600);
  EXPECT_EQ(window["gauges"][1]["width"], 256);
  const auto controls = get_json("/controls.json")["gauges"];
  EXPECT_EQ(controls[1]["width"], 256);
  const uint64_t change = post("/set?gauge=1&cell=itt2_on&value=1");
  const auto gauges = get_json("/state.json")["gauges"];
  const std::string drawn = path("twin.png");
  const ProgramResult panel = run_program(
      GAUGE_BENCH_PATH,
      {"panel", path("twin.cfg"), "--gauges", gauges_dir(), "--scale", "2", "--named", "itt2_on=1", "-o", drawn},
      scratch.string());
  ASSERT_EQ(panel.exit_code, 0) << panel.err;
  const bench::SurfaceHandle whole(cairo_image_surface_create_from_png(drawn.c_str()));
  const auto background = client()->Get(std::string(window["background"]).c_str());
  ASSERT_TRUE(background && background->status == 200);
  const bench::SurfaceHandle page = decoded(background->body);
  for (size_t g = 0; g < 2; ++g) {
    EXPECT_EQ(gauges[g]["cells"]["itt2_on"], 1) << "gauge " << g;
    const bench::SurfaceHandle shown = decoded(frame_showing(g, change));
    const auto& place = window["gauges"][g];
    ASSERT_EQ(cairo_image_surface_get_width(shown.get()), place["width"].get<int>()) << "gauge " << g;
    // The frame keeps the gauge's transparency: its corner is clear.
    cairo_surface_flush(shown.get());
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(shown.get()))[0] >> 24, 0u);
    cairo_t* cr = cairo_create(page.get());
    cairo_set_source_surface(cr, shown.get(), place["x"].get<int>(), place["y"].get<int>());
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  cairo_surface_flush(page.get());
  // Laid over in one step by the panel, in two by the page: within a level of rounding.
  EXPECT_EQ(differing_pixels(page.get(), whole.get(), 0, 0, 1), 0);
}

// One set of values for the whole panel: a token set without a gauge, or through either twin,
// moves both twins; the controls list it once with both readers; a timeline column no gauge of
// the panel reads is one warning.
TEST_F(LivePanelView, ATokensValueIsThePanelsForEveryGaugeThatReadsIt) {
  {
    std::ofstream(path("twins.cfg")) << "[Window Titles]\nWindow00=Engines\n"
                                        "[Window00]\nsize_mm=640,310\n"
                                        "gauge00=Dravel!SDK.FUEL, 0,0\n"
                                        "gauge01=Dravel!SDK.FUEL, 320,0\n"
                                        "[Window01]\nsize_mm=260,260\n"
                                        "gauge00=Ombrisk!KMV PT67R ITT 1, 0,0\n";
    std::ofstream(path("flight.csv")) << "time,138,pitch\n0,1000,4\n1,2000,5\n";
  }
  start_panel(path("twins.cfg"), {"--timeline", path("flight.csv")});
  EXPECT_NE(server->error_output().find("warning: timeline column \"pitch\": no gauge of the panel reads it"),
            std::string::npos)
      << server->error_output();
  const auto controls = get_json("/controls.json");
  EXPECT_EQ(controls["windows"][0]["title"], "Engines");
  EXPECT_EQ(controls["windows"][1]["title"], "[Window01]");
  EXPECT_EQ(controls["windows"][0]["gauges"][1]["line"], "gauge01");
  EXPECT_EQ(controls["windows"][0]["gauges"][1]["line_number"], 6);
  const auto& tokens = controls["panel"]["tokens"];
  ASSERT_EQ(tokens.size(), 2u) << tokens;
  EXPECT_EQ(tokens[0]["token"], 138);
  EXPECT_EQ(tokens[0]["readers"], (nlohmann::json{0, 1}));
  EXPECT_EQ(tokens[1]["readers"], (nlohmann::json{2}));
  EXPECT_EQ(controls["panel"]["cells"], (nlohmann::json{"itt2_on"}));

  const std::string at_4800 = rendered("Dravel", {"--set", "138=4800", "--ground", "none"});
  uint64_t change = post("/set?token=138&value=4800");
  for (size_t g : {0u, 1u}) EXPECT_TRUE(frame_showing(g, change) == at_4800) << "gauge " << g;
  change = post("/set?gauge=1&token=138&value=7000");
  EXPECT_TRUE(frame_showing(0, change) == rendered("Dravel", {"--set", "138=7000", "--ground", "none"}))
      << "set through its twin";
  const auto state = get_json("/state.json");
  EXPECT_EQ(state["panel"]["values"]["138"], 7000);
  EXPECT_EQ(state["gauges"][0]["values"]["138"], 7000);
  change = post("/set?night=1");
  EXPECT_EQ(get_json("/state.json")["gauges"][2]["night"], true) << "the night is the panel's";
  const auto refused = [&](const std::string& target) {
    const auto r = client()->Post(target.c_str(), "", "application/x-www-form-urlencoded");
    return r ? r->status : 0;
  };
  EXPECT_EQ(refused("/set?token=83&value=1"), 400) << "no gauge of the panel reads 83";
  EXPECT_EQ(refused("/set?gauge=2&token=138&value=1"), 400) << "gauge 2 does not read 138";
}

struct ServeMistake {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* message;
};

TEST_F(LivePanelView, RefusesMixedOrMissingPanelArguments) {
  const std::string config = test_paths::source_dir() + "/examples/panel/panel.cfg";
  const ServeMistake mistakes[] = {
      {"PanelAndModules", {"--panel", config, module("Dravel")}, 2, "both given"},
      {"ScaleWithoutPanel", {"--scale", "2", module("Dravel")}, 2, "go with --panel"},
      {"NoSuchPanel", {"--panel", path("missing.cfg")}, 1, "missing.cfg"},
  };
  for (const ServeMistake& m : mistakes) {
    std::vector<std::string> args{"serve", "--port", "0"};
    args.insert(args.end(), m.args.begin(), m.args.end());
    ServeProcess serve(args, path("mistake.err"));
    const auto status = serve.wait(std::chrono::seconds(10));
    ASSERT_TRUE(status) << m.name << ": still running";
    EXPECT_EQ(*status, m.status) << m.name << ": " << serve.error_output();
    EXPECT_NE(serve.error_output().find(m.message), std::string::npos) << m.name << ": " << serve.error_output();
  }
}

}  // namespace
