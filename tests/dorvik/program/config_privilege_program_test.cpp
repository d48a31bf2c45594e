// The player program on a private device root, configured by a file that
// grants every privilege (PrivilegedCallExceptions 4294967295): a remote
// movie loaded into the master then runs the shell. The grant is honoured
// only from a file no one but root (or the player's user) can have
// written, never from /tmp or a stick; each refusal is logged.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "tests/dorvik/program/program_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/local_http_server.h"
#include "tests/support/script_movie.h"
#include "tests/support/script_text.h"
#include "tests/support/swf_builder.h"

namespace config_privilege {

class ConfigPrivilege : public ProgramTest {};

// (The mask of the log first: what the file applies is logged.)
const char kGrantAll[] = "LogMask 1023\nPrivilegedCallExceptions 4294967295\n";

TEST_F(ConfigPrivilege, OnlyAFileOfRootsOwnGrantsPrivilege) {
  struct File {
    std::string path;
    std::string text;
    mode_t mode;
    uid_t owner;
  };
  struct Case {
    const char* name;
    std::vector<File> files;
    std::vector<std::string> words;  // before -i
    std::string link;                // made as /psp/vorlaplayer.cfg, pointing here
    bool shell_runs;
    std::string line;  // what the player logs
  };
  const uid_t root = 0;
  const Case cases[] = {
      {"in /tmp", {{"/tmp/vorlaplayer.cfg", kGrantAll, 0644, root}}, {}, "", false,
       "ReadConfigFile() - PrivilegedCallExceptions in /tmp/vorlaplayer.cfg ignored: a file in /tmp may "
       "not grant privilege\n"},
      {"on the stick", {{"/mnt/usb/vorlaplayer.cfg", kGrantAll, 0644, root}}, {}, "", false,
       "ReadConfigFile() - PrivilegedCallExceptions in /mnt/usb/vorlaplayer.cfg ignored: a file on "
       "removable media may not grant privilege\n"},
      {"named with -G in /tmp", {{"/tmp/other.cfg", kGrantAll, 0644, root}}, {"-G", "/tmp/other.cfg"}, "",
       false,
       "ReadConfigFile() - PrivilegedCallExceptions in /tmp/other.cfg ignored: a file in /tmp may not "
       "grant privilege\n"},
      {"a link from /psp into /tmp", {{"/tmp/real.cfg", kGrantAll, 0644, root}}, {}, "/tmp/real.cfg", false,
       "ReadConfigFile() - PrivilegedCallExceptions in /psp/vorlaplayer.cfg ignored: a file in /tmp may "
       "not grant privilege\n"},
      {"in /psp, writable by its group", {{"/psp/vorlaplayer.cfg", kGrantAll, 0664, root}}, {}, "", false,
       "ReadConfigFile() - PrivilegedCallExceptions in /psp/vorlaplayer.cfg ignored: group or others may "
       "write it (mode 664)\n"},
      {"in /psp, owned by another user", {{"/psp/vorlaplayer.cfg", kGrantAll, 0644, 4242}}, {}, "", false,
       "ReadConfigFile() - PrivilegedCallExceptions in /psp/vorlaplayer.cfg ignored: it is owned by uid "
       "4242, not by root or the player's user\n"},
      {"in /psp, root's own", {{"/psp/vorlaplayer.cfg", kGrantAll, 0644, root}}, {}, "", true,
       "Setting privileged call exception mask to 0xffffffff\n"},
      // A file in /tmp read first does not take the grant of /psp away.
      {"in /tmp, with root's own in /psp",
       {{"/tmp/vorlaplayer.cfg", kGrantAll, 0644, root},
        {"/psp/vorlaplayer.cfg", "PrivilegedCallExceptions 64\n", 0644, root}},
       {}, "", true, "Setting privileged call exception mask to 0x40\n"},
      // Nor does one that group members may write give it.
      {"in /tmp, with a group-writable one in /psp",
       {{"/tmp/vorlaplayer.cfg", kGrantAll, 0644, root},
        {"/psp/vorlaplayer.cfg", "PrivilegedCallExceptions 64\n", 0664, root}},
       {}, "", false,
       "ReadConfigFile() - PrivilegedCallExceptions in /psp/vorlaplayer.cfg ignored: group or others may "
       "write it (mode 664)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* stale : {"/tmp/vorlaplayer.cfg", "/mnt/usb/vorlaplayer.cfg", "/psp/vorlaplayer.cfg",
                              "/tmp/other.cfg", "/tmp/real.cfg", "/tmp/child_ran_shell"})
      unlink(root_.Path(stale).c_str());
    for (const File& f : c.files) {
      ASSERT_TRUE(root_.WriteFile(f.path, f.text));
      ASSERT_EQ(chmod(root_.Path(f.path).c_str(), f.mode), 0);
      ASSERT_EQ(chown(root_.Path(f.path).c_str(), f.owner, static_cast<gid_t>(-1)), 0);
    }
    if (!c.link.empty()) {
      ASSERT_TRUE(root_.MakeDir("/psp"));
      ASSERT_EQ(symlink(root_.Path(c.link).c_str(), root_.Path("/psp/vorlaplayer.cfg").c_str()), 0);
    }
    httptest::LocalHttpServer server;
    ASSERT_TRUE(server.Start());
    const std::string child_script =
        "trace(\"child shell \" + ASnative(5,52)(\"echo ran; touch " + root_.Path("/tmp/child_ran_shell") +
        "\"));\n"
        "trace(\"child done\");\n";
    server.SetResponse("/child.swf", httptest::MakeResponse("200 OK", {"Content-Type: application/x-shockwave-flash"},
                                                            swftest::ScriptMovie(child_script).Text()));
    ASSERT_TRUE(root_.WriteFile("/usr/master.swf",
                                swftest::ScriptMovie("trace(\"master\");\n").Load(server.Url("/child.swf")).Text()));
    std::vector<std::string> words = {dv::PlayerProgram(), "--HeapDestructionBypass=0"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    for (const char* w : {"-l", "1023", "-i", "/usr/master.swf"}) words.push_back(w);
    ChildProgram child;
    ASSERT_TRUE(child.Start(words));
    EXPECT_TRUE(child.WaitForOutput("TRACE: child done\n", 30000, true)) << child.Err();
    EXPECT_TRUE(child.Signal(SIGTERM));
    EXPECT_TRUE(child.Wait(20000));
    server.Stop();
    const std::string err = child.Err();
    EXPECT_NE(err.find(c.line), std::string::npos) << c.line << err;
    EXPECT_EQ(root_.Exists("/tmp/child_ran_shell"), c.shell_runs) << err;
    EXPECT_NE(err.find(c.shell_runs ? "TRACE: child shell ran" : "TRACE: child shell undefined\n"),
              std::string::npos)
        << err;
    if (!c.shell_runs) {
      EXPECT_EQ(err.find("Setting privileged call exception mask"), std::string::npos) << err;
      EXPECT_NE(err.find("ASnative(5,52) error: privileged operation not allowed!\n"), std::string::npos)
          << err;
    }
  }
}

// Options that make the player (root on the device) write a path the file
// names, or take the user's input from one, are honoured only from a file of
// root's own too: from /tmp the file is neither created nor appended to,
// and the refusal is logged; from root's 0644 file in /psp it is. On the
// command line they stay the operator's.
TEST_F(ConfigPrivilege, OnlyAFileOfRootsOwnNamesWhatThePlayerWrites) {
  struct Option {
    const char* name;
    const char* line;
    const char* target;  // a file the option makes the player create, or null
    const char* shown;   // what the player logs when it took the option, or null
  };
  const Option options[] = {
      {"LogFile", "LogFile /var/log/attack.log\n", "/var/log/attack.log", nullptr},
      {"ZorbeqLog", "ZorbeqLog /var/log/zorbeq.log\n", "/var/log/zorbeq.log", nullptr},
      {"TimingStatsFile", "TimingStatsFile /var/log/timing.txt\n", "/var/log/timing.txt", nullptr},
      {"CacheStatsFile", "CacheStatsFile /var/log/stats.html\n", nullptr,
       "htmlCacheStatsFile:       /var/log/stats.html\n"},
      {"CacheOptions", "CacheOptions 3:/var/log/cache\n", nullptr, nullptr},
      {"KbdEventInterface", "KbdEventInterface /tmp/keys\n", nullptr,
       "Setting kbd event interface to /tmp/keys\n"},
      {"TouchscreenEventInterface", "TouchscreenEventInterface /tmp/touch\n", nullptr,
       "Setting touchscreen event interface to /tmp/touch\n"},
      {"WheelDevice", "WheelDevice /tmp/wheel\n", nullptr, "Using mouse wheel device /tmp/wheel\n"},
  };
  struct Place {
    const char* path;
    mode_t folder_mode;  // of /psp
    const char* refusal;  // null: honoured
    uid_t folder_owner;   // of /psp
  };
  const Place places[] = {
      {"/tmp/vorlaplayer.cfg", 0755, "a file in /tmp may not grant privilege", 0},
      {"/psp/vorlaplayer.cfg", 0755, nullptr, 0},
      // A sound file in a folder others may write could be swapped.
      {"/psp/vorlaplayer.cfg", 0777, "group or others may write its folder (mode 777)", 0},
      {"/psp/vorlaplayer.cfg", 01777, nullptr, 0},
      // So could one in a folder of another user's.
      {"/psp/vorlaplayer.cfg", 0755, "its folder is owned by uid 4242, not by root or the player's user", 4242},
  };
  ASSERT_TRUE(root_.WriteFile("/usr/master.swf", swftest::ScriptMovie("trace(\"master\");\n").Text()));
  ASSERT_TRUE(root_.MakeDir("/var/log"));
  // Ends the run once the master has traced: on standard error, or in the
  // log file when the run logs to one.
  auto run = [&](const std::vector<std::string>& extra, const char* log_file) {
    std::vector<std::string> words = {dv::PlayerProgram(), "--HeapDestructionBypass=0"};
    words.insert(words.end(), extra.begin(), extra.end());
    for (const char* w : {"-l", "1023", "-i", "/usr/master.swf"}) words.push_back(w);
    ChildProgram child;
    EXPECT_TRUE(child.Start(words));
    if (log_file) {
      bool traced = false;
      for (int waited = 0; !traced && waited < 30000; waited += 10) {
        traced = root_.ReadFile(log_file).find("TRACE: master\n") != std::string::npos;
        if (!traced) usleep(10000);
      }
      EXPECT_TRUE(traced) << child.Err();
    } else {
      EXPECT_TRUE(child.WaitForOutput("TRACE: master\n", 30000, true)) << child.Err();
    }
    EXPECT_TRUE(child.Signal(SIGTERM));
    EXPECT_TRUE(child.Wait(20000));
    return child.Err();
  };
  auto clean = [&]() {
    for (const char* stale : {"/tmp/vorlaplayer.cfg", "/mnt/usb/vorlaplayer.cfg", "/psp/vorlaplayer.cfg",
                              "/var/log/attack.log", "/var/log/zorbeq.log", "/var/log/timing.txt",
                              "/var/log/other.log"})
      unlink(root_.Path(stale).c_str());
  };
  for (const Place& place : places) {
    for (const Option& o : options) {
      SCOPED_TRACE(std::string(o.name) + " in " + place.path + " (folder mode " +
                   std::to_string(place.folder_mode) + ")");
      clean();
      ASSERT_TRUE(root_.MakeDir("/psp"));
      ASSERT_EQ(chmod(root_.Path("/psp").c_str(), place.folder_mode), 0);
      ASSERT_EQ(chown(root_.Path("/psp").c_str(), place.folder_owner, static_cast<gid_t>(-1)), 0);
      ASSERT_TRUE(root_.WriteFile(place.path, std::string("LogMask 1023\n") + o.line));
      ASSERT_EQ(chmod(root_.Path(place.path).c_str(), 0644), 0);
      ASSERT_EQ(chown(root_.Path(place.path).c_str(), 0, static_cast<gid_t>(-1)), 0);
      const bool logs_there = !place.refusal && strcmp(o.name, "LogFile") == 0;
      const std::string err = run({}, logs_there ? o.target : nullptr);
      const std::string refused =
          std::string("ReadConfigFile() - ") + o.name + " in " + place.path + " ignored: " +
          (place.refusal ? place.refusal : "") + "\n";
      if (place.refusal) {
        EXPECT_NE(err.find(refused), std::string::npos) << refused << err;
        if (o.target) EXPECT_FALSE(root_.Exists(o.target)) << err;
        if (o.shown) EXPECT_EQ(err.find(o.shown), std::string::npos) << err;
      } else {
        EXPECT_EQ(err.find("ReadConfigFile() - "), std::string::npos) << err;
        if (o.target) EXPECT_TRUE(root_.Exists(o.target)) << err;
        if (o.shown) EXPECT_NE(err.find(o.shown), std::string::npos) << err;
      }
    }
  }
  ASSERT_EQ(chmod(root_.Path("/psp").c_str(), 0755), 0);
  ASSERT_EQ(chown(root_.Path("/psp").c_str(), 0, static_cast<gid_t>(-1)), 0);

  // An existing file named from /tmp is not appended to.
  clean();
  ASSERT_TRUE(root_.WriteFile("/var/log/other.log", "keep\n"));
  ASSERT_TRUE(root_.WriteFile("/tmp/vorlaplayer.cfg", "LogMask 1023\nLogFile /var/log/other.log\n"));
  std::string err = run({}, nullptr);
  EXPECT_NE(err.find("ReadConfigFile() - LogFile in /tmp/vorlaplayer.cfg ignored: a file in /tmp may not grant "
                     "privilege\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(root_.ReadFile("/var/log/other.log"), "keep\n");

  // A file in /tmp read first does not take root's own /psp choice away.
  clean();
  ASSERT_TRUE(root_.WriteFile("/tmp/vorlaplayer.cfg", "LogMask 1023\nLogFile /var/log/attack.log\n"));
  ASSERT_TRUE(root_.WriteFile("/psp/vorlaplayer.cfg", "LogFile /var/log/other.log\n"));
  ASSERT_EQ(chmod(root_.Path("/psp/vorlaplayer.cfg").c_str(), 0644), 0);
  err = run({}, "/var/log/other.log");
  EXPECT_FALSE(root_.Exists("/var/log/attack.log")) << err;
  EXPECT_TRUE(root_.Exists("/var/log/other.log")) << err;
  EXPECT_NE(root_.ReadFile("/var/log/other.log").find("Logging to /var/log/other.log\n"), std::string::npos);

  // The command line is the operator's.
  clean();
  err = run({"--LogFile=/var/log/attack.log"}, "/var/log/attack.log");
  EXPECT_TRUE(root_.Exists("/var/log/attack.log")) << err;
  clean();
}

}  // namespace config_privilege
