// Table 5's files, directories, environment and processes, called by movies
// of master and slave instances under a private device root: whole files
// read and written, paths tested, sized and deleted, directory entries,
// commands and the program run at exit, environment variables, and signals
// that reach only children of the media pipe program.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/dorvik/device/table5_script_fixture.h"
#include "tests/support/run_program.h"

namespace {

class FileNatives : public Table5ScriptTest {
 protected:
  void SetUp() override {
    Table5ScriptTest::SetUp();
    unsetenv(kVar);
  }
  void TearDown() override {
    unsetenv(kVar);
    ClientObject::ResetServicesForTest();
    Table5ScriptTest::TearDown();
  }

  static constexpr const char* kVar = "DV_FILE_NATIVES_VAR";
};

// The listing as the directory gives it.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

TEST_F(FileNatives, WritesBytesWithoutTerminatorReadsTestsSizesAndDeletes) {
  ASSERT_TRUE(root_.MakeDir("/data"));
  EXPECT_EQ(Run(true,
                "trace(ASnative(5, 51)(\"/data/a..b.txt\", \"hello\"));"
                "trace(ASnative(5, 50)(\"/data/a..b.txt\"));"
                "trace(ASnative(5, 53)(\"/data/a..b.txt\"));"
                "trace(ASnative(5, 54)(\"/data/a..b.txt\"));"),
            (Strings{"undefined", "hello", "1", "5"}));
  // Exactly the five bytes, under the root; a second write truncates.
  EXPECT_EQ(root_.ReadFile("/data/a..b.txt"), "hello");
  Run(true, "ASnative(5, 51)(\"/data/a..b.txt\", \"hi\");");
  EXPECT_EQ(root_.ReadFile("/data/a..b.txt"), "hi");
  EXPECT_EQ(Run(true,
                "trace(ASnative(5, 55)(\"/data/a..b.txt\"));"
                "trace(ASnative(5, 53)(\"/data/a..b.txt\"));"
                "trace(ASnative(5, 55)(\"/data/a..b.txt\"));"
                "trace(ASnative(5, 54)(\"/data/a..b.txt\"));"
                "trace(ASnative(5, 50)(\"/data/a..b.txt\"));"),
            (Strings{"0", "0", "-1", "undefined", "undefined"}));
  EXPECT_FALSE(root_.Exists("/data/a..b.txt"));
}

TEST_F(FileNatives, AMasterMovieWritesReadsAndListsItsFolder) {
  ASSERT_TRUE(root_.MakeDir("/w"));
  Strings traced = Run(true,
                       "ASnative(5, 51)(\"/w/note.txt\", \"a note\");"
                       "trace(ASnative(5, 50)(\"/w/note.txt\"));"
                       "o = {}; trace(ASnative(5, 320)(o, \"/w\", 0) + \" \" + o._name);"
                       "o = {}; trace(ASnative(5, 320)(o, \"/w\", 1) + \" \" + o._name);"
                       "o = {}; trace(ASnative(5, 320)(o, \"/w\", 2) + \" \" + o._name);"
                       "o = {}; trace(ASnative(5, 320)(o, \"/w\", 3));");
  ASSERT_EQ(traced.size(), 5u);
  EXPECT_EQ(traced[0], "a note");
  EXPECT_EQ(traced[4], "0");
  traced.pop_back();
  const std::vector<std::string> names = Listing(root_.Path("/w"));
  ASSERT_EQ(names.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(traced[i + 1], "1 " + names[i]);
  }
}

TEST_F(FileNatives, MissingPathsDirectoriesAndUnwritableFiles) {
  ASSERT_TRUE(root_.MakeDir("/data/sub"));
  EXPECT_EQ(Run(true,
                "trace(ASnative(5, 53)(\"/data/none\"));"
                "trace(ASnative(5, 53)(\"/data/sub\"));"
                "trace(ASnative(5, 50)(\"/data/sub\"));"
                "trace(ASnative(5, 50)(\"/data/none\"));"
                "trace(ASnative(5, 55)(\"/data/sub\"));"
                "ASnative(5, 51)(\"/data/none/x\", \"y\");"
                "ASnative(5, 51)(\"/data/only-one\");"),
            (Strings{"0", "1", "undefined", "undefined", "-1"}));
  EXPECT_TRUE(
      Logged("SetFileContents: failed to open /data/none/x for write, errno=2 (No such file or "
             "directory)"))
      << log_;
  EXPECT_FALSE(root_.Exists("/data/only-one")) << "one argument is not enough";
}

TEST_F(FileNatives, APathWithAParentComponentIsRefusedWithEachSelectorsFailure) {
  // "/data/../x" would name the existing /x; "/../outside" the root's
  // parent folder.
  ASSERT_TRUE(root_.MakeDir("/data"));
  ASSERT_TRUE(root_.WriteFile("/x", "kept"));
  const std::string outside = "/../dv-outside-" + std::to_string(getpid());
  for (const std::string& path :
       {std::string("/data/../x"), std::string("../x"), std::string("/data/.."), outside}) {
    const std::string p = "\"" + path + "\"";
    EXPECT_EQ(Run(true, "trace(ASnative(5, 50)(" + p + "));trace(ASnative(5, 53)(" + p +
                            "));trace(ASnative(5, 54)(" + p + "));trace(ASnative(5, 55)(" + p +
                            "));o = {};trace(ASnative(5, 320)(o, " + p +
                            ", 0));trace(o._name);"
                            "ASnative(5, 51)(" +
                            p + ", \"w\");"),
              (Strings{"undefined", "0", "undefined", "-1", "-1", "undefined"}))
        << path;
    EXPECT_TRUE(Logged("ASnative(5,51) refused path " + path + ": parent-directory component"))
        << log_;
  }
  EXPECT_EQ(root_.ReadFile("/x"), "kept");
  struct stat st;
  EXPECT_NE(stat((root_.root() + outside).c_str(), &st), 0);
}

TEST_F(FileNatives, EachSelectorKeepsItsPrivilegeBitAndEnvironmentReadsTakeTheSettersBit) {
  ASSERT_TRUE(root_.WriteFile("/f", "abc"));
  setenv(kVar, "seen", 1);
  struct Case {
    const char* call;
    uint32_t bit;
    const char* granted;
  };
  const Case cases[] = {
      {"ASnative(5, 50)(\"/f\")", 0x10, "abc"},
      {"ASnative(5, 53)(\"/f\")", 0x80, "1"},
      {"ASnative(5, 54)(\"/f\")", 0x80, "3"},
      {"ASnative(5, 52)(\"printf ok\")", 0x40, "ok"},
      {"ASnative(5, 205)(\"DV_FILE_NATIVES_VAR\")", 0x40, "seen"},
      {"ASnative(5, 206)(\"DV_FILE_NATIVES_VAR\", \"v\")", 0x40, "0"},
      {"ASnative(5, 320)({}, \"/\", 0)", 0x80, "1"},
  };
  for (const Case& c : cases) {
    const std::string script = std::string("trace(") + c.call + ");";
    EXPECT_EQ(Run(false, script, ~c.bit), Strings{"undefined"}) << c.call;
    EXPECT_TRUE(log_.find("error: privileged operation not allowed!") != std::string::npos)
        << c.call;
    EXPECT_EQ(Run(false, script, c.bit), Strings{c.granted}) << c.call;
    options_->privilegedCallExceptions = c.bit;
    EXPECT_EQ(Run(false, script), Strings{c.granted}) << c.call;
    options_->privilegedCallExceptions = 0;
  }
  // Writing and deleting have bits of their own.
  Run(false, "ASnative(5, 51)(\"/g\", \"x\");", ~0x20u);
  EXPECT_FALSE(root_.Exists("/g"));
  Run(false, "ASnative(5, 51)(\"/g\", \"x\");", 0x20);
  EXPECT_EQ(root_.ReadFile("/g"), "x");
  Run(false, "ASnative(5, 55)(\"/g\");", ~0x100u);
  EXPECT_TRUE(root_.Exists("/g"));
  Run(false, "ASnative(5, 55)(\"/g\");", 0x100);
  EXPECT_FALSE(root_.Exists("/g"));
}

TEST_F(FileNatives, SettingWithoutAValueRemovesTheVariable) {
  EXPECT_EQ(Run(true,
                "trace(ASnative(5, 206)(\"DV_FILE_NATIVES_VAR\", \"one\"));"
                "trace(ASnative(5, 206)(\"DV_FILE_NATIVES_VAR\", \"two\"));"
                "trace(ASnative(5, 205)(\"DV_FILE_NATIVES_VAR\"));"
                "trace(ASnative(5, 206)(\"DV_FILE_NATIVES_VAR\"));"
                "trace(ASnative(5, 205)(\"DV_FILE_NATIVES_VAR\"));"
                "trace(ASnative(5, 206)(\"A=B\", \"x\"));"),
            (Strings{"0", "0", "two", "0", "undefined", "-1"}));
  EXPECT_EQ(getenv(kVar), nullptr);
}

TEST_F(FileNatives, CommandOutputIsCapturedAndNothingCapturedIsUndefined) {
  EXPECT_EQ(Run(true,
                "trace(ASnative(5, 52)(\"printf 'a b'; printf c\"));"
                "trace(ASnative(5, 52)(\"true\"));"
                "trace(ASnative(5, 52)(\"printf x\", 2));"),
            (Strings{"a bc", "undefined", "undefined"}));
}

TEST_F(FileNatives, TheProgramAtExitNeedsBothBits) {
  const std::string script = "trace(ASnative(5, 56)(\"prog\", \"-a\", 3));";
  const char kRecorded[] = "ClientObject::OnExitExecvp(prog,...) set deferred execvp";
  for (uint32_t bits : {0x40u, 0x2000u}) {
    EXPECT_EQ(Run(false, script, bits), Strings{"undefined"});
    EXPECT_TRUE(Refused(56));
    EXPECT_FALSE(Logged(kRecorded));
  }
  EXPECT_EQ(Run(false, script, 0x2040), Strings{"1"});
  EXPECT_TRUE(Logged(kRecorded)) << log_;
  EXPECT_EQ(Run(true, "trace(ASnative(5, 56)());"), Strings{"1"});
  EXPECT_TRUE(Logged("ClientObject::OnExitExecvp(NULL) cleared previously set execvp"));
}

// One entry as the script sees it.
std::string EntryScript(int index) {
  const std::string i = std::to_string(index);
  return "o = {}; r = ASnative(5, 320)(o, \"/list\", " + i +
         "); trace(r + \"|\" + o._name + \"|\" + o._path + \"|\" + o._type + \"|\" + o._isSymlink "
         "+ \"|\" + "
         "o._isDirLink + \"|\" + o._isFile + \"|\" + o._isDir + \"|\" + o._size);";
}

TEST_F(FileNatives, DirectoryEntriesInTheDirectorysOwnOrder) {
  ASSERT_TRUE(root_.MakeDir("/list/sub"));
  ASSERT_TRUE(root_.WriteFile("/list/a", "123"));
  ASSERT_EQ(symlink("/nowhere", root_.Path("/list/dang").c_str()), 0);
  const std::vector<std::string> names = Listing(root_.Path("/list"));
  ASSERT_EQ(names.size(), 5u);
  std::string script;
  for (int i = 0; i <= 5; ++i) script += EntryScript(i);
  const Strings traced = Run(true, script);
  ASSERT_EQ(traced.size(), 6u);
  const std::map<std::string, std::string> expected = {
      {".", "1|.|/list|4|false|true|false|true|"},
      {"..", "1|..|/list/..|4|false|true|false|true|"},
      {"a", "1|a|/list/a|8|false|false|true|false|3"},
      {"sub", "1|sub|/list/sub|4|false|false|false|true|"},
      {"dang", "1|dang|/list/dang|10|true|false|undefined|undefined|undefined"},
  };
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& want = expected.at(names[i]);
    // The sizes of directories depend on the file system.
    EXPECT_EQ(traced[i].substr(0, want.size()), want) << i;
  }
  EXPECT_EQ(traced[5],
            "0|undefined|undefined|undefined|undefined|undefined|undefined|undefined|undefined")
      << "5 entries: index 5 is past the end";
  // The dangling link names the host's /nowhere, outside the device root:
  // it is not followed, and its status is refused.
  EXPECT_TRUE(Logged("ASnative(GetDirEntry): path '/list/dang' refused: it leaves the device root"))
      << log_;
  EXPECT_TRUE(Logged(
      "ASnative(GetDirEntry) ERROR: stat(/list/dang) failed, errno=13 (Permission denied) "
      "type=10 S_IFLNK>>12=10"))
      << log_;
}

TEST_F(FileNatives, AnEntrysNumbersComeFromItsStatusAndItsPropertiesInOrder) {
  ASSERT_TRUE(root_.WriteFile("/one/f", "12345"));
  struct stat st;
  ASSERT_EQ(stat(root_.Path("/one/f").c_str(), &st), 0);
  int index = 0;
  const std::vector<std::string> names = Listing(root_.Path("/one"));
  while (names[static_cast<size_t>(index)] != "f") ++index;
  const Strings traced =
      Run(true, "o = {}; ASnative(5, 320)(o, \"/one\", " + std::to_string(index) +
                    "); trace(o._inode); trace(o._mode); trace(o._size); trace(o._blockSize);"
                    "trace(o._lastModified); trace(o._deviceId); trace(o._isChar);"
                    "trace(o._isBlock); for (k in o) trace(k);");
  ASSERT_GE(traced.size(), 8u);
  EXPECT_EQ(traced[0], std::to_string(st.st_ino));
  EXPECT_EQ(traced[1], std::to_string(st.st_mode));
  EXPECT_EQ(traced[2], "5");
  EXPECT_EQ(traced[3], std::to_string(st.st_blksize));
  EXPECT_EQ(traced[4], std::to_string(st.st_mtime));
  EXPECT_EQ(traced[5], std::to_string(st.st_dev));
  EXPECT_EQ(traced[6], "false");
  EXPECT_EQ(traced[7], "false");
  // for-in gives the newest property first.
  const Strings order(traced.begin() + 8, traced.end());
  EXPECT_EQ(order, (Strings{"_isDirLink", "_deviceId", "_lastModified", "_blockSize", "_size",
                            "_mode", "_isBlock", "_isChar", "_isDir", "_isFile", "_isSymlink",
                            "_inode", "_type", "_name", "_path"}));
}

TEST_F(FileNatives, DirectoryEntryFailures) {
  ASSERT_TRUE(root_.MakeDir("/list"));
  EXPECT_EQ(Run(true,
                "trace(ASnative(5, 320)({}, \"/list\", -1));"
                "trace(ASnative(5, 320)({}, \"/missing\", 0));"
                "trace(ASnative(5, 320)(\"text\", \"/list\", 0));"
                "trace(ASnative(5, 320)({}, \"/list\"));"),
            (Strings{"-1", "-1", "undefined", "undefined"}));
  EXPECT_TRUE(Logged("ASnative(GetDirEntry) - invalid index -1 specified for dir /list")) << log_;
  EXPECT_TRUE(Logged(
      "ASnative(GetDirEntry) - cannot open /missing, errno = 2 (No such file or directory)"));
}

// A stand-in for the media pipe program: it starts a sleeper, writes the
// sleeper's pid, and records how the sleeper ended.
class MediaPlayerSignals : public FileNatives {
 protected:
  void SetUp() override {
    FileNatives::SetUp();
    ASSERT_TRUE(root_.MakeDir("/bin"));
    pipe_program_ = root_.Path("/bin/dorvpipe");
    ASSERT_TRUE(WriteWholeFile(
        pipe_program_,
        "#!/bin/sh\nsleep 30 &\necho $! > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"\nwait $!\n"
        "echo $? > \"$2.tmp\"; mv \"$2.tmp\" \"$2\"\n"));
    ASSERT_EQ(chmod(pipe_program_.c_str(), 0755), 0);
  }

  // Starts the pipe program; the sleeper's pid, 0 when it did not come.
  int StartPipe(ChildProgram* pipe) {
    if (!pipe->Start({pipe_program_, root_.Path("/pid"), root_.Path("/status")})) return 0;
    for (int i = 0; i < 500 && !root_.Exists("/pid"); ++i) usleep(10000);
    return atoi(root_.ReadFile("/pid").c_str());
  }

  std::string pipe_program_;
};

TEST_F(MediaPlayerSignals, EachSelectorSendsItsSignalToAChildOfThePipeProgram) {
  struct Case {
    int selector;
    int signal;
  };
  for (const Case& c : {Case{340, SIGUSR1}, Case{341, SIGUSR2}, Case{342, SIGTERM}}) {
    ChildProgram pipe;
    const int sleeper = StartPipe(&pipe);
    ASSERT_GT(sleeper, 1);
    Run(false, "ASnative(5, " + std::to_string(c.selector) + ")(" + std::to_string(sleeper) + ");",
        0x1000);
    ASSERT_TRUE(pipe.Wait(10000)) << c.selector;
    EXPECT_EQ(root_.ReadFile("/status"), std::to_string(128 + c.signal) + "\n") << c.selector;
    EXPECT_TRUE(Logged("Sending signal " + std::to_string(c.signal) + " to media player")) << log_;
    root_.WriteFile("/pid", "");
    unlink(root_.Path("/pid").c_str());
    unlink(root_.Path("/status").c_str());
  }
}

TEST_F(MediaPlayerSignals, NothingElseIsSignalled) {
  ChildProgram pipe;
  const int sleeper = StartPipe(&pipe);
  ASSERT_GT(sleeper, 1);
  // The pipe program itself, a process of the test's own, pid 1 and a
  // slave without the bit: none is signalled.
  ChildProgram own;
  ASSERT_TRUE(own.Start({"/bin/sleep", "30"}));
  Run(true, "ASnative(5, 342)(" + std::to_string(pipe.pid()) + "); ASnative(5, 342)(" +
                std::to_string(own.pid()) + "); ASnative(5, 342)(1);");
  EXPECT_TRUE(Logged("security check for")) << log_;
  EXPECT_TRUE(Logged("invalid pid 1 specified"));
  Run(false, "ASnative(5, 342)(" + std::to_string(sleeper) + ");", ~0x1000u);
  EXPECT_TRUE(Refused(342));
  usleep(100000);
  EXPECT_TRUE(own.running());
  EXPECT_FALSE(own.Wait(0));
  EXPECT_FALSE(pipe.Wait(0));
  EXPECT_FALSE(root_.Exists("/status"));
  own.Signal(SIGKILL);
  kill(sleeper, SIGKILL);
  EXPECT_TRUE(pipe.Wait(10000));
}

}  // namespace
