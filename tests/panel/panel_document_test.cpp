// panel.cfg as an editor keeps it: every byte of the files panel builders write comes back as it
// was, an edit changes only its own line (in the line's or the window's own style), and a save
// keeps the previous file, replaces it atomically and refuses what it must.
#include "bench/view/panel_document.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bench/sys/bench_error.h"

namespace {

using bench::BenchError;
using bench::cli::PanelDocument;
using bench::cli::PanelFile;
using bench::cli::PanelSaveOutcome;
using Kind = bench::cli::PanelDocumentLine::Kind;
using namespace std::string_literals;

// The files of the table: what panel builders' editors and the host's own files hold.
struct FileCase {
  // Printed through SCOPED_TRACE when a check fails, so a failure names its row.
  const char* what;
  std::string bytes;
};

// The test of line parts takes rows 0 and 1 and the last row by position, so new rows belong
// between them. A row with NUL bytes needs the s suffix or an explicit length, or the string would
// end at the first NUL. The UTF-16 row is 16 bytes: the two of its mark and seven characters of
// two bytes each. The document has to keep even text that the configuration reader refuses.
const std::vector<FileCase> file_cases = {
    {"CRLF with a byte-order mark and comments of both kinds",
     "\xEF\xBB\xBF// Main panel\r\n[Window Titles]\r\nWindow00=Main Panel ; shown by the host\r\n\r\n[Window00]\r\n"
     "file=panel.bmp\r\nsize_mm=640\r\n; the gauges\r\ngauge00=SDK.FUEL,10,10 // left\r\n"},
    {"LF with odd spacing and capitals",
     "[WINDOW00]\n  FILE = Panel.BMP  \nsize_mm = 800 ,600\n\tGauge00 =  Dravel ! SDK.FUEL ,10,  10  \n\n"},
    {"unknown sections and keys, line ends mixed, no last line end",
     "[Views]\nVIEW_FORWARD_WINDOWS=MAIN_PANEL\r\n[Default View]\nX=0\nY=0\nSIZE_X=8191\r\n[Window00]\n"
     "window_size_ratio=1.000\nsomething_new=yes, please\ngauge00=Kestrune!v62_Kestrune, 330,10"},
    {"nothing", ""},
    {"a byte-order mark alone", "\xEF\xBB\xBF"},
    {"blank lines only, one of spaces", "\n\r\n   \n"},
    {"a lone CR, CR CR LF, and a NUL", "[Window00]\rsize_mm=1,1\r\r\nga\0uge00=x\n"s},
    {"UTF-16 text, which the reader refuses", std::string("\xFF\xFE[\0W\0i\0n\0]\0\r\0\n\0", 16)},
    {"a section without its bracket and a line without =", "[Window00\nfile panel.bmp\n[]\n=\n"},
};

// With no edit made, text() must equal the input byte for byte. That covers mixed line ends, a
// missing last line end and bytes that make no sense as a panel, so nothing may be normalised on
// the way in.
TEST(PanelDocument, GivesBackEveryByteOfEachFile) {
  for (const FileCase& c : file_cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PanelDocument(c.bytes).text(), c.bytes);
  }
}

// Checks where the document puts each line's kind, section and spans. Lines are indexed from 0
// here, unlike the numbers in the reader's messages, which start at 1.
TEST(PanelDocument, FindsTheReadersPartsOfEachLine) {
  const PanelDocument doc(file_cases[0].bytes);
  EXPECT_TRUE(doc.has_byte_order_mark());
  const auto& lines = doc.lines();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0].kind, Kind::comment);
  // -1 marks a line that comes before the first section header.
  EXPECT_EQ(lines[0].section, -1);
  EXPECT_EQ(lines[0].ending, "\r\n");
  EXPECT_EQ(lines[1].kind, Kind::section);
  // name, value and comment are spans into the line, and part() turns one into text. A span has to
  // be used with the line it came from.
  EXPECT_EQ(lines[1].part(lines[1].name), "Window Titles");
  EXPECT_EQ(lines[2].part(lines[2].name), "Window00");
  EXPECT_EQ(lines[2].part(lines[2].value), "Main Panel");
  // The comment keeps its ";" while the value before it loses the space between them, so an edit
  // of the value can leave both untouched.
  EXPECT_EQ(lines[2].part(lines[2].comment), "; shown by the host");
  EXPECT_EQ(lines[3].kind, Kind::blank);
  EXPECT_EQ(lines[7].kind, Kind::comment);
  EXPECT_EQ(lines[8].part(lines[8].value), "SDK.FUEL,10,10");
  // This is an index into sections() in file order, not a window number: [Window Titles] is 0, so
  // [Window00] is 1.
  EXPECT_EQ(lines[8].section, 1);
  ASSERT_EQ(doc.sections().size(), 2u);
  EXPECT_EQ(doc.section_name(1), "Window00");
  EXPECT_EQ(doc.sections()[0].end, 4u);
  EXPECT_EQ(doc.find_section("WINDOW TITLES"), 0u);
  // Sections and keys are found without regard to case, and the result is a line's index in the
  // whole file, not within its section.
  EXPECT_EQ(doc.find_entry(1, "SIZE_MM"), 6u);
  // The search stays inside the section asked for: size_mm exists, but in section 1, so section 0
  // gives an empty result.
  EXPECT_FALSE(doc.find_entry(0, "size_mm"));

  const PanelDocument spaced(file_cases[1].bytes);
  const auto& gauge = spaced.lines()[3];
  EXPECT_EQ(gauge.part(gauge.name), "Gauge00");
  std::vector<std::string> fields;
  // fields() splits the value at its commas and trims each piece. The first field is the whole
  // gauge name, with the spaces around "!" kept as typed.
  for (const auto& span : spaced.fields(3)) fields.emplace_back(gauge.part(span));
  EXPECT_EQ(fields, (std::vector<std::string>{"Dravel ! SDK.FUEL", "10", "10"}));
  EXPECT_EQ(spaced.lines()[1].part(spaced.lines()[1].value), "Panel.BMP");

  // Malformed lines are sorted by their punctuation alone: "[]" is a section without a name and
  // "=" an entry without a key, while a line with neither bracket nor "=" is other.
  const PanelDocument odd(file_cases.back().bytes);
  EXPECT_EQ(odd.lines()[0].kind, Kind::unclosed_section);
  EXPECT_EQ(odd.lines()[1].kind, Kind::other);
  EXPECT_EQ(odd.lines()[2].kind, Kind::section);
  EXPECT_EQ(odd.lines()[3].kind, Kind::entry);
  EXPECT_EQ(odd.lines()[3].part(odd.lines()[3].name), "");
}

// One edit with the whole file before and after it. Comparing complete files means that a change
// to any line the edit should have left alone fails the row too.
struct EditCase {
  const char* what;
  std::string before;
  std::function<void(PanelDocument&)> edit;
  std::string after;
};

// Shared by several rows, which refer to its lines by index from 0: file= is 1, Gauge00 is 4,
// Gauge01 is 5, and section 1 is [Window01]. Its gauge lines use ", " after the name but ","
// between the numbers, so that a lost or evened-out separator shows. It has to be defined above
// the table, because globals of one source file are initialised in order and the rows copy it.
const std::string host_file =
    "\xEF\xBB\xBF[Window00]\r\nfile=panel.bmp ; the wood\r\nsize_mm=640\r\n// gauges\r\n"
    "Gauge00 = SDK.FUEL, 10,10\r\nGauge01 = KMV PT67R ITT 1, 200,10 ; right\r\n\r\n[Window01]\r\nsize_mm=300,200\r\n";

// Each lambda names lines, sections and fields by their index in the row's own file. In a gauge
// line field 0 is the name, 1 and 2 are X and Y, and 3 and 4 are the width and height.
const std::vector<EditCase> edit_cases = {
    {"a move keeps the line's spacing and comment", host_file,
     [](PanelDocument& d) {
       // Field 1 is X and field 2 is Y. Just their characters are replaced, so ", " stays before
       // 210, "," before -4 and " ; right" after them.
       d.set_field(5, 1, "210");
       d.set_field(5, 2, "-4");
     },
     "\xEF\xBB\xBF[Window00]\r\nfile=panel.bmp ; the wood\r\nsize_mm=640\r\n// gauges\r\n"
     "Gauge00 = SDK.FUEL, 10,10\r\nGauge01 = KMV PT67R ITT 1, 210,-4 ; right\r\n\r\n[Window01]\r\nsize_mm=300,200\r\n"},
    {"a size added after the line's last separator", host_file,
     [](PanelDocument& d) {
       // The height is set first although the line has no width yet, and the result must still be
       // ",151,90" in the right order. The new fields copy the last separator, the plain ","
       // before Y, not the ", " after the name.
       d.set_field(4, 4, "90");
       d.set_field(4, 3, "151");
     },
     "\xEF\xBB\xBF[Window00]\r\nfile=panel.bmp ; the wood\r\nsize_mm=640\r\n// gauges\r\n"
     "Gauge00 = SDK.FUEL, 10,10,151,90\r\nGauge01 = KMV PT67R ITT 1, 200,10 ; right\r\n\r\n[Window01]\r\n"
     "size_mm=300,200\r\n"},
    {"a width added in the line's spacing", "[Window00]\ngauge00 = Dravel!SDK.FUEL,  10,  10\t; x\n",
     [](PanelDocument& d) { d.set_field(1, 3, "151"); },
     "[Window00]\ngauge00 = Dravel!SDK.FUEL,  10,  10,  151\t; x\n"},
    {"a size taken off", "[Window00]\ngauge00=Dravel!SDK.FUEL, 1, 2, 3, 4 // x\n",
     [](PanelDocument& d) { d.remove_fields_from(1, 3); }, "[Window00]\ngauge00=Dravel!SDK.FUEL, 1, 2 // x\n"},
    {"a value set keeps its comment", host_file, [](PanelDocument& d) { d.set_value(1, "blue.bmp"); },
     "\xEF\xBB\xBF[Window00]\r\nfile=blue.bmp ; the wood\r\nsize_mm=640\r\n// gauges\r\n"
     "Gauge00 = SDK.FUEL, 10,10\r\nGauge01 = KMV PT67R ITT 1, 200,10 ; right\r\n\r\n[Window01]\r\nsize_mm=300,200\r\n"},
    {"an empty value set before its comment", "[Window00]\nident= ; none yet\n",
     [](PanelDocument& d) { d.set_value(1, "MAIN"); }, "[Window00]\nident=MAIN ; none yet\n"},
    {"a gauge added under the window's next number, in its style", host_file,
     [](PanelDocument& d) {
       // The result is the index of the new line: it goes right after Gauge01 at 5 and ahead of
       // the blank line that was 6. The separators are taken from the window's lines, but their
       // comment is not.
       EXPECT_EQ(d.add_gauge_line(0, {"SDK.FUEL", "400", "10"}), 6u);
     },
     "\xEF\xBB\xBF[Window00]\r\nfile=panel.bmp ; the wood\r\nsize_mm=640\r\n// gauges\r\n"
     "Gauge00 = SDK.FUEL, 10,10\r\nGauge01 = KMV PT67R ITT 1, 200,10 ; right\r\nGauge02 = SDK.FUEL, 400,10\r\n\r\n"
     "[Window01]\r\nsize_mm=300,200\r\n"},
    {"a gauge added to a window without one takes the file's style", host_file,
     [](PanelDocument& d) {
       // [Window01] has no gauge of its own to copy, so the capital letter, the " = " and the
       // separators come from the other window. The numbering does not: it starts at 00 in each
       // window.
       d.add_gauge_line(1, {"SDK.FUEL", "0", "0", "100"});
     },
     "\xEF\xBB\xBF[Window00]\r\nfile=panel.bmp ; the wood\r\nsize_mm=640\r\n// gauges\r\n"
     "Gauge00 = SDK.FUEL, 10,10\r\nGauge01 = KMV PT67R ITT 1, 200,10 ; right\r\n\r\n[Window01]\r\nsize_mm=300,200\r\n"
     "Gauge00 = SDK.FUEL, 0,0,100\r\n"},
    {"the next number is past the highest, with its digits", "[Window00]\nsize_mm=9,9\ngauge7=A!B,1,1\ngauge3=A!B,2,2",
     [](PanelDocument& d) {
       // The next number is one past the highest, 7 + 1 = 8, not one past the last line's 3, and
       // it keeps one digit as its neighbours do. The file had no last line end, so the old last
       // line gains one and the new line goes without.
       d.add_gauge_line(0, {"Dravel!SDK.FUEL", "5", "6"});
     },
     "[Window00]\nsize_mm=9,9\ngauge7=A!B,1,1\ngauge3=A!B,2,2\ngauge8=Dravel!SDK.FUEL,5,6"},
    {"a panel's first gauge", "[Window00]\r\nsize_mm = 800,600\r\n",
     [](PanelDocument& d) {
       // With no gauge line anywhere, the " = " is taken from the size_mm line, while the key
       // "gauge00" and the ", " between fields are defaults: the "," in "800,600" is not followed.
       d.add_gauge_line(0, {"Dravel!SDK.FUEL", "5", "6"});
     },
     "[Window00]\r\nsize_mm = 800,600\r\ngauge00 = Dravel!SDK.FUEL, 5, 6\r\n"},
    {"a gauge line removed with its end", host_file, [](PanelDocument& d) { d.remove_line(4); },
     "\xEF\xBB\xBF[Window00]\r\nfile=panel.bmp ; the wood\r\nsize_mm=640\r\n// gauges\r\n"
     "Gauge01 = KMV PT67R ITT 1, 200,10 ; right\r\n\r\n[Window01]\r\nsize_mm=300,200\r\n"},
    {"a missing key in the case of the section's keys", "[WINDOW00]\nFILE=P.BMP\nSIZE_MM=640\n\n[Window01]\n",
     [](PanelDocument& d) {
       // A missing key is added after the section's last entry, index 3, before the blank line,
       // and is written POSITION to match its neighbours. The next call finds SIZE_MM in spite of
       // its case and changes its value alone.
       EXPECT_EQ(d.set_entry(0, "position", "4"), 3u);
       d.set_entry(0, "size_mm", "515");
     },
     "[WINDOW00]\nFILE=P.BMP\nSIZE_MM=515\nPOSITION=4\n\n[Window01]\n"},
    {"a section added before the windows", "[Window00]\nsize_mm=640\n",
     [](PanelDocument& d) {
       // Putting the section first moves [Window00] from index 0 to 1, so an index taken before
       // such a call is out of date. The entry below has to use the one returned here.
       const size_t titles = d.add_section("Window Titles", 0);
       d.add_entry(titles, "Window00", "Main Panel");
     },
     "[Window Titles]\nWindow00=Main Panel\n\n[Window00]\nsize_mm=640\n"},
    {"a section added at the end", "[Window00]\r\nsize_mm=640", [](PanelDocument& d) { d.add_section("Window01"); },
     "[Window00]\r\nsize_mm=640\r\n\r\n[Window01]"},
};

TEST(PanelDocument, EditsChangeOnlyTheirLinesInTheFilesStyle) {
  for (const EditCase& c : edit_cases) {
    SCOPED_TRACE(c.what);
    PanelDocument doc(c.before);
    c.edit(doc);
    // The comparison covers the whole text, so it also shows that the byte-order mark and the line
    // ends came through the edit.
    EXPECT_EQ(doc.text(), c.after);
    // The edited text reads back to the same parts.
    EXPECT_EQ(PanelDocument(doc.text()).text(), c.after);
  }
}

TEST(PanelDocument, RefusesTextThatWouldNotReadBackAndStaysAsItWas) {
  // These are texts that would mean something else once read again: "Left; right" would come back
  // as "Left" with a comment, a space at the end would be trimmed, a comma would make a second
  // field, and a line end would start a new line. The rest name a line or field that the edit
  // can't apply to.
  const std::vector<std::pair<const char*, std::function<void(PanelDocument&)>>> refused = {
      {"a line end in a value", [](PanelDocument& d) { d.set_value(1, "a\r\n[Window09]"); }},
      {"a comment's start in a title", [](PanelDocument& d) { d.set_value(1, "Left; right"); }},
      {"slashes", [](PanelDocument& d) { d.set_value(1, "http://x"); }},
      {"spaces at the end", [](PanelDocument& d) { d.set_value(1, "x "); }},
      {"a comma in a field", [](PanelDocument& d) { d.set_field(2, 1, "1,2"); }},
      {"a NUL", [](PanelDocument& d) { d.set_field(2, 0, std::string("a\0b", 3)); }},
      {"a field of a line that is no entry", [](PanelDocument& d) { d.set_field(0, 1, "1"); }},
      {"a line past the end", [](PanelDocument& d) { d.set_value(9, "1"); }},
      {"a key with =", [](PanelDocument& d) { d.add_entry(0, "a=b", "1"); }},
      {"a gauge's name with a comma",
       [](PanelDocument& d) {
         // The comma would split the name, and "C" would be read as X.
         d.add_gauge_line(0, {"A!B,C", "1", "1"});
       }},
      {"a section's name with ]", [](PanelDocument& d) { d.add_section("a]b"); }},
  };
  const std::string before = "[Window00]\nfile=a.bmp\ngauge00=A!B, 1, 2\n";
  for (const auto& [what, edit] : refused) {
    SCOPED_TRACE(what);
    // A new document for each row, so that one row's edit can't change what the next starts from.
    PanelDocument doc(before);
    EXPECT_THROW(edit(doc), BenchError);
    // A refused edit must leave no trace, so the check has to come before anything is written into
    // the lines.
    EXPECT_EQ(doc.text(), before);
  }
}

// Fixture with a folder that holds nothing but a fresh PANEL.cfg, so that files() can show
// everything a save leaves behind.
class PanelFileSave : public testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("panel_document_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    path = (dir / "PANEL.cfg").string();
    write(path, original);
  }
  void TearDown() override {
    // One test takes write permission from the folder, and then its entries could not be deleted
    // by an ordinary user. The permissions have to be restored before remove_all.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(dir);
  }
  static void write(const std::string& at, const std::string& bytes) {
    std::ofstream(at, std::ios::binary | std::ios::trunc) << bytes;
  }
  static std::string read(const std::string& at) {
    std::ifstream in(at, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Sorted, because a directory iterator gives its entries in no fixed order and the tests compare
  // whole lists.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  const std::string original = "\xEF\xBB\xBF[Window00]\r\nsize_mm=640\r\ngauge00=SDK.FUEL, 1,1 ; a\r\n";
  std::filesystem::path dir;
  std::string path;
};

TEST_F(PanelFileSave, KeepsThePreviousFileAsBakAndTheModeReplacingAtomically) {
  ::chmod(path.c_str(), 0640);
  // The inode is noted before the save, since it is what tells a renamed new file from the old one
  // written over.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const ino_t inode = st.st_ino;
  // The file's content is loaded here, and save() later compares the disk with it, so anything
  // written to the path after this line counts as someone else's change.
  PanelFile file(path);
  PanelDocument doc = file.document();
  doc.set_field(2, 1, "20");
  const PanelSaveOutcome first = file.save(doc.text());
  ASSERT_EQ(first.result, PanelSaveOutcome::Result::saved) << first.message;
  EXPECT_EQ(read(path), "\xEF\xBB\xBF[Window00]\r\nsize_mm=640\r\ngauge00=SDK.FUEL, 20,1 ; a\r\n");
  // The backup holds the exact bytes from before the save.
  EXPECT_EQ(read(path + ".bak"), original);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_NE(st.st_ino, inode) << "the file is replaced by a rename, not written over";
  // The mask drops the file type bits that st_mode also holds. A newly created file would get its
  // mode from the umask, commonly 0644, so 0640 shows that the old mode was carried over to the
  // replacement.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(::stat((path + ".bak").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // A second save replaces the backup with the file as the first save left it.
  const std::string saved = read(path);
  // The same document goes on from its first edit, and the same PanelFile saves again without a
  // reload. This works only if a successful save makes the saved text the new content to compare
  // the disk with.
  doc.set_field(2, 2, "30");
  ASSERT_EQ(file.save(doc.text()).result, PanelSaveOutcome::Result::saved);
  EXPECT_EQ(read(path + ".bak"), saved);
  EXPECT_EQ(files(), (std::vector<std::string>{"PANEL.cfg", "PANEL.cfg.bak"})) << "no temporary file is left";
}

// Saving unedited text still reports saved rather than a special outcome, and the bytes on disk
// stay the same.
TEST_F(PanelFileSave, ASaveWithoutAnEditLeavesTheFileIdentical) {
  PanelFile file(path);
  ASSERT_EQ(file.save(file.document().text()).result, PanelSaveOutcome::Result::saved);
  EXPECT_EQ(read(path), original);
}

TEST_F(PanelFileSave, RefusesAFileChangedOnDiskUntilReloadedOrSavedOver) {
  // Opened before the write below, so that the object holds the original while the disk already
  // has the other text.
  PanelFile file(path);
  const std::string theirs = original + "gauge01=SDK.FUEL, 2,2\r\n";
  write(path, theirs);
  const PanelSaveOutcome refused = file.save("mine");
  EXPECT_EQ(refused.result, PanelSaveOutcome::Result::changed_on_disk);
  EXPECT_NE(refused.message.find("has changed on disk"), std::string::npos) << refused.message;
  // A refusal must come before any change to the folder: the other text stays in place and not
  // even a backup is made.
  EXPECT_EQ(read(path), theirs);
  EXPECT_FALSE(std::filesystem::exists(path + ".bak"));

  // reload() takes the disk's content as the new base, so the next save passes the comparison
  // without being forced.
  file.reload();
  EXPECT_EQ(file.loaded(), theirs);
  ASSERT_EQ(file.save(theirs + "; mine\r\n").result, PanelSaveOutcome::Result::saved);
  EXPECT_EQ(read(path + ".bak"), theirs);

  write(path, "theirs again");
  // With over_changes the comparison no longer stops the save, but the backup is still made from
  // what is on disk at that moment. The text replaced, "theirs again", is therefore kept although
  // this object never loaded it.
  ASSERT_EQ(file.save("mine", /*over_changes=*/true).result, PanelSaveOutcome::Result::saved);
  EXPECT_EQ(read(path), "mine");
  EXPECT_EQ(read(path + ".bak"), "theirs again");

  // A file that has been deleted counts as changed too, and save() must not bring it back unasked.
  std::filesystem::remove(path);
  EXPECT_EQ(file.save("mine").result, PanelSaveOutcome::Result::changed_on_disk);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(PanelFileSave, AReadOnlyFileIsRefusedWithAMessageWhoeverRunsTheBench) {
  ::chmod(path.c_str(), 0444);
  PanelFile file(path);
  // Root may write to a file whatever its mode, so trying the write would succeed there. For the
  // result to be the same for every user, the refusal has to rest on the mode bits themselves.
  const PanelSaveOutcome outcome = file.save("changed");
  EXPECT_EQ(outcome.result, PanelSaveOutcome::Result::refused);
  EXPECT_NE(outcome.message.find("is read-only"), std::string::npos) << outcome.message;
  EXPECT_EQ(read(path), original);
  // No backup and no temporary file, so the refusal comes before the save creates anything.
  EXPECT_EQ(files(), (std::vector<std::string>{"PANEL.cfg"}));
}

TEST_F(PanelFileSave, AReadOnlyFolderIsRefusedWithAMessage) {
  // The save runs as a user the folder's mode shuts out: root passes every mode, so a child
  // process run as root takes the nobody user's identity first.
  ::chmod(dir.c_str(), 0555);
  if (::geteuid() == 0) {
    // The child will run as id 65534, so it is made the owner of the file. What then stops the
    // save is the folder alone, whose mode 0555 still lets that user enter it and read the file.
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  }
  // The child has its own copy of memory, so its result has to travel back through a pipe; a
  // failed EXPECT inside the child would never reach this process.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child makes no test assertions and leaves through _exit, which skips exit handlers and
  // destructors. An ordinary return would go on to TearDown and delete the folder under the
  // parent.
  if (child == 0) {
    ::close(pipe_fds[0]);
    // The group has to change first: once the user id is no longer root's, the process may not set
    // its group any more. Exit status 2 tells the parent that the switch failed, so that this
    // isn't taken for a wrong result of the save.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    std::string said;
    try {
      PanelFile file(path);
      const PanelSaveOutcome outcome = file.save("changed");
      // The outcome is sent as one digit of the enum followed by the message, and the parent takes
      // it apart by its first character. That holds while the values stay below 10.
      said = std::to_string(static_cast<int>(outcome.result)) + outcome.message;
    } catch (const std::exception& e) {
      said = std::string("thrown: ") + e.what();
    }
    [[maybe_unused]] const auto written = ::write(pipe_fds[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string said;
  char buffer[512];
  // read() returns 0 only when no write end is open any more. That is why the parent closes its
  // own copy before this loop; with it open the loop would wait for ever after the child had gone.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first. Without this
  // check a child that crashed or kept its identity would show up below as a puzzling empty
  // message.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not become another user";
  // The file is the user's own and writable, but its folder takes no new file.
  EXPECT_EQ(said.substr(0, 1), std::to_string(static_cast<int>(PanelSaveOutcome::Result::refused))) << said;
  EXPECT_NE(said.find("is read-only for this user"), std::string::npos) << said;
  // Read by the parent after the child has ended, so this is the final state: the content is
  // untouched and the folder holds no new file.
  EXPECT_EQ(read(path), original);
  EXPECT_EQ(files(), (std::vector<std::string>{"PANEL.cfg"}));
}

}  // namespace
