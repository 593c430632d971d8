// The editing of a panel configuration, apart from the page and the gauges: which lines each edit
// writes, how undo and redo walk the edits, and that an edit the panel cannot take is refused
// with its message and leaves the text as it was.
#include "bench/serve/panel_editing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bench/serve/live_panel.h"
#include "bench/sys/bench_error.h"

namespace {

using bench::BenchError;
using bench::cli::PanelConfig;
using bench::cli::PanelSaveOutcome;
using bench::serve::PanelEditing;
using bench::serve::RequestError;

// Each test edits a real file in its own temporary folder. The callback given to PanelEditing
// stands in for the live panel: it records every configuration it accepts in `shown`, or throws
// when `refuse` says so. Tests can thus compare the editor's text, the panel's view and the bytes
// on disk separately.
class PanelEditingTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "panel_editing-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` must be a writable string and holds the
    // folder's real name only after the call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // An editor of `text`, whose panel is "shown" by recording it, or refused when `refuse` says so.
  PanelEditing& editor(const std::string& text) {
    path = (dir / "PANEL.cfg").string();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // editor is built on it. Binary mode keeps the \r\n endings that the tests compare.
    std::ofstream(path, std::ios::binary) << text;
    editing = std::make_unique<PanelEditing>(path, [this](const PanelConfig& config, const std::string&) {
      // Throwing before push_back keeps refused configurations out of `shown`.
      if (refuse && refuse(config)) throw BenchError("refused by the panel");
      shown.push_back(config);
    });
    return *editing;
  }
  std::string on_disk() const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The status of the RequestError an edit throws, or 0.
  static int refused(const std::function<void()>& edit) {
    // Only a RequestError is turned into a status; any other exception escapes and fails the test.
    try {
      edit();
    } catch (const RequestError& e) {
      return e.status;
    }
    return 0;
  }

  std::filesystem::path dir;
  std::string path;
  std::unique_ptr<PanelEditing> editing;
  std::vector<PanelConfig> shown;
  // Empty unless a test sets it, and then every configuration is accepted.
  std::function<bool(const PanelConfig&)> refuse;
};

// The three gauge lines end differently: no size, a width alone, and both sizes followed by a
// comment.
const std::string later_form =
    "// my panel\r\n[Window00]\r\nsize_mm=800,600\r\ngauge00=Dravel!SDK.FUEL, 10,10\r\n"
    "gauge01=Kestrune!v62_Kestrune, 330,10, 200\r\ngauge02=Ombrisk!KMV PT67R ITT 1, 545,10, 150,150 ; ITT\r\n";

TEST_F(PanelEditingTest, PlacingWritesThePositionAndTheSizeTheLineGives) {
  PanelEditing& e = editor(later_form);
  e.place_gauge(0, 0, 12, 14);
  e.place_gauge(0, 1, 330, 11, 250, 190);       // W alone keeps the aspect
  e.place_gauge(0, 2, 545, 10, 160, 160);       // the line gives H: it still does
  e.place_gauge(0, 0, 12, 14, 100, 80, false);  // the aspect not kept: W and H
  EXPECT_EQ(e.text(),
            "// my panel\r\n[Window00]\r\nsize_mm=800,600\r\ngauge00=Dravel!SDK.FUEL, 12,14,100,80\r\n"
            "gauge01=Kestrune!v62_Kestrune, 330,11, 250\r\ngauge02=Ombrisk!KMV PT67R ITT 1, 545,10, 160,160 ; ITT\r\n");
  // One entry for each of the four placements; loading the file adds none.
  EXPECT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown.back().windows[0].gauges[0].height, 80);
  EXPECT_TRUE(e.state().modified);
  EXPECT_EQ(on_disk(), later_form) << "nothing is written before Save";
}

TEST_F(PanelEditingTest, AddedAndRemovedGaugesAndWindowPropertiesChangeTheirLinesAlone) {
  PanelEditing& e = editor(
      "[Window00]\nfile=panel.bmp\nsize_mm=640,480\ngauge00=Dravel!SDK.FUEL,10,10\n\n[Window01]\nsize_mm=300,200\n");
  // The new gauge takes number 1 because gauge00 is in use; in the empty Window01 below, it takes
  // 0.
  EXPECT_EQ(e.add_gauge(0, "Ombrisk!KMV PT67R ITT 1", 200, 10).added_gauge, 1);
  EXPECT_EQ(e.add_gauge(1, "Dravel!SDK.FUEL", 5, 5).added_gauge, 0);
  // The gauge left behind keeps its key gauge01; nothing is renumbered.
  e.remove_gauge(0, 0);
  e.set_window_property(0, "position", "7");
  // An empty value removes the property's line.
  e.set_window_property(0, "file", "");
  // A title goes into a [Window Titles] section, created here at the top of the text.
  e.set_window_property(1, "title", "Engine");
  EXPECT_EQ(e.text(),
            "[Window Titles]\nWindow01=Engine\n\n[Window00]\nsize_mm=640,480\ngauge01=Ombrisk!KMV PT67R ITT 1,200,10\n"
            "position=7\n\n[Window01]\nsize_mm=300,200\ngauge00=Dravel!SDK.FUEL,5,5\n");
}

TEST_F(PanelEditingTest, UndoAndRedoWalkEveryEditSinceLoading) {
  PanelEditing& e = editor(later_form);
  std::vector<std::string> texts{e.text()};
  e.place_gauge(0, 0, 1, 1);
  texts.push_back(e.text());
  e.remove_gauge(0, 1);
  texts.push_back(e.text());
  e.set_window_property(0, "ident", "MAIN");
  texts.push_back(e.text());
  // With four texts, i runs 2, 1, 0: the newest text is skipped because the editor already holds
  // it.
  for (size_t i = texts.size() - 1; i-- > 0;) {
    e.undo();
    EXPECT_EQ(e.text(), texts[i]);
  }
  EXPECT_FALSE(e.state().can_undo);
  EXPECT_FALSE(e.state().modified);
  EXPECT_EQ(refused([&] { e.undo(); }), 409);
  e.redo();
  e.redo();
  EXPECT_EQ(e.text(), texts[2]);
  // A new edit drops what could be redone.
  e.place_gauge(0, 0, 2, 2);
  EXPECT_FALSE(e.state().can_redo);
  // The undo returns to texts[2], the text the new edit was made on, not to the dropped texts[3].
  e.undo();
  EXPECT_EQ(e.text(), texts[2]);
}

TEST_F(PanelEditingTest, AnEditThePanelCannotTakeIsRefusedWithItsMessage) {
  PanelEditing& e = editor(later_form);
  const auto before = e.state();
  EXPECT_EQ(refused([&] { e.place_gauge(0, 9, 1, 1); }), 404);
  EXPECT_EQ(refused([&] { e.place_gauge(3, 0, 1, 1); }), 404);
  EXPECT_EQ(refused([&] { e.place_gauge(0, 0, 99999, 1); }), 400);  // the reader's range
  EXPECT_EQ(refused([&] { e.set_window_property(0, "size_mm", "wide"); }), 400);
  EXPECT_EQ(refused([&] { e.set_window_property(0, "ident", "a\nb"); }), 400);
  EXPECT_EQ(refused([&] { e.set_window_property(0, "colour", "1"); }), 400);
  // The loaded panel has three gauges, so a fourth is refused. The callback's BenchError reaches
  // the caller as a RequestError with status 400.
  refuse = [](const PanelConfig& c) { return c.windows[0].gauges.size() > 3; };
  EXPECT_EQ(refused([&] { e.add_gauge(0, "Dravel!SDK.FUEL", 1, 1); }), 400);
  EXPECT_EQ(e.text(), later_form);
  EXPECT_EQ(e.state().revision, before.revision);
  EXPECT_FALSE(e.state().can_undo);
}

TEST_F(PanelEditingTest, ASaveRefusedForAChangeOnDiskIsResolvedByAReloadThatUndoTakesBack) {
  PanelEditing& e = editor(later_form);
  e.place_gauge(0, 0, 1, 1);
  const std::string mine = e.text();
  const std::string theirs = later_form + "gauge03=Dravel!SDK.FUEL, 0,300\r\n";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << theirs;
  EXPECT_EQ(e.save(false).result, PanelSaveOutcome::Result::changed_on_disk);
  EXPECT_EQ(on_disk(), theirs);
  e.reload();
  EXPECT_EQ(e.text(), theirs);
  EXPECT_FALSE(e.state().modified);
  // The reload is itself a step in the undo history, so the edits it replaced can be recovered.
  e.undo();
  EXPECT_EQ(e.text(), mine);
  // The same call now succeeds, since the reload took in the other program's text and the disk has
  // not changed since.
  ASSERT_EQ(e.save(false).result, PanelSaveOutcome::Result::saved);
  EXPECT_EQ(on_disk(), mine);
  EXPECT_FALSE(e.state().modified);
}

}  // namespace
