// gauge-bench on bad input: every case exits non-zero with one line on stderr and leaves no
// output behind, not even a partial or temporary file. Run as the real program.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/bench_program_test.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// Runs the real gauge-bench program on damaged modules, malformed arguments, unwritable outputs,
// broken timelines and oversized inputs, and checks what it prints and how it exits. Most tests
// first write their input files into the scratch folder, then walk a table of cases and hand each
// row to expect_one_line_failure along with a text the error must mention. Tests that compare a
// whole message, or expect success with a note, call run and inspect the result themselves.
// Damaged modules are made by patching or cutting a copy of Dravel's bytes in memory, so the
// module on disk stays as it was for the other tests.
class GaugeBenchErrors : public BenchProgramTest {
 protected:
  // Returns a fresh copy by value on each call, so a test may cut or overwrite the bytes before it
  // writes them out under another name.
  std::string dravel_bytes() const { return read_whole(dravel); }

  // Held as a member because the case tables build arguments from it and one of them keeps its
  // c_str(), which must stay valid until the loop over the table ends.
  std::string dravel = test_paths::module_path("Dravel");
};

// The offset in the file of an exported data record of a native module, from its dynamic
// symbol table, so that a test can damage one field.
long exported_record_offset(const std::string& bytes, const char* symbol) {
  // The pointers below look straight into bytes and are not bounds-checked, so the argument must
  // be a whole 64-bit ELF image that outlives them. Pass the intact module here, never one of the
  // truncated copies.
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
  // e_shoff is a file offset, and the buffer holds the file from its first byte, so adding it to
  // data() reaches the section header table.
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + eh->e_shoff);
  for (int i = 0; i < eh->e_shnum; ++i) {
    // The dynamic symbol table is the one to search: the loader needs it, so it remains in a
    // stripped module, where the ordinary symbol table may be gone.
    if (sections[i].sh_type != SHT_DYNSYM) continue;
    // For a symbol table section, sh_link is the index of the string table that holds its names.
    const Elf64_Shdr& strings = sections[sections[i].sh_link];
    const auto* symbols = reinterpret_cast<const Elf64_Sym*>(bytes.data() + sections[i].sh_offset);
    // The table stores its size in bytes, so the entry count is a division. Entry 0 is ELF's
    // reserved null symbol with an empty name, which cannot match a real symbol name.
    for (size_t k = 0; k < sections[i].sh_size / sizeof(Elf64_Sym); ++k) {
      // st_name is an offset into the string table, not into the file, so the table's own file
      // offset is added first. Names end in a zero byte, which is what strcmp relies on.
      const char* name = bytes.data() + strings.sh_offset + symbols[k].st_name;
      if (std::strcmp(name, symbol) != 0) continue;
      // st_shndx names the section that defines the symbol. It is used as an index here, so the
      // symbol must be one the module defines itself, not one it imports.
      const Elf64_Shdr& home = sections[symbols[k].st_shndx];
      // st_value is an address in the loaded image, while the caller patches the file, so the
      // section's address is taken off and its file offset put on. For example, a symbol at 0x4010
      // in a section loaded at 0x4000 and stored at 0x3000 lies at 0x3010 in the file.
      return static_cast<long>(symbols[k].st_value - home.sh_addr + home.sh_offset);
    }
  }
  // No real record can sit at a negative offset, so the caller tells a missing symbol apart by
  // checking that the result is above 0.
  return -1;
}

TEST_F(GaugeBenchErrors, BadModuleFilesGiveTheLoadersOneLineError) {
  write_file("notes.txt", "these are notes, not a module\n");
  const std::string whole = dravel_bytes();
  // 64 bytes is exactly the size of an ELF64 header, so the file identifies itself as ELF but the
  // tables its header points to are gone.
  write_file("header_only.so", whole.substr(0, 64));
  // Here the program gets further than with the bare header, yet whatever lies in the second half
  // of the file is cut off.
  write_file("half.so", whole.substr(0, whole.size() / 2));
  std::string old_version = whole;
  // The offset is looked up in the intact bytes but applies equally to the copy, which has the
  // same length and layout.
  const long linkage = exported_record_offset(whole, "Linkage");
  // This has to be an ASSERT: with -1 the memcpy below would write in front of the buffer.
  ASSERT_GT(linkage, 0) << "Linkage not found in " << dravel;
  const uint32_t wrong = 0x12;
  // Overwrites the first four bytes of the record and leaves the rest of the module intact, so the
  // version is the one thing the loader can object to. memcpy puts no demand on the alignment of
  // the offset.
  std::memcpy(old_version.data() + linkage, &wrong, sizeof wrong);
  write_file("old_version.so", old_version);

  const struct {
    std::string module;
    const char* what;
    const char* mentions;
  } cases[] = {
      {path("absent.so"), "a file that does not exist", "absent.so"},
      {path("notes.txt"), "a text file", "notes.txt"},
      {scratch.string(), "a directory", ""},
      {NOT_A_GAUGE_PATH, "a shared library without the two records", "not a gauge module: it exports no"},
      {path("header_only.so"), "the first 64 bytes of Dravel", "header_only.so"},
      {path("half.so"), "the first half of Dravel", "half.so"},
      {path("old_version.so"), "Dravel with another Linkage version", "version"},
  };
  // Each module goes through both render and info, because the two commands have to refuse it
  // alike, with the same text in the message.
  for (const auto& c : cases) {
    expect_one_line_failure({"render", c.module, "--set", "138=5000", "-o", path("out.png")},
                            std::string("render ") + c.what, c.mentions);
    expect_one_line_failure({"info", c.module}, std::string("info ") + c.what, c.mentions);
  }
}

// A bitmap that does not decode fails the drawing commands with the element, the bitmap's id and
// the way to put a picture in (info still lists the tree, and says which bitmap cannot be
// decoded).
TEST_F(GaugeBenchErrors, ABitmapThatDoesNotDecodeNamesItsElementAndId) {
  std::string bytes = dravel_bytes();
  // The dial face's header: 40 bytes, 302 by 302 pixels; its bits per pixel made 3.
  const std::string header("\x28\0\0\0\x2E\x01\0\0\x2E\x01\0\0", 12);
  // The header was built with an explicit length of 12, since its zero bytes would otherwise end
  // the string after the first byte. The search takes the first match in the file.
  const size_t at = bytes.find(header);
  // npos plus 14 would wrap round to a small index and damage the start of the file instead, so
  // the test must stop here if nothing was found.
  ASSERT_NE(at, std::string::npos) << "the dial face's header is not in " << dravel;
  // In a bitmap info header the size, width and height take bytes 0 to 11 and the plane count
  // bytes 12 and 13, so byte 14 is the low byte of the bits per pixel. Changing it from 8 to 3
  // leaves the size and dimensions believable and the depth as the sole fault.
  bytes[at + 14] = 3;
  write_file("bad_bitmap.so", bytes);
  expect_one_line_failure({"render", path("bad_bitmap.so"), "-o", path("out.png")}, "render of a bad bitmap",
                          "element \"static\": bitmap 0x1000 cannot be decoded: bits per pixel is 3, expected 8 "
                          "(gauge-bench reskin puts any PNG or BMP into a module in this format)");
  const ProgramResult info = run({"info", path("bad_bitmap.so")});
  EXPECT_EQ(info.exit_code, 0) << info.err;
  EXPECT_NE(info.out.find("bitmap 0x1000 (cannot be decoded)"), std::string::npos) << info.out;
}

TEST_F(GaugeBenchErrors, MalformedArgumentsNameTheArgument) {
  const std::string out = path("out.png");
  // Most rows expect the offending text back as it was typed. The sweep to 1e10 is different: the
  // message prints the parsed number, so the row looks for 1e+10.
  const struct {
    std::vector<std::string> args;
    const char* mentions;
  } cases[] = {
      {{"frobnicate", dravel, "-o", out}, "frobnicate"},
      {{}, "command"},
      {{"render", dravel, "--set", "138", "-o", out}, "138"},
      {{"render", dravel, "--set", "=5000", "-o", out}, "=5000"},
      {{"render", dravel, "--set", "fuel=5000", "-o", out}, "fuel"},
      {{"render", dravel, "--set", "138=lots", "-o", out}, "lots"},
      {{"render", dravel, "--set", "138=5000x", "-o", out}, "5000x"},
      {{"render", dravel, "--set", "0=5", "-o", out}, "token 0"},
      {{"render", dravel, "--set", "99999999999=5", "-o", out}, "99999999999"},
      {{"render", dravel, "--named", "itt2_on", "-o", out}, "itt2_on"},
      {{"render", dravel, "--named", "itt2_on=1.5", "-o", out}, "1.5"},
      {{"render", dravel, "--named", "itt2_on=1", "-o", out}, "itt2_on"},  // Dravel registers no cell
      {{"render", dravel, "--set"}, "--set"},
      {{"render", dravel, "--bogus", "-o", out}, "--bogus"},
      {{"render", dravel}, "-o"},
      {{"render", "-o", out}, "MODULE"},
      {{"render", dravel, dravel, "-o", out}, dravel.c_str()},
      {{"sweep", dravel, "--var", "138", "--from", "0", "--to", "ten", "--steps", "5", "-o", out}, "ten"},
      {{"sweep", dravel, "--var", "138", "--from", "0", "--to", "10", "--steps", "0", "-o", out}, "--steps"},
      {{"sweep", dravel, "--var", "138", "--from", "0", "--to", "10", "-o", out}, "--steps"},
      {{"sweep", dravel, "--var", "itt2_on", "--from", "0", "--to", "1", "--steps", "2", "-o", out}, "itt2_on"},
      {{"sample", dravel, "--set", "138:5"}, "138:5"},
      {{"sweep", dravel, "--var", "itt2_on", "--from", "nan", "--to", "1", "--steps", "2", "-o", out}, "--from nan"},
      {{"sweep", dravel, "--var", "itt2_on", "--from", "0", "--to", "1e10", "--steps", "2", "-o", out}, "--to 1e+10"},
      {{"sweep", dravel, "--var", "138", "--from", "-inf", "--to", "1", "--steps", "2", "-o", out}, "--from -inf"},
      {{"sweep", dravel, "--var", "138", "--from", "0", "--to", "1", "--steps", "2", "--delay", "5", "-o", out},
       "--delay"},
      {{"panel", path("nowhere.cfg"), "-o", out}, "nowhere.cfg"},
      {{"render", dravel, "--png-level", "13", "-o", out}, "--png-level"},
      {{"render", dravel, "--png-level", "fast", "-o", out}, "fast"},
      {{"sweep", dravel, "--var", "138", "--from", "0", "--to", "1", "--steps", "2", "--png-level", "-1", "-o", out},
       "--png-level"},
  };
  for (const auto& c : cases) {
    std::string what = "gauge-bench";
    // Rebuilds the command line for the failure message, so a failing row can be told from its
    // neighbours and run by hand.
    for (const std::string& a : c.args) what += " " + a;
    expect_one_line_failure(c.args, what, c.mentions);
  }
}

// One rule for the exit status: 2 for anything the user typed wrong (an unknown command, option or
// cell, a malformed value, a name given twice, settings that contradict each other), 1 for a fault
// of a file, a module or the machine. Each case also names what is wrong.
TEST_F(GaugeBenchErrors, UsageErrorsExitWithTwoAndFailuresWithOne) {
  const std::string out = path("out.png");
  const std::string ombrisk = test_paths::module_path("Ombrisk");
  // A valid timeline, so that the play case with --set 138=5 can fail on nothing but the clash
  // with the column for 138. It also serves as an existing plain file where a folder is wanted.
  write_file("flight.csv", "time,138\n0,0\n1,5000\n");
  // The same bad value gives different statuses by where it stands: 138=lots on the command line
  // is a usage error and exits with 2, while lots inside this file is a fault of the file and
  // exits with 1.
  write_file("bad_row.csv", "time,138\n0,0\n1,lots\n");
  // Likewise, itt2_on is a cell Dravel does not register: named on the command line it exits with
  // 2, read from this file it exits with 1.
  write_file("unknown_cell.csv", "time,itt2_on\n0,1\n");
  const std::vector<std::string> sweep = {"sweep", dravel, "--var", "138", "--from", "0", "--to", "1", "--steps", "2"};
  // Takes the arguments by value, so each row extends its own copy and the shared sweep base is
  // unchanged for the next row.
  const auto with = [](std::vector<std::string> args, std::initializer_list<std::string> more) {
    args.insert(args.end(), more);
    return args;
  };
  // Several rows depend on one cell having more than one spelling: "fuel flow", "fuel_flow" and
  // 138 must count as the same cell, or the clashes between them would go unnoticed. In the sweep
  // of itt2_on from 0 to 0.5 in 3 steps the values are 0, 0.25 and 0.5, and 0.25 is the first that
  // a cell of this kind refuses.
  const struct {
    std::vector<std::string> args;
    int exit_code;
    const char* mentions;
  } cases[] = {
      // What the user typed wrong.
      {{}, 2, "no command"},
      {{"frobnicate"}, 2, "frobnicate"},
      {{"--frobnicate"}, 2, "--frobnicate"},
      {{"render", dravel, "--bogus", "-o", out}, 2, "--bogus"},
      {{"render", dravel}, 2, "-o/--output"},
      {{"render", dravel, "--set", "138=lots", "-o", out}, 2, "lots"},
      {with(sweep, {"--steps", "1001", "-o", out}), 2, "--steps"},
      {{"render", dravel, "-o", out, "-o", path("other.png")}, 2, "given twice"},
      {{"render", dravel, "--set", "138=1", "--set", "138=2", "-o", out}, 2, "--set 138=1"},
      {{"render", ombrisk, "--named", "itt2_on=1", "--named", "itt2_on=0", "-o", out}, 2, "--named itt2_on=1"},
      {{"render", dravel, "--named", "itt2_on=1", "-o", out}, 2, "itt2_on"},
      {{"render", ombrisk, "--named", "itt2_of=1", "-o", out}, 2, "did you mean itt2_on?"},
      {{"sweep", ombrisk, "--var", "itt2_of", "--from", "0", "--to", "1", "--steps", "2", "-o", out}, 2, "itt2_of"},
      {with(sweep, {"--set", "138=500", "-o", out}), 2, "--set 138=500"},
      {{"sweep", ombrisk, "--var", "itt2_on", "--from", "0", "--to", "0.5", "--steps", "3", "-o", out}, 2, "0.25"},
      {{"sweep", ombrisk, "--var", "itt2_on", "--from", "0", "--to", "1", "--steps", "2", "--named", "itt2_on=1", "-o",
        out},
       2,
       "--named itt2_on=1"},
      {{"play", dravel, "--timeline", path("flight.csv"), "--set", "138=5", "-o", path("frames")}, 2, "--set 138=5"},
      {with(sweep, {"--animation", out, "-o", out}), 2, "--animation is also -o"},
      {{"render", dravel, "-o", dravel}, 2, "input"},
      {{"panel", "--dravel", dravel, "-o", out}, 2, "--dravel is gone"},
      {{"render", dravel, "--set", "fule flow=5", "-o", out}, 2, "did you mean fuel flow?"},
      {{"render", dravel, "--set", "fuel flow=1", "--set", "138=2", "-o", out}, 2, "--set fuel flow=1"},
      {with(sweep, {"--set", "fuel_flow=500", "-o", out}), 2, "--set fuel_flow=500"},
      {{"play", dravel, "--timeline", path("flight.csv"), "-o", path("flight.csv")}, 2, "not a folder"},
      {{"bitmaps", dravel, "-o", path("flight.csv")}, 2, "-o names the folder to write into, and this is not a folder"},
      // Faults of a file, a module or the machine.
      {{"render", path("absent.so"), "-o", out}, 1, "absent.so"},
      {{"render", NOT_A_GAUGE_PATH, "-o", out}, 1, "not a gauge module"},
      {{"render", dravel, "-o", path("no_such_dir/out.png")}, 1, "no_such_dir"},
      {{"play", dravel, "--timeline", path("absent.csv"), "-o", path("frames")}, 1, "absent.csv"},
      {{"play", dravel, "--timeline", path("bad_row.csv"), "-o", path("frames")}, 1, "lots"},
      {{"play", dravel, "--timeline", path("unknown_cell.csv"), "-o", path("frames")}, 1, "itt2_on"},
  };
  for (const auto& c : cases) {
    std::string what = "gauge-bench";
    for (const std::string& a : c.args) what += " " + a;
    // Passes the exact status as a fourth argument, which the earlier tests leave out because they
    // are about the message.
    expect_one_line_failure(c.args, what, c.mentions, c.exit_code);
  }
}

// The option table's refusals in the bench's words: the option, what it takes, and the nearest
// name for a slip of the keyboard.
TEST_F(GaugeBenchErrors, UsageMessagesNameTheOptionWhatItTakesAndTheNearestName) {
  const std::string out = path("out.png");
  // Stops short of --steps, unlike the base in the test above, because rows here add their own
  // --steps or a misspelling of it.
  const std::vector<std::string> sweep = {"sweep", dravel, "--var", "138", "--from", "0", "--to", "1"};
  const auto with = [](std::vector<std::string> args, std::initializer_list<std::string> more) {
    args.insert(args.end(), more);
    return args;
  };
  const struct {
    std::vector<std::string> args;
    // A std::string rather than a literal, because some messages are put together at run time from
    // the paths of this run.
    std::string message;  // the whole line, after "gauge-bench ...: "
  } cases[] = {
      {{"rendr"}, "unknown command \"rendr\"; did you mean render? (gauge-bench --help lists them)"},
      {{"help", "smaple"}, "unknown command \"smaple\"; did you mean sample? (gauge-bench --help lists them)"},
      {{"-v"},
       "-v is not an option of gauge-bench itself; did you mean --version? Options follow a command: "
       "gauge-bench COMMAND [OPTIONS] (gauge-bench --help lists the commands)"},
      {{"--set", "138=1"},
       "--set is not an option of gauge-bench itself but of sample, render, sweep, play and panel: "
       "give the command first, as in gauge-bench sample ... --set"},
      {{"render", dravel, "--set", "138=2500", "--sett", "5", "-o", out},
       "unknown option --sett; did you mean --set? (gauge-bench render --help lists the options)"},
      {{"sample", dravel, "--jsn"},
       "unknown option --jsn; did you mean --json? (gauge-bench sample --help lists the options)"},
      {with(sweep, {"--step", "3", "-o", out}),
       "unknown option --step; did you mean --steps? (gauge-bench sweep --help lists the options)"},
      {{"render", dravel, "--bogus", "-o", out},
       "unknown option --bogus (gauge-bench render --help lists the options)"},
      {{"render", dravel, "--night", "--sett", "5", "-o", out},
       "unknown option --sett; did you mean --set? (gauge-bench render --help lists the options)"},
      {{"render", "--", dravel, "--night", "-o", out},
       "unexpected argument \"--night\": MODULE is already given as \"" + dravel +
           "\" (gauge-bench render --help tells the arguments)"},
      {{"sweep", dravel, "--var", "138", "--from", "a", "--to", "1", "--steps", "2", "-o", out},
       "--from takes a number (the first value), not \"a\""},
      {with(sweep, {"--steps", "0", "-o", out}), "--steps takes 1 to 1000 (how many frames), not 0"},
      {with(sweep, {"--steps", "2.5", "-o", out}),
       "--steps takes a whole number from 1 to 1000 (how many frames), not 2.5"},
      {with(sweep, {"--steps", "2", "--columns", "x", "-o", out}),
       "--columns takes a number from 1 to 1000 (frames across the sheet), not \"x\""},
      {{"sweep", dravel, "--var", "138", "--from", "0", "--to", "--steps", "3", "-o", out},
       "--to needs its value, B (the last value), before --steps"},
      {{"render", dravel, "-o"}, "-o needs its value, FILE.png (the picture to write, or - for standard output)"},
      {{"render", dravel, "-o", out, "-o", path("b.png")},
       "-o is given twice (\"" + out + "\", then \"" + path("b.png") + "\"); it takes one FILE.png"},
      {{"render", dravel}, "-o/--output FILE.png is required (the picture to write, or - for standard output)"},
      {{"render", "-o", out}, "MODULE is missing (the gauge module to load)"},
      {{"render", dravel, "extra", "-o", out},
       "unexpected argument \"extra\": MODULE is already given as \"" + dravel +
           "\" (gauge-bench render --help tells the arguments)"},
      {{"panel", "-o", out}, "PANEL.cfg is required: the panel configuration to draw"},
      {{"panel", "a.cfg", "b.cfg", "-o", out},
       "unexpected argument \"b.cfg\": PANEL is already given as \"a.cfg\" (gauge-bench panel --help tells the "
       "arguments)"},
      {{"serve", "--port", "70000"}, "--port takes 0 to 65535 (the port; 0 for any free one), not 70000"},
  };
  for (const auto& c : cases) {
    std::string what = "gauge-bench";
    for (const std::string& a : c.args) what += " " + a;
    // Uses run directly, since the whole text is compared here and not just a fragment of it.
    const ProgramResult r = run(c.args);
    EXPECT_EQ(r.exit_code, 2) << what << ": " << r.err;
    // The first ": " ends the program's prefix. Searching from the end would be wrong, as some
    // messages contain a ": " of their own, such as the one about the unexpected argument
    // "--night".
    const size_t colon = r.err.find(": ");
    // Without a ": " the whole of stderr is compared, so the failure shows what was printed
    // instead of substr throwing or cutting at a wrong place. The added newline also proves that
    // nothing follows the message.
    EXPECT_EQ(colon == std::string::npos ? r.err : r.err.substr(colon + 2), c.message + "\n") << what;
  }
}

TEST_F(GaugeBenchErrors, UnwritableOutputsLeaveNothingBehind) {
  // Stands where a folder is needed in plain_file/out.png, so the path cannot be opened or
  // created.
  write_file("plain_file", "x");
  // A valid panel, so that the output path is the one thing left to fail on.
  write_file("panel.cfg", "[Window00]\nsize_mm=320,310\ngauge00=Dravel!SDK.FUEL, 0,0\n");
  const struct {
    std::string output;
    const char* what;
  } cases[] = {
      {path("no_such_dir/out.png"), "a directory that does not exist"},
      {path("plain_file/out.png"), "a path through a plain file"},
      {scratch.string() + "/", "a directory"},
  };
  // Each output goes through the separate commands that write pictures, because each of them has
  // to clean up after itself.
  for (const auto& c : cases) {
    expect_one_line_failure({"render", dravel, "-o", c.output}, std::string("render to ") + c.what, "");
    expect_one_line_failure(
        {"sweep", dravel, "--var", "138", "--from", "0", "--to", "1", "--steps", "2", "-o", c.output},
        std::string("sweep to ") + c.what, "");
    if (c.output.back() != '/')  // a folder is where panel writes a picture per window
      expect_one_line_failure({"panel", path("panel.cfg"), "--gauges", test_paths::module_dir(), "-o", c.output},
                              std::string("panel to ") + c.what, "");
  }
  // A picture cannot replace a directory of the same name.
  fs::create_directory(scratch / "taken.png");
  // Unlike the scratch path above, this one has no trailing slash and ends in .png, so nothing in
  // its spelling shows that it is a directory.
  expect_one_line_failure({"render", dravel, "-o", path("taken.png")}, "render over a directory", "taken.png");
}

TEST_F(GaugeBenchErrors, BadTimelinesLeaveNoFrameDirectory) {
  // The first line is already data, so the error has to name the time column that was expected
  // there.
  write_file("no_header.csv", "0,5000\n");
  // The first row is good and the second is bad, so a program that drew frames while still reading
  // would leave a folder with one frame in it.
  write_file("bad_value.csv", "time,138\n0,5000\n1,plenty\n");
  write_file("short_row.csv", "time,138\n0,5000\n1\n");
  write_file("unknown_cell.csv", "time,itt2_on\n0,1\n");
  write_file("header_only.csv", "time,138\n");
  const struct {
    std::string timeline;
    const char* what;
    const char* mentions;
  } cases[] = {
      {path("absent.csv"), "a timeline that does not exist", "absent.csv"},
      {scratch.string(), "a directory as timeline", ""},
      {path("no_header.csv"), "a timeline without its header", "time"},
      {path("bad_value.csv"), "a value that is no number", "plenty"},
      {path("short_row.csv"), "a row with too few fields", "line 3"},
      {path("unknown_cell.csv"), "a cell the gauge does not register", "itt2_on"},
      {path("header_only.csv"), "a header and no rows", "no rows"},
  };
  // The rows share one output folder name, so a folder left by one row would also be in the way of
  // the next.
  for (const auto& c : cases)
    expect_one_line_failure({"play", dravel, "--timeline", c.timeline, "-o", path("frames")},
                            std::string("play with ") + c.what, c.mentions);
}

// A note or a warning quotes outside input as an error does, and is cut as an error line is: a
// panel that lists 100,000 keys the bench does not read, or a timeline of 20,000 columns no gauge
// reads, gives one line a terminal shows.
TEST_F(GaugeBenchErrors, ANoteOfAHugeInputIsOneShortLine) {
  std::string config = "[Window00]\nsize_mm=400,400\ngauge00=Dravel!SDK.FUEL, 0, 0\n";
  // Each line takes 4 bytes plus the digits of its number. The digits of 0 to 99999 come to
  // 488,890, so the keys add 888,890 bytes, below the 1,048,576 of 1 MiB. Raising the count much
  // further would test the size limit instead of the note.
  for (int i = 0; i < 100000; ++i) config += "k" + std::to_string(i) + "=1\n";  // within the 1 MiB read
  write_file("panel.cfg", config);
  std::string header = "time", row = "0";
  // Tokens 1000 to 20999 give the 20,000 columns and stay clear of 138, the token the other tests
  // set on Dravel. Header and row grow together, so the row has as many fields as the header and
  // is not refused as short.
  for (int token = 1000; token < 21000; ++token) {
    header += "," + std::to_string(token);
    row += ",1";
  }
  write_file("wide.csv", header + "\n" + row + "\n");
  // These inputs are odd but valid, so the commands have to succeed and the text is looked for in
  // a note or warning on stderr.
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* mentions;
  } cases[] = {
      {"a panel's keys",
       {"panel", path("panel.cfg"), "--gauges", test_paths::module_dir(), "-o", path("panel.png")},
       "keys the bench does not read"},
      {"a timeline's columns",
       {"play", "--panel", path("panel.cfg"), "--gauges", test_paths::module_dir(), "--timeline", path("wide.csv"),
        "-o", path("frames")},
       "no gauge of the panel reads them"},
      {"a timeline's tokens, for one gauge",
       {"play", dravel, "--timeline", path("wide.csv"), "-o", path("one")},
       "warning: no element reads token 1000, 1001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramResult r = run(c.args);
    // Stops the test if the command failed, since stderr would then hold an error and not the
    // note. The output is cut to 2,000 characters so that a regression does not flood the test
    // log.
    ASSERT_EQ(r.exit_code, 0) << r.err.substr(0, 2000);
    std::istringstream lines(r.err);
    bool noted = false;
    for (std::string line; std::getline(lines, line);) {
      // The limit holds for each line on its own, so a command may print several notes as long as
      // none of them is huge. 1,100 leaves some room around the cut text.
      EXPECT_LE(line.size(), 1100u) << line.substr(0, 200);
      // Remembers a match from any earlier line, so the expected note may come before or after
      // others, but its text has to stand within one line.
      noted = noted || line.find(c.mentions) != std::string::npos;
    }
    // Guards against passing on silence: with nothing on stderr the loop would not run and the
    // length check would never be made.
    EXPECT_TRUE(noted) << r.err.substr(0, 2000);
  }
}

}  // namespace
