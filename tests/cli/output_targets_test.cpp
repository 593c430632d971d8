// Where gauge-bench writes: standard output, scratch devices, FIFOs, sockets and links made in a
// temporary folder, a pseudo-terminal of the test's own, outputs that are the command's own
// inputs, several outputs of one command, and a full disk. Nodes are made with mknod (only the
// numbers of null and full, devices that any write leaves harmless), mkfifo, socket and symlink
// inside the scratch folder only; the machine's own /dev entries are never written, and no block
// device is made, so that a fault in a refusal could only ever write where nothing is lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bench/sys/file_descriptor.h"

#include "tests/support/bench_program_test.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

const std::string png_signature = "\x89PNG\r\n\x1a\n";

bool is_whole_png(const std::string& bytes) {
  return bytes.size() > 45 && bytes.compare(0, 8, png_signature) == 0 &&
         bytes.compare(bytes.size() - 8, 4, "IEND") == 0;
}

class OutputTargets : public BenchProgramTest {
 protected:
  void SetUp() override {
    BenchProgramTest::SetUp();
    // A copy of the module, so that a test can see it left untouched.
    fs::copy_file(test_paths::module_path("Dravel"), scratch / "Dravel.so");
    dravel = path("Dravel.so");
  }
  void TearDown() override {
    if (!mounted.empty()) ::umount(mounted.c_str());
    BenchProgramTest::TearDown();
  }

  // Every refusal and failure here is a failure of the command (exit 1), not of its usage.
  void expect_failure(const std::vector<std::string>& args, const std::string& what,
                      const std::string& mentions) const {
    expect_one_line_failure(args, what, mentions, 1);
  }

  std::string dravel;
  std::string mounted;
};

TEST_F(OutputTargets, DashWritesThePictureToStandardOutput) {
  const ProgramResult r = run({"render", dravel, "--set", "138=5000", "-o", "-"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(is_whole_png(r.out)) << "stdout holds " << r.out.size() << " bytes, not a whole PNG";
  EXPECT_EQ(listing(), std::vector<std::string>{"Dravel.so"});
  // The same picture as one written to a file.
  ASSERT_EQ(run({"render", dravel, "--set", "138=5000", "-o", path("file.png")}).exit_code, 0);
  EXPECT_EQ(r.out, read_whole(path("file.png")));
}

TEST_F(OutputTargets, DevicesAndFifosAreWrittenInPlaceNeverReplaced) {
  // A scratch node with /dev/null's numbers (1, 3): a character device that takes every write.
  ASSERT_EQ(::mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << "mknod needs root";
  ProgramResult r = run({"render", dravel, "-o", path("null")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(::lstat(path("null").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device node was replaced";
  EXPECT_EQ(st.st_rdev, makedev(1, 3));
  EXPECT_EQ(listing(), (std::vector<std::string>{"Dravel.so", "null"})) << "a temporary file was left";

  // A FIFO with a reader gets the whole picture and stays a FIFO.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    std::ifstream in(path("fifo"), std::ios::binary);
    received.assign(std::istreambuf_iterator<char>(in), {});
  });
  r = run({"render", dravel, "-o", path("fifo")});
  reader.join();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(is_whole_png(received)) << received.size() << " bytes came through the FIFO";
  ASSERT_EQ(::lstat(path("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";

  // A pseudo-terminal the test opened, in raw mode: a character device the picture goes through
  // byte for byte, read at the other end.
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
  const bench::FileDescriptor master_end(master), slave_end(slave);
  termios raw{};
  ASSERT_EQ(::tcgetattr(slave, &raw), 0);
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
  const std::string terminal = ::ttyname(slave);
  std::string through;
  std::atomic<bool> written{false};
  std::thread terminal_reader([&] {
    char buffer[4096];
    for (;;) {
      pollfd ready{master, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) {
        if (written) return;
        continue;
      }
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) return;
      through.append(buffer, static_cast<size_t>(n));
    }
  });
  r = run({"render", dravel, "-o", terminal});
  written = true;
  terminal_reader.join();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(is_whole_png(through)) << through.size() << " bytes came through the terminal";
}

TEST_F(OutputTargets, TargetsThatCannotTakeAPictureAreRefusedAndLeftAsTheyWere) {
  ASSERT_EQ(::mkfifo(path("unread_fifo").c_str(), 0600), 0);
  const bench::FileDescriptor sock(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = path("socket");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(sock.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const struct {
    std::string output;
    const char* what;
    const char* mentions;
  } cases[] = {
      {path("unread_fifo"), "a FIFO nobody reads (refused, not waited on)", "nobody reads"},
      {socket_path, "a socket", "socket"},
  };
  for (const auto& c : cases) expect_failure({"render", dravel, "-o", c.output}, c.what, c.mentions);
}

TEST_F(OutputTargets, ALinkToTheProcesssOwnStandardOutputWritesThere) {
  // What /dev/stdout is: a link to /proc/self/fd/1, itself the kernel's link to whatever standard
  // output is (here the file the test collects it in). Made in the scratch folder, never /dev's own.
  fs::create_symlink("/proc/self/fd/1", scratch / "stdout");
  const ProgramResult r = run({"render", dravel, "-o", path("stdout")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(is_whole_png(r.out)) << "standard output holds " << r.out.size() << " bytes, not the picture";
  EXPECT_TRUE(fs::is_symlink(scratch / "stdout")) << "the link was replaced";
}

TEST_F(OutputTargets, ALinkIsFollowedAndItsTargetReplacedInItsOwnFolder) {
  fs::create_directory(scratch / "pictures");
  std::ofstream(path("pictures/old.png")) << "an older picture";
  fs::permissions(scratch / "pictures/old.png", fs::perms(0640));
  fs::create_symlink("pictures/old.png", scratch / "link.png");
  fs::create_symlink("pictures/new.png", scratch / "dangling.png");
  for (const char* link : {"link.png", "dangling.png"}) {
    const ProgramResult r = run({"render", dravel, "-o", path(link)});
    EXPECT_EQ(r.exit_code, 0) << link << ": " << r.err;
    EXPECT_TRUE(fs::is_symlink(scratch / link)) << link << " was replaced instead of its target";
  }
  EXPECT_TRUE(is_whole_png(read_whole(path("pictures/old.png"))));
  EXPECT_TRUE(is_whole_png(read_whole(path("pictures/new.png")))) << "the dangling link's target was not made";
  EXPECT_EQ(fs::status(scratch / "pictures/old.png").permissions() & fs::perms::all, fs::perms(0640))
      << "the replaced file's mode was not kept";
  EXPECT_EQ(listing(scratch / "pictures"), (std::vector<std::string>{"new.png", "old.png"})) << "temporary files left";
}

TEST_F(OutputTargets, AnOutputThatIsAnInputOrAnotherOutputIsRefused) {
  const std::string module_bytes = read_whole(dravel);
  fs::create_symlink("Dravel.so", scratch / "alias.png");
  fs::create_hard_link(scratch / "Dravel.so", scratch / "hard.png");
  std::ofstream(path("timeline.csv")) << "time,138\n0,0\n1,5000\n";
  std::ofstream(path("panel.cfg")) << "[Window00]\nsize_mm=320,310\ngauge00=Dravel!SDK.FUEL, 0,0\n";
  fs::create_symlink("panel.cfg", scratch / "panel.cfg.png");
  const std::vector<std::string> sweep = {"sweep", dravel, "--var", "138", "--from", "0", "--to", "1", "--steps", "2"};
  const auto with = [&](std::vector<std::string> args, std::initializer_list<std::string> more) {
    args.insert(args.end(), more);
    return args;
  };
  const struct {
    std::vector<std::string> args;
    const char* what;
    const char* mentions;
  } cases[] = {
      {{"render", dravel, "-o", dravel}, "render over its module", "input"},
      {{"render", dravel, "-o", path("alias.png")}, "render over a link to its module", "input"},
      {{"render", dravel, "-o", path("hard.png")}, "render over a hard link to its module", "input"},
      {{"render", dravel, "-o", path("./Dravel.so")}, "render over its module by another spelling", "input"},
      {with(sweep, {"--animation", dravel, "-o", path("sheet.png")}), "sweep's animation over its module", "input"},
      {with(sweep, {"--animation", path("same.png"), "-o", path("same.png")}), "sweep's two outputs the same file",
       "--animation is also -o"},
      {{"play", dravel, "--timeline", path("timeline.csv"), "--animation", path("timeline.csv"), "-o", path("frames")},
       "play's animation over its timeline",
       "input"},
      {{"panel", path("panel.cfg"), "--gauges", scratch.string(), "-o", path("alias.png")},
       "panel over a link to its module",
       "input"},
      {{"panel", path("panel.cfg"), "--gauges", scratch.string(), "-o", path("panel.cfg.png")},
       "panel over a link to its configuration",
       "input"},
  };
  // A path named for two things is the user's slip: a usage error, exit 2.
  for (const auto& c : cases) expect_one_line_failure(c.args, c.what, c.mentions, 2);
  EXPECT_EQ(read_whole(dravel), module_bytes) << "the module was changed";
  EXPECT_EQ(read_whole(path("timeline.csv")), "time,138\n0,0\n1,5000\n");
}

TEST_F(OutputTargets, AFullDiskIsOneLineAndLeavesNothingBehind) {
  // A scratch node with /dev/full's numbers (1, 7): every write fails with ENOSPC.
  ASSERT_EQ(::mknod(path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << "mknod needs root";
  expect_failure({"render", dravel, "-o", path("full")}, "render to a full device", "No space left");
  // Of the sweep's two outputs the sheet could be written, the animation cannot: neither appears.
  expect_failure({"sweep", dravel, "--var", "138", "--from", "0", "--to", "1", "--steps", "2", "--animation",
                  path("full"), "-o", path("sheet.png")},
                 "sweep whose animation goes to a full device", "No space left");

  // A real file system that fills up: a 64 KiB tmpfs in the scratch folder.
  fs::create_directory(scratch / "small");
  if (::mount("tmpfs", path("small").c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
  mounted = path("small");
  expect_failure(
      {"sweep", dravel, "--var", "138", "--from", "0", "--to", "10000", "--steps", "9", "-o", path("small/sheet.png")},
      "sweep onto a file system too small for the sheet", "No space left");
  std::ofstream(path("many.csv")) << "time,138\n0,0\n1,1000\n2,2000\n3,3000\n4,4000\n5,5000\n6,6000\n7,7000\n8,8000\n";
  expect_failure({"play", dravel, "--timeline", path("many.csv"), "-o", path("small/frames")},
                 "play onto a file system that fills after a few frames", "No space left");
  EXPECT_TRUE(listing(scratch / "small").empty()) << "partial output left on the full file system";
}

}  // namespace
