// A movie's fscommands as the instance runs them: the table of commands
// with their case and prefix rules, the master-only ones refused to a
// slave, files written and removed under the device root, the slave
// started with its arguments, and quitting under its two rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "dorvik/instance/client_object.h"
#include "dorvik/process/dorvik_mem.h"
#include "dorvik/instance/client_settings.h"
#include "tests/dorvik/client_fixture.h"
#include "tests/support/alloc_failure.h"
#include "tests/support/swf_builder.h"

namespace {

swftest::Bytes EmptyMovie() {
  swftest::Movie movie(6);
  movie.ShowFrame();
  movie.ShowFrame();
  return movie.Finish();
}

class FSCommandTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_TRUE(root_.MakeDir("/tmp"));
    ASSERT_TRUE(root_.MakeDir("/psp"));
  }
  ClientObject* Started(bool master, bool allow_quit = false) {
    ClientSettings* s = new ClientSettings;
    s->master = master;
    s->allowQuit = allow_quit;
    ClientObject* c = new ClientObject(s);
    if (!GiveMovie(c, EmptyMovie())) return nullptr;
    c->DoPlayAndUpdate();
    ClientObject::GetMaster(true);
    return c;
  }
  // The command with its arguments, as code-page texts.
  static int Run(ClientObject* c, const char* command, const char* arguments) {
    const EI_Text cmd = {command, kTextCodePage, static_cast<uint32_t>(strlen(command))};
    const EI_Text args = {arguments, kTextCodePage, static_cast<uint32_t>(strlen(arguments))};
    return c->DoFSCommand(&cmd, &args);
  }
};

TEST_F(FSCommandTest, ScreenModesAndTheirRules) {
  ClientObject* master = Started(true);
  ASSERT_NE(master, nullptr);
  const struct {
    const char* mode;
    int expected;
    const char* line;
  } cases[] = {
      {"fullscreen", ClientObject::kScreenFull, nullptr},
      {"blank", ClientObject::kScreenBlank, nullptr},
      {"ring", ClientObject::kScreenRing, nullptr},
      {"Ring", ClientObject::kScreenRing, "ClientObject::DoScreenMode() unknown screen mode Ring\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.mode);
    Log();
    EXPECT_EQ(Run(master, "screenMode", k.mode), 1);
    EXPECT_EQ(master->screenMode(), k.expected);
    const std::string log = Log();
    if (k.line) {
      EXPECT_NE(log.find(k.line), std::string::npos) << log;
    }
  }
  // A slave may not change it.
  ClientObject* slave = Started(false);
  ASSERT_NE(slave, nullptr);
  Log();
  Run(slave, "screenMode", "blank");
  EXPECT_NE(Log().find("ClientObject::DoScreenMode() insufficient privileges\n"), std::string::npos);
  EXPECT_EQ(master->screenMode(), ClientObject::kScreenRing);
  Run(master, "ScreenMode", "blank");
  EXPECT_NE(Log().find("unknown fscommand 'ScreenMode' with 'blank'\n"), std::string::npos);
}

TEST_F(FSCommandTest, FilesAreTheMastersAlone) {
  ClientObject* master = Started(true);
  ClientObject* slave = Started(false);
  ASSERT_NE(master, nullptr);
  ASSERT_NE(slave, nullptr);
  Run(master, "putfile:/tmp/note.txt", "hello");
  EXPECT_EQ(root_.ReadFile("/tmp/note.txt"), "hello");
  Run(master, "putfile:/tmp/note.txt", "hi");
  EXPECT_EQ(root_.ReadFile("/tmp/note.txt"), "hi") << "truncated first";
  Run(slave, "putfile:/tmp/other.txt", "x");
  EXPECT_FALSE(root_.Exists("/tmp/other.txt"));
  Run(slave, "rmfile:/tmp/note.txt", "");
  EXPECT_TRUE(root_.Exists("/tmp/note.txt"));
  Run(master, "rmfile:/tmp/note.txt", "");
  EXPECT_FALSE(root_.Exists("/tmp/note.txt"));
  Log();
  Run(master, "putfile:/nowhere/at/all", "x");
  EXPECT_NE(Log().find("ClientObject::DoWriteFile() can't open file '/nowhere/at/all'\n"), std::string::npos);

  Run(master, "setWLANConfig", "ssid=home");
  EXPECT_EQ(root_.ReadFile("/psp/wifi_config"), "ssid=home");
  Run(slave, "setWLANConfig", "ssid=evil");
  EXPECT_EQ(root_.ReadFile("/psp/wifi_config"), "ssid=home");
  EXPECT_NE(Log().find("ClientObject::DoSetWLANConfig() insufficient privileges\n"), std::string::npos);

  Run(slave, "launch:game.swf", "a=1");
  EXPECT_NE(Log().find("ClientObject::DoLaunchMovie('game.swf','a=1')\n"), std::string::npos);
}

// A settings file is replaced whole (a new file in its place, with the old
// one's mode) whichever way putfile: names it: plainly, with extra slashes
// and dots, relative to the device's top, or through a link elsewhere (the
// link stays). Any other file is written in place, as a driver's file must
// be.
TEST_F(FSCommandTest, PutfileReplacesASettingsFileWholeWhicheverWayItIsNamed) {
  ClientObject* master = Started(true);
  ASSERT_NE(master, nullptr);
  ASSERT_EQ(symlink("../psp/volume", root_.Path("/tmp/to_volume").c_str()), 0);
  auto inode = [&](const std::string& device_path) {
    struct stat st;
    return lstat(root_.Path(device_path).c_str(), &st) == 0 ? st.st_ino : 0;
  };
  int value = 10;
  for (const char* name : {"/psp/volume", "/psp//./volume", "psp/volume", "/tmp/to_volume"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(root_.WriteFile("/psp/volume", "1\n"));
    ASSERT_EQ(chmod(root_.Path("/psp/volume").c_str(), 0640), 0);
    const ino_t before = inode("/psp/volume");
    const std::string text = std::to_string(++value) + "\n";
    Run(master, (std::string("putfile:") + name).c_str(), text.c_str());
    EXPECT_EQ(root_.ReadFile("/psp/volume"), text);
    EXPECT_NE(inode("/psp/volume"), before) << "written in place";
    struct stat st;
    ASSERT_EQ(lstat(root_.Path("/psp/volume").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(lstat(root_.Path("/tmp/to_volume").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
  ASSERT_TRUE(root_.WriteFile("/tmp/driver_value", "1"));
  const ino_t before = inode("/tmp/driver_value");
  Run(master, "putfile:/tmp/driver_value", "0");
  EXPECT_EQ(root_.ReadFile("/tmp/driver_value"), "0");
  EXPECT_EQ(inode("/tmp/driver_value"), before);
}

TEST_F(FSCommandTest, QuitByPrefixAndOnlyWhereAllowed) {
  ClientObject* master = Started(true, false);
  ASSERT_NE(master, nullptr);
  Log();
  Run(master, "quitXYZ", "");
  EXPECT_FALSE(ClientObject::process().QuitRequested()) << "EnableQuit is off";
  EXPECT_NE(Log().find("ClientObject::Quit() - not allowed by current settings, request ignored\n"),
            std::string::npos);
  delete master;
  ClientObject* slave = Started(false, true);
  ASSERT_NE(slave, nullptr);
  Run(slave, "quit", "");
  EXPECT_FALSE(ClientObject::process().QuitRequested()) << "a slave without capability 0x2000";
  slave->setPrivileges(ClientObject::kQuitCapability);
  Run(slave, "Quit", "");
  EXPECT_FALSE(ClientObject::process().QuitRequested()) << "the prefix has its case";
  Run(slave, "quitXYZ", "");
  EXPECT_TRUE(ClientObject::process().QuitRequested());
}

TEST_F(FSCommandTest, StartSlaveHandsItsArgumentsToTheSlavesMovie) {
  ClientObject* master = Started(true);
  ASSERT_NE(master, nullptr);
  const swftest::Bytes bytes = EmptyMovie();
  ASSERT_TRUE(root_.WriteFile("/tmp/slave.swf", bytes.data(), bytes.size()));
  Run(master, "startSlave:/tmp/slave.swf", "{a: \"1\"}");
  ClientObject* slave = ClientObject::GetSlave();
  ASSERT_NE(slave, nullptr) << Log();
  slave->DoPlayAndUpdate();
  char* value = nullptr;
  ASSERT_EQ(slave->GetVariable("a", &value), 1) << Log();
  EXPECT_STREQ(value, "1");
  slave->heap()->Free(value);

  Run(master, "setSVar:b", "2");
  ASSERT_EQ(slave->GetVariable("b", &value), 1);
  EXPECT_STREQ(value, "2");
  slave->heap()->Free(value);
  Log();
  Run(slave, "setSVar:b", "3");
  EXPECT_NE(Log().find("ClientObject::SetSlaveVariable(b): insufficient permissions\n"), std::string::npos);
  Run(slave, "startSlave:x.swf", "");
  EXPECT_NE(Log().find("ClientObject::StartSlaveCommon() insufficient privileges\n"), std::string::npos);

  Run(master, "stopSlave", "");
  EXPECT_TRUE(slave->deletePending());
}

// A command whose texts cannot be converted for want of memory is not given
// at all: read with empty arguments, putfile would empty its file. Each
// allocation fails in turn; a file then holds its old text or the command's
// own, never anything else, and a slave's command is never carried out.
TEST_F(FSCommandTest, WithoutMemoryForItsTextsACommandIsNotGiven) {
  ClientObject* master = Started(true);
  ClientObject* slave = Started(false);
  ASSERT_NE(master, nullptr);
  ASSERT_NE(slave, nullptr);
  const struct {
    const char* name;
    ClientObject* from;
    const char* command;
    const char* arguments;
    const char* file;
    const char* given;  // the file's text once the command was given (null: removed)
  } cases[] = {
      {"putfile", master, "putfile:/tmp/keep.txt", "new", "/tmp/keep.txt", "new"},
      {"setWLANConfig", master, "setWLANConfig", "ssid=new", "/psp/wifi_config", "ssid=new"},
      {"rmfile", master, "rmfile:/tmp/keep.txt", "", "/tmp/keep.txt", nullptr},
      {"a slave's putfile", slave, "putfile:/tmp/keep.txt", "new", "/tmp/keep.txt", "old"},
  };
  const std::string refused = "ClientObject::DoFSCommand() out of memory: command not given\n";
  for (const auto& c : cases) {
    int64_t n = 1;
    for (; n < kMaxAllocationFailures; ++n) {
      SCOPED_TRACE(std::string(c.name) + ", allocation " + std::to_string(n) + " failing");
      ASSERT_TRUE(root_.WriteFile(c.file, "old"));
      Log();
      AllocationFailure failing(n);
      EXPECT_EQ(Run(c.from, c.command, c.arguments), 1);
      const bool failed = failing.End();
      const std::string log = Log();
      const bool exists = root_.Exists(c.file);
      const std::string text = exists ? root_.ReadFile(c.file) : "";
      if (!failed) {
        // The run that needed fewer allocations: the command as given.
        EXPECT_EQ(exists, c.given != nullptr);
        if (c.given) {
          EXPECT_EQ(text, c.given);
        }
        EXPECT_EQ(log.find(refused), std::string::npos) << log;
        break;
      }
      // The first two allocations are the texts: nothing is done.
      if (n <= 2) {
        EXPECT_NE(log.find(refused), std::string::npos) << log;
        EXPECT_TRUE(exists);
        EXPECT_EQ(text, "old");
      }
      // Never an emptied or other file.
      if (exists) {
        EXPECT_TRUE(text == "old" || (c.given && text == c.given)) << text;
      }
    }
    EXPECT_GT(n, 2) << c.name << ": both texts were allocated";
    EXPECT_LT(n, kMaxAllocationFailures);
  }
}

}  // namespace
