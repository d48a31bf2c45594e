// Opening a movie's path where it was checked: inside the device root,
// following no link that turned up since the check, with the kernel's
// openat2 and with one openat per component (as on a kernel without it).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dorvik/files/confined_path.h"
#include "dorvik/files/folder_listing.h"
#include "dorvik/files/device_root.h"
#include "dorvik/process/port_assert.h"
#include "tests/dorvik/log_capture.h"
#include "tests/support/folder_swap.h"
#include "tests/support/sys_fault.h"
#include "tests/support/temp_device_root.h"

namespace {

enum class Branch { kOpenat2, kByComponents };

std::string BranchName(const ::testing::TestParamInfo<Branch>& info) {
  return info.param == Branch::kOpenat2 ? "Openat2" : "ByComponents";
}

bool KernelHasOpenat2() {
  // A call with no struct at all: ENOSYS only where the call is missing.
  return !(syscall(SYS_openat2, AT_FDCWD, ".", nullptr, 0) < 0 && errno == ENOSYS);
}


std::string ReadFd(int fd) {
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  return text;
}

class ConfinedOpen : public LogCapture, public ::testing::WithParamInterface<Branch> {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    ASSERT_TRUE(root_.ok());
    if (GetParam() == Branch::kOpenat2 && !KernelHasOpenat2()) GTEST_SKIP() << "the kernel has no openat2";
    ConfinedOpenByComponentsForTest(GetParam() == Branch::kByComponents);
  }
  void TearDown() override {
    ConfinedOpenByComponentsForTest(false);
    LogCapture::TearDown();
  }

  TempDeviceRoot root_;
};

constexpr int kTries = 10000;

// A folder of the root swapped with a link out of it while paths through
// it are read, written, removed and made, 10,000 times each: nothing
// outside is touched, and the folder's own files are.
TEST_P(ConfinedOpen, AFolderSwappedForALinkNeverLeadsOutOfTheRoot) {
  pathrace::OutsideFolder outside;
  ASSERT_FALSE(outside.path().empty());
  ASSERT_TRUE(WriteWholeFile(outside.path() + "/f.txt", "outside"));
  ASSERT_TRUE(WriteWholeFile(outside.path() + "/w.txt", "victim"));
  ASSERT_TRUE(WriteWholeFile(outside.path() + "/u.txt", "victim"));
  ASSERT_TRUE(root_.WriteFile("/psp/race/f.txt", "inside"));
  ASSERT_EQ(symlink(outside.path().c_str(), root_.Path("/psp/swap").c_str()), 0);

  int read_inside = 0, read_outside = 0, written = 0, removed = 0, made = 0;
  long swaps = 0;
  {
    pathrace::FolderSwapper swapper(root_.Path("/psp/race"), root_.Path("/psp/swap"));
    for (int i = 0; i < kTries; ++i) {
      const int fd = OpenConfined("/psp/race/f.txt", O_RDONLY, 0, "test");
      if (fd < 0) continue;
      const std::string text = ReadFd(fd);
      close(fd);
      if (text == "inside") ++read_inside;
      if (text == "outside") ++read_outside;
    }
    for (int i = 0; i < kTries; ++i) {
      const int fd = OpenConfined("/psp/race/w.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644, "test");
      if (fd < 0) continue;
      if (write(fd, "written", 7) == 7) ++written;
      close(fd);
    }
    for (int i = 0; i < kTries; ++i) {
      char leaf[NAME_MAX + 1];
      const int folder = OpenConfinedFolder("/psp/race/u.txt", leaf, sizeof leaf, "test");
      if (folder < 0) continue;
      // Made and removed in the one folder opened.
      const int fd = openat(folder, leaf, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd >= 0) close(fd);
      if (unlinkat(folder, leaf, 0) == 0) ++removed;
      close(folder);
    }
    for (int i = 0; i < kTries; ++i) {
      if (MakeConfinedFolders("/psp/race/sub/file", "test") == 0) ++made;
    }
    swapper.Stop();
    swaps = swapper.swaps();
  }
  EXPECT_GT(swaps, 1000);
  EXPECT_EQ(read_outside, 0);
  EXPECT_EQ(ReadWholeFile(outside.path() + "/f.txt"), "outside");
  EXPECT_EQ(ReadWholeFile(outside.path() + "/w.txt"), "victim");
  EXPECT_EQ(ReadWholeFile(outside.path() + "/u.txt"), "victim");
  EXPECT_EQ(outside.Entries(), 3u) << "something was made outside the root";

  const std::string folder = std::filesystem::is_symlink(root_.Path("/psp/race")) ? root_.Path("/psp/swap")
                                                                                  : root_.Path("/psp/race");
  EXPECT_GT(read_inside, 0);
  EXPECT_GT(written, 0);
  EXPECT_GT(removed, 0);
  EXPECT_GT(made, 0);
  EXPECT_EQ(ReadWholeFile(folder + "/w.txt"), "written");
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/sub"));
  printf("%ld swaps; of %d tries each: %d read inside, %d written, %d removed, %d folders made\n", swaps,
         kTries, read_inside, written, removed, made);
}

// Without a race: what the check allows opens, links inside the root are
// followed, and a path that leaves the root is refused with its line.
TEST_P(ConfinedOpen, OpensWhatTheCheckAllowsAndNothingElse) {
  pathrace::OutsideFolder outside;
  ASSERT_FALSE(outside.path().empty());
  ASSERT_TRUE(WriteWholeFile(outside.path() + "/secret", "outside"));
  ASSERT_TRUE(root_.WriteFile("/psp/a/file", "inside"));
  ASSERT_EQ(symlink("a/file", root_.Path("/psp/relative").c_str()), 0);
  ASSERT_EQ(symlink(root_.Path("/psp/a").c_str(), root_.Path("/psp/absolute").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), root_.Path("/psp/out").c_str()), 0);
  ASSERT_EQ(symlink("../../../../../../../../../../..", root_.Path("/psp/up").c_str()), 0);

  struct Case {
    const char* path;
    bool opens;
  };
  const std::string up = "/psp/up" + outside.path() + "/secret";
  const Case cases[] = {
      {"/psp/a/file", true},
      {"psp/a/file", true},  // read from the device's top
      {"/psp/./a//file", true},
      {"/psp/a/../a/file", true},
      {"/psp/relative", true},
      {"/psp/absolute/file", true},
      {"/psp/out/secret", false},
      {up.c_str(), false},
      {"/../../../../../../../../etc/passwd", false},
  };
  for (const Case& c : cases) {
    const int fd = OpenConfined(c.path, O_RDONLY, 0, "test");
    EXPECT_EQ(fd >= 0, c.opens) << c.path;
    if (fd >= 0) {
      EXPECT_EQ(ReadFd(fd), "inside") << c.path;
      close(fd);
    } else {
      EXPECT_EQ(errno, EACCES) << c.path;
    }
  }
  const std::string log = Log();
  EXPECT_TRUE(Contains(log, "test: path '/psp/out/secret' refused: it leaves the device root\n")) << log;

  // The link itself, when it is what is named.
  const int link = OpenConfined("/psp/out", O_PATH | O_NOFOLLOW, 0, "test", false);
  ASSERT_GE(link, 0);
  struct stat st;
  ASSERT_EQ(fstat(link, &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  close(link);
  char leaf[NAME_MAX + 1];
  const int folder = OpenConfinedFolder("/psp/out", leaf, sizeof leaf, "test");
  ASSERT_GE(folder, 0);
  EXPECT_STREQ(leaf, "out");
  ASSERT_EQ(fstatat(folder, leaf, &st, AT_SYMLINK_NOFOLLOW), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  close(folder);
  // The root itself names no file in a folder.
  EXPECT_LT(OpenConfinedFolder("/", leaf, sizeof leaf, "test"), 0);

  // A folder below /tmp only: a link in /tmp to elsewhere in the root is
  // refused there.
  ASSERT_TRUE(root_.MakeDir("/tmp"));
  ASSERT_EQ(symlink("../psp/a", root_.Path("/tmp/w").c_str()), 0);
  EXPECT_LT(OpenConfined("/tmp/w/file", O_RDONLY, 0, "test", true, "/tmp"), 0);
  ASSERT_TRUE(root_.WriteFile("/tmp/own/file", "inside"));
  const int own = OpenConfined("/tmp/own/file", O_RDONLY, 0, "test", true, "/tmp");
  EXPECT_GE(own, 0);
  if (own >= 0) close(own);
}

// Only "." and ".." are steps of the walk: a two-letter name that begins
// with a dot (".a") is a folder like any other, not the way up.
TEST_P(ConfinedOpen, ATwoLetterNameBeginningWithADotIsAFolderNotTheWayUp) {
  ASSERT_TRUE(root_.WriteFile("/psp/x/.a/file", "inside"));
  ASSERT_TRUE(root_.WriteFile("/psp/file", "one up"));
  char buf[PATH_MAX];
  const char* resolved = ConfinedDevicePath("/psp/x/.a/file", buf, sizeof buf, "test");
  ASSERT_NE(resolved, nullptr);
  char top[PATH_MAX];
  ASSERT_NE(realpath(root_.root().c_str(), top), nullptr);
  EXPECT_EQ(std::string(resolved), std::string(top) + "/psp/x/.a/file");
  const int fd = OpenConfined("/psp/x/.a/file", O_RDONLY, 0, "test");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ReadFd(fd), "inside");
  close(fd);
}

// Every way a confined open refuses: nothing is opened or made, errno says
// what kind of refusal it was, and the log (when it speaks) says why.
TEST_P(ConfinedOpen, EveryRefusalOpensNothingAndSaysWhy) {
  ASSERT_TRUE(root_.WriteFile("/psp/a/file", "inside"));
  ASSERT_TRUE(root_.MakeDir("/tmp"));
  ASSERT_EQ(symlink("/", root_.Path("/psp/top").c_str()), 0);
  ASSERT_EQ(symlink("loop2", root_.Path("/psp/loop1").c_str()), 0);
  ASSERT_EQ(symlink("loop1", root_.Path("/psp/loop2").c_str()), 0);
  // A link whose target with the rest of the path outgrows the walk.
  ASSERT_EQ(symlink(std::string(4000, 'l').c_str(), root_.Path("/psp/long").c_str()), 0);
  // A folder beside the root whose name begins with the root's own.
  const std::string beside = root_.root() + "x";
  ASSERT_EQ(mkdir(beside.c_str(), 0755), 0);
  ASSERT_TRUE(WriteWholeFile(beside + "/f", "beside"));
  ASSERT_EQ(symlink(beside.c_str(), root_.Path("/psp/beside").c_str()), 0);
  const std::string long_name = std::string(300, 'n');
  std::string deep = "/psp";
  while (deep.size() < 5000) deep += "/" + std::string(250, 'd');
  const std::string long_rest = "/psp/long/" + std::string(4200, 'r');
  char leaf[NAME_MAX + 1];
  char small[4];
  char buf[PATH_MAX];
  struct Case {
    const char* name;
    std::function<int()> call;  // the open's result (a descriptor, 0 or -1)
    int error;                  // errno after it
    const char* line;           // logged, or null (a line too long for the log)
  };
  const Case cases[] = {
      {"no path", [] { return OpenConfined(nullptr, O_RDONLY, 0, "test"); }, EACCES, nullptr},
      {"out through a link, no name given",
       [] { return OpenConfined("/psp/top/etc/passwd", O_RDONLY, 0, nullptr); }, EACCES,
       "OpenConfined: path '/psp/top/etc/passwd' refused: it leaves the device root\n"},
      {"beside the root, its name a prefix",
       [] { return OpenConfined("/psp/beside/f", O_RDONLY, 0, "test"); }, EACCES,
       "test: path '/psp/beside/f' refused: it leaves the device root\n"},
      {"too long to walk", [] { return OpenConfined(std::string(8200, 'p').c_str(), O_RDONLY, 0, "test"); },
       EACCES, nullptr},
      {"too long once walked", [&] { return OpenConfined(deep.c_str(), O_RDONLY, 0, "test"); }, EACCES,
       nullptr},
      {"a link and the rest too long", [&] { return OpenConfined(long_rest.c_str(), O_RDONLY, 0, "test"); },
       EACCES, nullptr},
      {"a loop of links", [] { return OpenConfined("/psp/loop1/x", O_RDONLY, 0, "test"); }, EACCES,
       "test: path '/psp/loop1/x' refused: too many symbolic links\n"},
      {"a name longer than a folder takes",
       [&] { return OpenConfined(("/" + long_name).c_str(), O_RDONLY, 0, "test"); }, ENAMETOOLONG, nullptr},
      {"a long name below a folder",
       [&] { return OpenConfined(("/psp/a/" + long_name).c_str(), O_RDONLY, 0, "test"); }, ENAMETOOLONG,
       nullptr},
      {"the folder itself is not below it",
       [] { return OpenConfined("/tmp", O_RDONLY | O_DIRECTORY, 0, "test", true, "/tmp"); }, EACCES,
       "test: path '/tmp' refused: it is not below its folder\n"},
      {"a folder that cannot be walked",
       [] { return OpenConfined("/psp/a/file", O_RDONLY, 0, "test", true, "/psp/loop1"); }, EACCES,
       "test: path '/psp/a/file' refused: it is not below its folder\n"},
      {"a folder open without a leaf", [] { return OpenConfinedFolder("/psp/a/file", nullptr, 8, "test"); },
       EINVAL, nullptr},
      {"a folder open with no room for a leaf",
       [&] { return OpenConfinedFolder("/psp/a/file", leaf, 0, "test"); }, EINVAL, nullptr},
      {"a leaf longer than its room",
       [&] { return OpenConfinedFolder("/psp/a/file", small, sizeof small, "test"); }, EACCES,
       "test: path '/psp/a/file' refused: it names no file in a folder\n"},
      {"no folders to make", [] { return MakeConfinedFolders(nullptr, "test"); }, EINVAL, nullptr},
      {"an empty path to make", [] { return MakeConfinedFolders("", "test"); }, EINVAL, nullptr},
      {"folders too long to make",
       [] { return MakeConfinedFolders(("/tmp/" + std::string(4100, 'm')).c_str(), "test"); }, ENAMETOOLONG,
       nullptr},
      {"a file where a folder goes", [] { return MakeConfinedFolders("/psp/a/file/sub/x", "test"); }, ENOTDIR,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log();
    errno = 0;
    const int result = c.call();
    const int error = errno;
    EXPECT_EQ(result, -1);
    if (result >= 0 && c.call) close(result);
    EXPECT_EQ(error, c.error) << strerror(error);
    const std::string log = Log();
    if (c.line) {
      EXPECT_TRUE(Contains(log, c.line)) << log;
    }
  }
  EXPECT_FALSE(root_.Exists("/tmp/" + std::string(4100, 'm')));
  EXPECT_FALSE(root_.Exists("/psp/a/file/sub"));

  // The walk alone: no buffer, no room, a result longer than its buffer,
  // and no name given.
  EXPECT_EQ(ConfinedDevicePath("/psp/a/file", nullptr, sizeof buf, "test"), nullptr);
  EXPECT_EQ(ConfinedDevicePath("/psp/a/file", buf, 0, "test"), nullptr);
  Log();
  EXPECT_EQ(ConfinedDevicePath("/psp/a/file", small, sizeof small, "test"), nullptr);
  EXPECT_TRUE(Contains(Log(), "test: path '/psp/a/file' refused: too long\n"));
  EXPECT_EQ(ConfinedDevicePath("/psp/top/etc", buf, sizeof buf, nullptr), nullptr);
  EXPECT_TRUE(Contains(Log(), "ConfinedDevicePath: path '/psp/top/etc' refused: it leaves the device root\n"));
  ASSERT_NE(ConfinedDevicePath("/psp/a/file", buf, sizeof buf, "test"), nullptr);
  EXPECT_EQ(std::string(buf), root_.Path("/psp/a/file")) << "the same walk, allowed";
  // A walk that fills the path to its last byte is allowed; one more
  // component, however short, has no room even for its slash.
  char top[PATH_MAX];
  ASSERT_NE(realpath(root_.root().c_str(), top), nullptr);
  const size_t fill = DevicePathBuffer::kSize - 1 - strlen(top) - 1;
  const std::string full = "/" + std::string(fill, 'f');
  ASSERT_NE(ConfinedDevicePath(full.c_str(), buf, sizeof buf, "test"), nullptr);
  EXPECT_EQ(strlen(buf), static_cast<size_t>(DevicePathBuffer::kSize - 1));
  Log();
  EXPECT_EQ(ConfinedDevicePath((full + "/g").c_str(), buf, sizeof buf, "test"), nullptr);
  // (The log truncates a line this long: its reason is cut off, not its path.)
  EXPECT_TRUE(Contains(Log(), "test: path '" + full + "/g' ref")) << "the refusal is logged";

  // A root that does not exist confines to nothing.
  const std::string saved = getenv("DORVIK_ROOT");
  setenv("DORVIK_ROOT", (root_.root() + "/none").c_str(), 1);
  Log();
  errno = 0;
  const int none = OpenConfined("/psp/a/file", O_RDONLY, 0, "test");
  const int none_error = errno;
  setenv("DORVIK_ROOT", saved.c_str(), 1);
  EXPECT_EQ(none, -1);
  EXPECT_EQ(none_error, EACCES);
  EXPECT_TRUE(Contains(Log(), "test: path '/psp/a/file' refused: the device root cannot be resolved\n"));
  unlink((beside + "/f").c_str());
  rmdir(beside.c_str());
}

// On the device (no root) the same function confines to "/": absolute and
// relative paths reach the same files as before, links included.
TEST_P(ConfinedOpen, WithoutARootPathsAreTheMachinesOwn) {
  ASSERT_TRUE(root_.WriteFile("/psp/a/file", "inside"));
  ASSERT_EQ(symlink(root_.Path("/psp/a").c_str(), root_.Path("/psp/absolute").c_str()), 0);
  const std::string saved = getenv("DORVIK_ROOT");
  unsetenv("DORVIK_ROOT");
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const int absolute = OpenConfined(root_.Path("/psp/absolute/file").c_str(), O_RDONLY, 0, "test");
  const bool moved = chdir(root_.Path("/psp").c_str()) == 0;
  const int relative = moved ? OpenConfined("a/file", O_RDONLY, 0, "test") : -1;
  if (moved) {
    EXPECT_EQ(chdir(cwd), 0);
  }
  // A relative name when the current folder is gone: nothing to read it
  // against.
  ASSERT_TRUE(root_.MakeDir("/psp/gone"));
  int gone = -2;
  int gone_error = 0;
  if (chdir(root_.Path("/psp/gone").c_str()) == 0) {
    rmdir(root_.Path("/psp/gone").c_str());
    Log();
    errno = 0;
    gone = OpenConfined("a/file", O_RDONLY, 0, "test");
    gone_error = errno;
    EXPECT_EQ(chdir(cwd), 0);
  }
  // A name in the machine's top folder: that folder is opened (for a
  // path only), the name handed back.
  char leaf[NAME_MAX + 1];
  const int top = OpenConfinedFolder("/tmp", leaf, sizeof leaf, "test");
  // The machine's top folder itself names no file in a folder.
  char no_leaf[NAME_MAX + 1];
  errno = 0;
  const int whole = OpenConfinedFolder("/", no_leaf, sizeof no_leaf, "test");
  const int whole_error = errno;
  setenv("DORVIK_ROOT", saved.c_str(), 1);
  EXPECT_EQ(gone, -1);
  EXPECT_EQ(gone_error, EACCES);
  const std::string log = Log();
  EXPECT_TRUE(Contains(log, "test: path 'a/file' refused: no current folder\n")) << log;
  EXPECT_EQ(whole, -1);
  EXPECT_EQ(whole_error, EACCES);
  EXPECT_TRUE(Contains(log, "test: path '/' refused: it names no file in a folder\n")) << log;
  if (whole >= 0) close(whole);
  ASSERT_GE(top, 0);
  EXPECT_STREQ(leaf, "tmp");
  struct stat st;
  EXPECT_EQ(fstatat(top, "tmp", &st, 0), 0);
  close(top);
  ASSERT_GE(absolute, 0);
  EXPECT_EQ(ReadFd(absolute), "inside");
  close(absolute);
  ASSERT_TRUE(moved);
  ASSERT_GE(relative, 0);
  EXPECT_EQ(ReadFd(relative), "inside");
  close(relative);
}

// The call that opens below the root: openat2, or one openat per component.
SysCall OpenCall(Branch branch) { return branch == Branch::kOpenat2 ? SysCall::kOpenat2 : SysCall::kOpenat; }

// A system call that fails under the walk or the open: nothing is opened
// or made, errno says what failed, and the refusals of the check itself
// are logged. Calls are counted from 1, by kind.
TEST_P(ConfinedOpen, AFailedSystemCallOpensNothingAndSaysWhy) {
  ASSERT_TRUE(root_.WriteFile("/psp/a/file", "inside"));
  ASSERT_EQ(symlink("a/file", root_.Path("/psp/relative").c_str()), 0);
  const bool by_openat2 = GetParam() == Branch::kOpenat2;
  struct Case {
    const char* name;
    bool openat2;     // the branch it belongs to
    bool components;
    std::function<void(SysFault&)> plan;
    std::function<int()> call;
    int error;
    const char* line;  // logged, or null: the caller reports errno
    SysCall counted;   // and how many calls of this kind were made
    int calls;         // (0: not looked at)
  };
  auto open_file = [] { return OpenConfined("/psp/a/file", O_RDONLY, 0, "test"); };
  auto open_link = [] { return OpenConfined("/psp/relative", O_RDONLY, 0, "test"); };
  auto make = [] { return MakeConfinedFolders("/psp/new/sub/file", "test"); };
  const Case cases[] = {
      {"the root's real path cannot be had", true, true,
       [](SysFault& f) { f.Fail(SysCall::kRealpath, EACCES); }, open_file, EACCES,
       "test: path '/psp/a/file' refused: the device root cannot be resolved\n", SysCall::kRealpath, 1},
      {"a link on the way cannot be read", true, true, [](SysFault& f) { f.Fail(SysCall::kReadlink, EIO); },
       open_link, EACCES, "test: path '/psp/relative' refused: unreadable symbolic link\n", SysCall::kReadlink, 1},
      {"the root cannot be opened", true, true, [](SysFault& f) { f.Fail(SysCall::kOpen, EMFILE); }, open_file,
       EMFILE, nullptr, SysCall::kOpen, 1},
      // The walk cannot see the link, so it is never followed: the open
      // meets it, three walks running.
      {"no walk sees the link", true, true, [](SysFault& f) { f.Fail(SysCall::kLstat, EACCES, 1, -1); },
       open_link, ELOOP, "test: path '/psp/relative' refused: a link turned up on its way since it was checked\n",
       SysCall::kOpen, 3},
      {"openat2 raced by renames every time", true, false,
       [](SysFault& f) { f.Fail(SysCall::kOpenat2, EAGAIN, 1, -1); }, open_file, EAGAIN,
       "test: path '/psp/a/file' refused: it kept changing while it was opened\n", SysCall::kOpenat2, 8},
      {"openat2 meets a link every time", true, false,
       [](SysFault& f) { f.Fail(SysCall::kOpenat2, ELOOP, 1, -1); }, open_file, ELOOP,
       "test: path '/psp/a/file' refused: a link turned up on its way since it was checked\n",
       SysCall::kOpenat2, 3},
      {"openat2 finds the path leaves its base", true, false,
       [](SysFault& f) { f.Fail(SysCall::kOpenat2, EXDEV); }, open_file, EXDEV, nullptr, SysCall::kOpenat2, 1},
      {"openat2 is interrupted, then refused", true, false,
       [](SysFault& f) { f.Fail(SysCall::kOpenat2, EINTR, 1, 2).Fail(SysCall::kOpenat2, EACCES, 3); }, open_file,
       EACCES, nullptr, SysCall::kOpenat2, 3},
      {"a folder on the way cannot be opened", false, true,
       [](SysFault& f) { f.Fail(SysCall::kOpenat, EACCES, 2); }, open_file, EACCES, nullptr, SysCall::kOpenat, 2},
      {"the file is interrupted, then refused", false, true,
       [](SysFault& f) { f.Fail(SysCall::kOpenat, EINTR, 3, 2).Fail(SysCall::kOpenat, EACCES, 5); }, open_file,
       EACCES, nullptr, SysCall::kOpenat, 5},
      {"a folder on the way is no folder and cannot be looked at", false, true,
       [](SysFault& f) { f.Fail(SysCall::kOpenat, ENOTDIR, 2).Fail(SysCall::kFstatat, EIO); }, open_file, ENOTDIR,
       nullptr, SysCall::kFstatat, 1},
      {"a folder on the way is no folder and no link", false, true,
       [](SysFault& f) { f.Fail(SysCall::kOpenat, ENOTDIR, 2); }, open_file, ENOTDIR, nullptr, SysCall::kFstatat,
       1},
      {"a folder on the way is a link every time", false, true,
       [](SysFault& f) {
         f.Fail(SysCall::kOpenat, ENOTDIR, 1, -1);
         for (int n = 1; n <= 3; ++n) f.FileType(SysCall::kFstatat, S_IFLNK, n);
       },
       open_file, ELOOP, "test: path '/psp/a/file' refused: a link turned up on its way since it was checked\n",
       SysCall::kFstatat, 3},
      {"a folder to make is refused", true, true, [](SysFault& f) { f.Fail(SysCall::kMkdirat, EACCES); }, make,
       EACCES, nullptr, SysCall::kMkdirat, 1},
      {"a folder made cannot be looked at", true, true, [](SysFault& f) { f.Fail(SysCall::kFstatat, EIO); }, make,
       EIO, nullptr, SysCall::kMkdirat, 1},
      {"a folder of the way to make cannot be opened", true, true,
       [](SysFault& f) { f.Fail(SysCall::kOpen, EMFILE, 2); }, make, EMFILE, nullptr, SysCall::kMkdirat, 1},
  };
  for (const Case& c : cases) {
    if (!(by_openat2 ? c.openat2 : c.components)) continue;
    SCOPED_TRACE(c.name);
    Log();
    int result;
    int error;
    int calls;
    {
      SysFault fault;
      c.plan(fault);
      errno = 0;
      result = c.call();
      error = errno;
      calls = fault.Calls(c.counted);
    }
    EXPECT_EQ(result, -1);
    // (A made folder's 0 is no descriptor: standard input stays open.)
    if (result > STDERR_FILENO) close(result);
    EXPECT_EQ(error, c.error) << strerror(error);
    const std::string log = Log();
    if (c.line) {
      EXPECT_TRUE(Contains(log, c.line)) << log;
    } else {
      EXPECT_FALSE(Contains(log, "refused")) << log;
    }
    if (c.calls) {
      EXPECT_EQ(calls, c.calls) << SysCallName(c.counted);
    }
    // No folder was made: each failure came before the first.
    EXPECT_FALSE(root_.Exists("/psp/new"));
  }
}

// Where the failure is one the code may outlast, the same file is opened:
// an interrupted or raced openat2 is asked again (a raced one up to 8
// times), a kernel without openat2 is met by the walk by components (and
// not asked again), and a walk that missed a link walks again.
TEST_P(ConfinedOpen, AnOpenThatOutlastsAFailedCallReachesTheSameFile) {
  ASSERT_TRUE(root_.WriteFile("/psp/a/file", "inside"));
  ASSERT_EQ(symlink("a/file", root_.Path("/psp/relative").c_str()), 0);
  const bool by_openat2 = GetParam() == Branch::kOpenat2;
  struct Case {
    const char* name;
    bool openat2;
    bool components;
    std::function<void(SysFault&)> plan;
    const char* path;
    SysCall counted;
    int calls;  // of that kind, for the first open
  };
  const Case cases[] = {
      {"openat2 interrupted three times", true, false,
       [](SysFault& f) { f.Fail(SysCall::kOpenat2, EINTR, 1, 3); }, "/psp/a/file", SysCall::kOpenat2, 4},
      {"openat2 raced seven times", true, false, [](SysFault& f) { f.Fail(SysCall::kOpenat2, EAGAIN, 1, 7); },
       "/psp/a/file", SysCall::kOpenat2, 8},
      {"a kernel without openat2", true, false, [](SysFault& f) { f.Fail(SysCall::kOpenat2, ENOSYS, 1, -1); },
       "/psp/a/file", SysCall::kOpenat, 3},
      {"the file interrupted twice", false, true, [](SysFault& f) { f.Fail(SysCall::kOpenat, EINTR, 3, 2); },
       "/psp/a/file", SysCall::kOpenat, 5},
      {"the first walk misses the link", true, true, [](SysFault& f) { f.Fail(SysCall::kLstat, EACCES); },
       "/psp/relative", SysCall::kOpen, 2},
      {"a walk that cannot look at a plain path", true, true,
       [](SysFault& f) { f.Fail(SysCall::kLstat, EACCES, 1, -1); }, "/psp/a/file", SysCall::kOpen, 1},
  };
  for (const Case& c : cases) {
    if (!(by_openat2 ? c.openat2 : c.components)) continue;
    SCOPED_TRACE(c.name);
    SysFault fault;
    c.plan(fault);
    const int fd = OpenConfined(c.path, O_RDONLY, 0, "test");
    EXPECT_EQ(fault.Calls(c.counted), c.calls) << SysCallName(c.counted);
    ASSERT_GE(fd, 0) << strerror(errno);
    EXPECT_EQ(ReadFd(fd), "inside");
    close(fd);
    // Remembered: the next open asks openat2 no more.
    const int openat2_calls = fault.Calls(SysCall::kOpenat2);
    const int again = OpenConfined(c.path, O_RDONLY, 0, "test");
    EXPECT_GE(again, 0);
    if (again >= 0) close(again);
    if (std::string(c.name) == "a kernel without openat2") {
      EXPECT_EQ(fault.Calls(SysCall::kOpenat2), openat2_calls);
      EXPECT_EQ(fault.Calls(SysCall::kOpenat), 6);
    }
    ConfinedOpenByComponentsForTest(!by_openat2);
  }
}

// A folder swapped for a link after the walk checked it and before the
// open: the open meets the link and the path is walked again, so a link
// out of the root is refused (nothing opened, made or truncated there) and
// one inside is followed.
TEST_P(ConfinedOpen, AFolderSwappedForALinkBetweenCheckAndOpenIsWalkedAgain) {
  pathrace::OutsideFolder outside;
  ASSERT_FALSE(outside.path().empty());
  ASSERT_TRUE(WriteWholeFile(outside.path() + "/f.txt", "outside"));
  ASSERT_TRUE(root_.WriteFile("/psp/other/f.txt", "other"));
  const std::string other = root_.Path("/psp/other");
  struct Case {
    const char* name;
    const std::string* target;
    int flags;
    const char* reads;  // null: refused
  };
  const Case cases[] = {
      {"read, a link out", &outside.path(), O_RDONLY, nullptr},
      {"write, a link out", &outside.path(), O_WRONLY | O_CREAT | O_TRUNC, nullptr},
      {"new file, a link out", &outside.path(), O_WRONLY | O_CREAT | O_EXCL, nullptr},
      {"read, a link inside", &other, O_RDONLY, "other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(root_.WriteFile("/psp/race/f.txt", "inside"));
    ASSERT_EQ(symlink(c.target->c_str(), root_.Path("/psp/swap").c_str()), 0);
    const std::string race = root_.Path("/psp/race");
    const std::string swap = root_.Path("/psp/swap");
    const char* path = (c.flags & O_EXCL) ? "/psp/race/g.txt" : "/psp/race/f.txt";
    Log();
    int fd;
    int error;
    int swaps = 0;
    {
      SysFault fault;
      fault.Before(OpenCall(GetParam()), [&] {
        if (renameat2(AT_FDCWD, race.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
      });
      errno = 0;
      fd = OpenConfined(path, c.flags, 0644, "test");
      error = errno;
    }
    EXPECT_EQ(swaps, 1);
    if (c.reads) {
      EXPECT_GE(fd, 0) << strerror(error);
      if (fd >= 0) {
        EXPECT_EQ(ReadFd(fd), c.reads);
      }
    } else {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(error, EACCES) << strerror(error);
      EXPECT_TRUE(Contains(Log(), std::string("test: path '") + path + "' refused: it leaves the device root\n"));
    }
    if (fd >= 0) close(fd);
    EXPECT_EQ(ReadWholeFile(outside.path() + "/f.txt"), "outside");
    EXPECT_EQ(outside.Entries(), 1u) << "something was made outside the root";
    unlink(race.c_str());
    ASSERT_TRUE(RemoveTree(swap));
  }
}


INSTANTIATE_TEST_SUITE_P(Branches, ConfinedOpen, ::testing::Values(Branch::kOpenat2, Branch::kByComponents),
                         BranchName);

// The walk hands the folder-by-folder open no "..": where assertions are
// on, one stops the program; elsewhere the open still refuses it and opens
// nothing, so a faulty walk cannot leave the folder it starts from.
TEST(ConfinedComponents, TheWayUpIsRefusedEvenWhereNoWalkLeadsIt) {
  TempDeviceRoot root;
  ASSERT_TRUE(root.ok());
  ASSERT_TRUE(root.MakeDir("/base"));
  ASSERT_TRUE(root.MakeDir("/base/inner"));
  ASSERT_TRUE(root.WriteFile("/secret", std::string("outside")));
  const int base = open(root.Path("/base").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(base, 0);
  for (const char* path : {"../secret", "inner/../../secret", "inner/.."}) {
    SCOPED_TRACE(path);
#if DV_ASSERTIONS
    EXPECT_DEATH(ConfinedOpenComponentsForTest(base, path, O_RDONLY, 0), "invariant broken");
#else
    errno = 0;
    const int fd = ConfinedOpenComponentsForTest(base, path, O_RDONLY, 0);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(errno, EXDEV);
    if (fd >= 0) close(fd);
#endif
  }
  // The same open below base reaches what lies there.
  ASSERT_TRUE(root.WriteFile("/base/inner/mine", std::string("inside")));
  const int fd = ConfinedOpenComponentsForTest(base, "inner/mine", O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ReadFd(fd), "inside");
  close(fd);
  close(base);
}

// A folder's listing reads its entries whatever descriptor of it the
// caller holds: one of OpenConfinedFolder's (O_PATH, which the kernel lists
// as nothing), a plain one, or none (by its path); the caller's descriptor
// stays open and its own.
TEST_P(ConfinedOpen, AFoldersListingReadsItsEntriesFromAnyDescriptorOfIt) {
  ASSERT_TRUE(root_.WriteFile("/tmp/dl/a.bin", "a"));
  ASSERT_TRUE(root_.WriteFile("/tmp/dl/.download.1.2", "t"));
  ASSERT_TRUE(root_.MakeDir("/tmp/dl/sub"));
  auto names = [](DIR* dir) {
    std::vector<std::string> out;
    if (!dir) return out;
    while (const dirent* e = readdir(dir))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) out.push_back(e->d_name);
    closedir(dir);
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> all = {".download.1.2", "a.bin", "sub"};
  char leaf[NAME_MAX + 1];
  const int confined = OpenConfinedFolder("/tmp/dl/x", leaf, sizeof leaf, "test");
  ASSERT_GE(confined, 0);
  EXPECT_EQ(fcntl(confined, F_GETFL) & O_PATH, O_PATH) << "the descriptor the downloads hold";
  const int plain = open(root_.Path("/tmp/dl").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(plain, 0);
  for (int fd : {confined, plain}) {
    EXPECT_EQ(names(ListOpenFolder(fd)), all);
    EXPECT_EQ(names(ListOpenFolder(fd)), all) << "listed again from the same descriptor";
    EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC) << "the caller's descriptor stays open";
    close(fd);
  }
  EXPECT_EQ(names(ListFolderAt(root_.Path("/tmp/dl").c_str())), all);
  errno = 0;
  EXPECT_EQ(ListOpenFolder(-1), nullptr);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(ListFolderAt(root_.Path("/tmp/none").c_str()), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

// The port's assertions are on where the engine's are (debug and sanitizer
// builds): a broken one stops the program with its text; elsewhere its
// condition is not even evaluated.
TEST(PortAssert, ABrokenInvariantStopsWhereAssertionsAreOn) {
  int evaluated = 0;
  auto broken = [&] {
    DORVIK_ASSERT(++evaluated < 0);
    return evaluated;
  };
#if DV_ASSERTIONS
  EXPECT_DEATH(broken(), "invariant broken: \\+\\+evaluated < 0");
#else
  EXPECT_EQ(broken(), 0);
#endif
}

}  // namespace
